// One run of the in-process figures, Vantiro's player next to bare libmpv, in one process,
// alternating the two sample by sample; bench/run starts one process per run.
//
//   bench_open_seek open FILE COUNT PEER_FIRST
//     PlayFile -> Duration (MpvPlayer with vo=null, ao=null) against loadfile -> file-loaded of a
//     bare libmpv with its defaults but vo=null, ao=null; COUNT opens each, both sides stopped
//     and idle before each open (outside the time). Prints the medians: vantiro_ms=… mpv_ms=…
//     and both durations.
//
//   bench_open_seek seek FILE COUNT PEER_FIRST SEED [PEER_OPTIONS]
//     COUNT seeks each to random frames (the same ones on both sides, at least 2 s from the
//     last), paused, so that the first frame drawn after the seek is the one it lands on.
//     FILE is one of bench/run's recordings, whose frames carry their number (frame_code.h).
//     Vantiro: the player component (software view, 720 × 576, Qt's offscreen platform); a
//     Position write -> the first frame the view renders that shows a new frame number. Peer:
//     bare libmpv (defaults but vo=libmpv, ao=null, deinterlace=yes, as the player deinterlaces
//     this recording) drawing through the software render API into a 720 × 576 buffer;
//     `seek S absolute+exact` -> the first frame drawn with a new number, with mpv's
//     playback-restart seen too. Where a seek landed is the number in that picture, never the
//     position the player or mpv report. Prints the medians of the times, the worst landing of
//     each side (frames from the target, + late), how many seeks were more than one frame off.
//     PEER_OPTIONS ("name=value,…") adds options to the peer; the item `player` adds the
//     player's own seek options (those it set for this recording), and before each seek the
//     demuxer offset the player gives that seek.
//
//   bench_open_seek blocked FILE COUNT SEED
//     The player component as for `seek`, playing: COUNT Position writes to random places,
//     300 ms apart, then COUNT / 2 PlayFile calls that replace the playing recording with FILE
//     again, 700 ms apart; how long each call takes on the GUI thread. A Position write keeps it
//     that long (the window can neither repaint nor take input meanwhile); PlayFile runs the
//     window's events while it waits for the load, so its time is the load's, not time the
//     window is kept (bench/share reads that from /proc). Prints, for each, the median, the
//     longest and how many took over 100 ms.
//
// With PEER_FIRST 1 the peer takes the first sample of each pair.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bare_mpv.h"
#include "frame_code.h"
#include "median.h"
#include "mpv_player.h"
#include "player_component.h"

namespace {

/// The frame rate of every recording that bench/run makes.
constexpr int kFramesPerSecond = 25;
/// How long a side may go on drawing after a seek's first new frame, for the log's "then".
constexpr int kSettleMs = 100;
/// How long the recording plays between two Position writes of the `blocked` figure.
constexpr int kBlockedGapMs = 300;
/// How long it plays between two PlayFile calls of the `blocked` figure.
constexpr int kSwitchGapMs = 700;
/// What decides how mpv seeks: what the player sets of these is what the peer gets as "player",
/// and, before each seek, the demuxer offset the player gives that seek (MpvPlayer::SeekLead).
constexpr const char* kSeekOptions[] = {"hr-seek", "hr-seek-framedrop", "video-timing-offset"};
constexpr const char kSeekLead[] = "hr-seek-demuxer-offset";
constexpr const char kPlayerItem[] = "player";

/// Runs the Qt event loop until `done` or `ms` have passed.
template <typename Done> bool PumpUntil(Done done, int ms) {
    QElapsedTimer t;
    t.start();
    QTimer wake;
    wake.start(ms);
    while (!done()) {
        if (t.elapsed() >= ms) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void Pump(int ms) {
    PumpUntil([] { return false; }, ms);
}

/// Stops the player and waits (up to 5 s) until its mpv has closed the file, as BareMpv::Stop.
void StopUntilIdle(MpvPlayer& player) {
    player.Stop();
    QElapsedTimer t;
    t.start();
    while (player.PropertyText("idle-active") != "yes" && t.elapsed() < 5000) {
        QThread::usleep(500);
    }
}

int Open(const std::string& path, int count, bool peerFirst) {
    MpvPlayer player(MpvPlayer::Output::None);
    BareMpv bare({{"vo", "null"}, {"ao", "null"}}, BareMpv::Drawing::None);
    std::vector<double> ours;
    std::vector<double> theirs;
    double ourLength = 0;
    double bareLength = 0;
    // Before each open both sides are stopped and idle: a file still playing, or still being
    // closed, on either side would run during the other's open (the peer's opens took twice as
    // long with the player's file playing beside them).
    const auto quiet = [&] {
        StopUntilIdle(player);
        bare.Stop();
    };
    for (int i = 0; i < count; ++i) {
        for (int side = 0; side < 2; ++side) {
            quiet();
            if ((side == 0) == peerFirst) {
                theirs.push_back(bare.Open(path, &bareLength));
                continue;
            }
            const std::int64_t start = NowNs();
            player.PlayFile(path);
            ourLength = player.Duration();
            ours.push_back(static_cast<double>(NowNs() - start) / 1e6);
        }
    }
    player.Stop();
    std::printf("vantiro_ms=%.2f mpv_ms=%.2f vantiro_duration=%.3f mpv_duration=%.3f\n",
                Median(ours), Median(theirs), ourLength, bareLength);
    return ourLength > 0 ? 0 : 1;
}

/// "name=value,name=value" as options; the item `player` stands for the player's own seek
/// options as it set them for this recording (its per-seek offset is given seek by seek).
BareMpv::Options ParseOptions(const std::string& text, MpvPlayer& player) {
    BareMpv::Options options;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find(',', at), text.size());
        const std::string item = text.substr(at, end - at);
        const std::size_t eq = item.find('=');
        if (item == kPlayerItem) {
            for (const char* name : kSeekOptions) {
                options.emplace_back(name, player.PropertyText(name));
            }
        } else if (eq != std::string::npos) {
            options.emplace_back(item.substr(0, eq), item.substr(eq + 1));
        }
        at = end + 1;
    }
    return options;
}

std::string Describe(const BareMpv::Options& options) {
    std::string text;
    for (const auto& [name, value] : options) {
        text += (text.empty() ? "" : ",") + name + "=" + value;
    }
    return text.empty() ? "-" : text;
}

int FrameNumber(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    return frame_code::Read(rgb.constBits(), rgb.width(), rgb.height(),
                            static_cast<std::size_t>(rgb.bytesPerLine()));
}

int FrameNumber(const std::vector<unsigned char>& pixels) {
    return frame_code::Read(pixels.data(), BareMpv::kWidth, BareMpv::kHeight,
                            std::size_t{BareMpv::kWidth} * 4);
}

/// Where the seeks of one side landed, in frames from their targets, as their pictures show.
struct Landings {
    std::vector<double> ms;
    int worst = 0;
    int off = 0;      ///< seeks more than one frame away from the target, or onto a torn picture
    int timeouts = 0; ///< seeks after which no new picture came

    void Add(double milliseconds, int shown, int target) {
        ms.push_back(milliseconds);
        if (milliseconds < 0) {
            ++timeouts;
            return;
        }
        const int error = shown == frame_code::kTorn ? kTornError : shown - target;
        worst = std::abs(error) > std::abs(worst) ? error : worst;
        off += std::abs(error) > 1;
    }
    static constexpr int kTornError = 99999;
};

/// Shows `component` at the size of the peer's picture and has it play `path`; false, with a
/// message, where the recording does not play.
bool PlayInView(PlayerComponent& component, const std::string& path) {
    component.resize(BareMpv::kWidth, BareMpv::kHeight);
    component.show();
    component.Engine().PlayFile(path);
    const double length = component.Engine().Duration();
    if (length < 10) {
        std::fprintf(stderr, "bench: %s does not play (Duration %.3f)\n", path.c_str(), length);
        return false;
    }
    return true;
}

int Seek(const std::string& path, int count, bool peerFirst, unsigned seed,
         const std::string& peerOptions) {
    PlayerComponent component(VideoPath::Software);
    if (!PlayInView(component, path)) {
        return 1;
    }
    MpvPlayer& player = component.Engine();
    const double length = player.Duration();
    BareMpv::Options options = {{"vo", "libmpv"}, {"ao", "null"}, {"deinterlace", "yes"}};
    const BareMpv::Options added = ParseOptions(peerOptions, player);
    const bool playerLeads =
        ("," + peerOptions + ",").find(std::string(",") + kPlayerItem + ",") != std::string::npos;
    options.insert(options.end(), added.begin(), added.end());
    BareMpv bare(options, BareMpv::Drawing::Software);
    double bareLength = 0;
    bare.Open(path, &bareLength);

    // Both play a little, so that the decoders and the deinterlacer are running, then pause.
    Pump(1500);
    bare.Run(1500);
    player.Pause();
    Pump(300);
    bare.Pause();
    bare.Run(300);
    const std::string deinterlace = player.PropertyText("deinterlace");

    const int frames = static_cast<int>(length * kFramesPerSecond);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> frame(kFramesPerSecond, frames - 2 * kFramesPerSecond);
    int last = FrameNumber(component.GrabVideo());
    Landings ours;
    Landings theirs;
    std::vector<double> restarts;
    for (int i = 0; i < count; ++i) {
        int target = frame(random);
        while (std::abs(target - last) < 2 * kFramesPerSecond) {
            target = frame(random);
        }
        last = target;
        const double seconds = static_cast<double>(target) / kFramesPerSecond;
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == peerFirst) {
                const int before = FrameNumber(bare.Pixels());
                int shown = frame_code::kNone;
                double restart = 0;
                if (playerLeads) {
                    // Outside the peer's time; the player finds it inside its own.
                    bare.SetProperty(kSeekLead, std::to_string(player.SeekLead(seconds)));
                }
                const double ms = bare.SeekToNewFrame(
                    seconds,
                    [&](const std::vector<unsigned char>& pixels) {
                        shown = FrameNumber(pixels);
                        return shown != before && shown != frame_code::kNone;
                    },
                    &restart);
                theirs.Add(ms, shown, target);
                restarts.push_back(restart);
                bare.Run(kSettleMs);
                std::fprintf(stderr, "seek %d: mpv %.2f ms, shows %d (was %d), then %d\n", target,
                             ms, shown, before, FrameNumber(bare.Pixels()));
                continue;
            }
            QCoreApplication::processEvents();
            const int before = FrameNumber(component.GrabVideo());
            std::uint64_t drawnFrames = component.FramesShown();
            int shown = frame_code::kNone;
            const std::int64_t start = NowNs();
            std::int64_t drawn = -1;
            player.Position(seconds);
            while (drawn < 0) {
                if (!PumpUntil([&] { return component.FramesShown() > drawnFrames; }, 5000)) {
                    break;
                }
                const std::int64_t now = NowNs();
                drawnFrames = component.FramesShown();
                shown = FrameNumber(component.GrabVideo());
                if (shown != before && shown != frame_code::kNone) {
                    drawn = now - start;
                }
            }
            ours.Add(drawn < 0 ? -1.0 : static_cast<double>(drawn) / 1e6, shown, target);
            Pump(kSettleMs);
            std::fprintf(stderr, "seek %d: vantiro %.2f ms, shows %d (was %d), then %d\n", target,
                         static_cast<double>(drawn) / 1e6, shown, before,
                         FrameNumber(component.GrabVideo()));
        }
    }
    std::printf("vantiro_ms=%.2f mpv_ms=%.2f mpv_restart_ms=%.2f vantiro_worst_frames=%d "
                "mpv_worst_frames=%d vantiro_off=%d mpv_off=%d vantiro_timeouts=%d "
                "mpv_timeouts=%d vantiro_deinterlace=%s mpv_options=%s\n",
                Median(ours.ms), Median(theirs.ms), Median(restarts), ours.worst, theirs.worst,
                ours.off, theirs.off, ours.timeouts, theirs.timeouts, deinterlace.c_str(),
                (Describe(added) + (playerLeads ? std::string(",") + kSeekLead + "=per seek" : ""))
                    .c_str());
    return ours.timeouts == 0 && theirs.timeouts == 0 ? 0 : 1;
}

/// How long Position writes, and PlayFile calls over the playing recording, keep the GUI
/// thread, and so the window, from doing anything else while the recording plays.
int Blocked(const std::string& path, int count, unsigned seed) {
    PlayerComponent component(VideoPath::Software);
    if (!PlayInView(component, path)) {
        return 1;
    }
    MpvPlayer& player = component.Engine();
    const double length = player.Duration();
    Pump(1000);
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> place(1.0, length - 2.0);
    std::vector<double> ms;
    for (int i = 0; i < count; ++i) {
        const std::int64_t start = NowNs();
        player.Position(place(random));
        ms.push_back(static_cast<double>(NowNs() - start) / 1e6);
        Pump(kBlockedGapMs);
    }
    std::vector<double> switches;
    for (int i = 0; i < std::max(1, count / 2); ++i) {
        const std::int64_t start = NowNs();
        player.PlayFile(path);
        switches.push_back(static_cast<double>(NowNs() - start) / 1e6);
        Pump(kSwitchGapMs);
    }
    const auto print = [](const char* what, const std::vector<double>& v) {
        const auto over = std::count_if(v.begin(), v.end(), [](double m) { return m > 100.0; });
        std::printf("%s_ms=%.2f %s_longest_ms=%.1f %s_over_100ms=%d ", what, Median(v), what,
                    *std::max_element(v.begin(), v.end()), what, static_cast<int>(over));
    };
    print("seek", ms);
    print("switch", switches);
    std::printf("\n");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // libmpv refuses a locale that writes decimals with a comma.
    std::setlocale(LC_NUMERIC, "C");
    if (argc >= 5 && std::strcmp(argv[1], "open") == 0) {
        return Open(argv[2], std::max(1, std::atoi(argv[3])), std::atoi(argv[4]) != 0);
    }
    if (argc >= 6 && std::strcmp(argv[1], "seek") == 0) {
        return Seek(argv[2], std::max(1, std::atoi(argv[3])), std::atoi(argv[4]) != 0,
                    static_cast<unsigned>(std::strtoul(argv[5], nullptr, 10)),
                    argc >= 7 ? argv[6] : "");
    }
    if (argc >= 5 && std::strcmp(argv[1], "blocked") == 0) {
        return Blocked(argv[2], std::max(1, std::atoi(argv[3])),
                       static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)));
    }
    std::fprintf(stderr, "usage: bench_open_seek open FILE COUNT PEER_FIRST\n"
                         "       bench_open_seek seek FILE COUNT PEER_FIRST SEED [PEER_OPTIONS]\n"
                         "       bench_open_seek blocked FILE COUNT SEED\n");
    return 2;
}
