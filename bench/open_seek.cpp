// One run of the in-process figures, Vantiro's player next to bare libmpv, in one process,
// alternating the two sample by sample; bench/run starts one process per run.
//
//   bench_open_seek open FILE COUNT PEER_FIRST
//     PlayFile -> Duration (MpvPlayer with vo=null, ao=null) against loadfile -> file-loaded of a
//     bare libmpv with its defaults but vo=null, ao=null; COUNT opens each, stopped before each
//     open (outside the time). Prints the medians: vantiro_ms=… mpv_ms=… and both durations.
//
//   bench_open_seek seek FILE COUNT PEER_FIRST SEED [PEER_OPTIONS]
//     COUNT seeks each to random whole seconds (the same ones on both sides, at least 2 s from
//     the last), paused, so that the first frame drawn after the seek is the one it shows.
//     Vantiro: the player component (software view, 720 × 576, Qt's offscreen platform); a
//     Position write -> the first frame the view renders whose picture differs from the one
//     before. Peer: bare libmpv (defaults but vo=libmpv, ao=null, deinterlace=yes, as the player
//     deinterlaces this recording) drawing through the software render API into a 720 × 576
//     buffer; `seek S absolute+exact` -> the first frame drawn that differs, with mpv's
//     playback-restart seen too. Prints the medians and the largest landing error of each side.
//     PEER_OPTIONS ("name=value,…") adds options to the peer, e.g. the player's own seek options.
//
// With PEER_FIRST 1 the peer takes the first sample of each pair.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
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
#include "mpv_player.h"
#include "player_component.h"

namespace {

double Median(std::vector<double> v) {
    if (v.empty()) {
        return -1;
    }
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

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

int Open(const std::string& path, int count, bool peerFirst) {
    MpvPlayer player(MpvPlayer::Output::None);
    BareMpv bare({{"vo", "null"}, {"ao", "null"}}, BareMpv::Drawing::None);
    std::vector<double> ours;
    std::vector<double> theirs;
    double ourLength = 0;
    double bareLength = 0;
    for (int i = 0; i < count; ++i) {
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == peerFirst) {
                theirs.push_back(bare.Open(path, &bareLength));
                continue;
            }
            player.Stop();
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

double TimePos(MpvPlayer& player) {
    return std::atof(player.PropertyText("time-pos").c_str());
}

/// "name=value,name=value" as options.
BareMpv::Options ParseOptions(const std::string& text) {
    BareMpv::Options options;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find(',', at), text.size());
        const std::string item = text.substr(at, end - at);
        const std::size_t eq = item.find('=');
        if (eq != std::string::npos) {
            options.emplace_back(item.substr(0, eq), item.substr(eq + 1));
        }
        at = end + 1;
    }
    return options;
}

int Seek(const std::string& path, int count, bool peerFirst, unsigned seed,
         const std::string& peerOptions) {
    PlayerComponent component(VideoPath::Software);
    component.resize(BareMpv::kWidth, BareMpv::kHeight);
    component.show();
    MpvPlayer& player = component.Engine();
    player.PlayFile(path);
    const double length = player.Duration();
    if (length < 10) {
        std::fprintf(stderr, "bench: %s does not play (Duration %.3f)\n", path.c_str(), length);
        return 1;
    }
    BareMpv::Options options = {{"vo", "libmpv"}, {"ao", "null"}, {"deinterlace", "yes"}};
    for (auto& option : ParseOptions(peerOptions)) {
        options.push_back(std::move(option));
    }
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

    std::mt19937 random(seed);
    std::uniform_int_distribution<int> second(1, static_cast<int>(length) - 2);
    int last = static_cast<int>(TimePos(player));
    std::vector<double> ours;
    std::vector<double> theirs;
    std::vector<double> restarts;
    double ourError = 0;
    double bareError = 0;
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        int target = second(random);
        while (std::abs(target - last) < 2) {
            target = second(random);
        }
        last = target;
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == peerFirst) {
                double restart = 0;
                const std::vector<unsigned char> before = bare.Pixels();
                const double ms = bare.SeekToNewFrame(
                    target, [&](const auto& pixels) { return pixels != before; }, &restart);
                const double landed = std::atof(bare.Property("time-pos").c_str());
                failures += ms < 0 || restart < 0;
                theirs.push_back(ms);
                restarts.push_back(restart);
                bareError = std::max(bareError, std::abs(landed - target));
                continue;
            }
            QCoreApplication::processEvents();
            const QImage before = component.GrabVideo();
            std::uint64_t frames = component.FramesShown();
            const std::int64_t start = NowNs();
            std::int64_t drawn = -1;
            player.Position(target);
            while (drawn < 0) {
                if (!PumpUntil([&] { return component.FramesShown() > frames; }, 5000)) {
                    break;
                }
                const std::int64_t now = NowNs();
                frames = component.FramesShown();
                if (component.GrabVideo() != before) {
                    drawn = now - start;
                }
            }
            failures += drawn < 0;
            ours.push_back(drawn < 0 ? -1.0 : static_cast<double>(drawn) / 1e6);
            ourError = std::max(ourError, std::abs(TimePos(player) - target));
        }
    }
    std::printf("vantiro_ms=%.2f mpv_ms=%.2f mpv_restart_ms=%.2f vantiro_err_s=%.3f "
                "mpv_err_s=%.3f vantiro_deinterlace=%s failures=%d\n",
                Median(ours), Median(theirs), Median(restarts), ourError, bareError,
                deinterlace.c_str(), failures);
    return failures == 0 ? 0 : 1;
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
    std::fprintf(stderr, "usage: bench_open_seek open FILE COUNT PEER_FIRST\n"
                         "       bench_open_seek seek FILE COUNT PEER_FIRST SEED [PEER_OPTIONS]\n");
    return 2;
}
