// How long a recording takes to open: PlayFile until Duration answers, median of 20 opens of
// each recording, next to the same figure for bare libmpv with its defaults (one core reused, as
// the player does; vo=null and ao=null on both sides). A last row times switching from one
// playing recording to another with the software view showing it, against bare libmpv whose
// render loop waits while it loads.
//
//   open_latency [FOLDER...]     every *.trp in the folders; by default the test recordings of
//                                this build tree and the folder of real clips
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <mpv/client.h>
#include <mpv/render.h>

#include "mpv_player.h"
#include "player_component.h"

namespace {

constexpr int kOpens = 20;
constexpr double kBareBoundSeconds = 10.0;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void Pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

/// Bare libmpv: loads a path and waits for the load (or its failure) by playlist entry.
class BareMpv {
  public:
    explicit BareMpv(bool withRender) {
        m_handle = mpv_create();
        mpv_set_option_string(m_handle, "vo", withRender ? "libmpv" : "null");
        mpv_set_option_string(m_handle, "ao", "null");
        mpv_initialize(m_handle);
        if (withRender) {
            char api[] = MPV_RENDER_API_TYPE_SW;
            mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, api},
                                         {MPV_RENDER_PARAM_INVALID, nullptr}};
            mpv_render_context_create(&m_render, m_handle, params);
            m_pixels.resize(720 * 576 * 4);
        }
    }
    ~BareMpv() {
        if (m_render) {
            mpv_render_context_free(m_render);
        }
        mpv_terminate_destroy(m_handle);
    }

    /// Milliseconds from loadfile to the duration; `duration` 0 on failure.
    double open(const std::string& path, double* duration, bool stopFirst = true) {
        if (stopFirst) {
            const char* stop[] = {"stop", nullptr};
            mpv_command(m_handle, stop);
        }
        QElapsedTimer t;
        t.start();
        const char* load[] = {"loadfile", path.c_str(), nullptr};
        mpv_node result{};
        std::int64_t entry = -1;
        if (mpv_command_ret(m_handle, load, &result) >= 0) {
            if (result.format == MPV_FORMAT_NODE_MAP) {
                for (int i = 0; i < result.u.list->num; ++i) {
                    if (std::strcmp(result.u.list->keys[i], "playlist_entry_id") == 0) {
                        entry = result.u.list->values[i].u.int64;
                    }
                }
            }
            mpv_free_node_contents(&result);
        }
        *duration = 0.0;
        bool started = false;
        while (entry >= 0 && t.elapsed() < kBareBoundSeconds * 1000) {
            const mpv_event* e = mpv_wait_event(m_handle, 0.5);
            if (e->event_id == MPV_EVENT_START_FILE &&
                static_cast<mpv_event_start_file*>(e->data)->playlist_entry_id == entry) {
                started = true;
            } else if (e->event_id == MPV_EVENT_FILE_LOADED && started) {
                mpv_get_property(m_handle, "duration", MPV_FORMAT_DOUBLE, duration);
                break;
            } else if (e->event_id == MPV_EVENT_END_FILE &&
                       static_cast<mpv_event_end_file*>(e->data)->playlist_entry_id == entry &&
                       static_cast<mpv_event_end_file*>(e->data)->reason !=
                           MPV_END_FILE_REASON_REDIRECT) {
                break;
            }
        }
        return t.nsecsElapsed() / 1e6;
    }

    /// Plays on for `ms`, rendering every frame as a view would.
    void play(int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            mpv_wait_event(m_handle, 0.005);
            if (m_render && (mpv_render_context_update(m_render) & MPV_RENDER_UPDATE_FRAME)) {
                int size[2] = {720, 576};
                size_t stride = 720 * 4;
                char format[] = "bgr0";
                mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, size},
                                             {MPV_RENDER_PARAM_SW_FORMAT, format},
                                             {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                                             {MPV_RENDER_PARAM_SW_POINTER, m_pixels.data()},
                                             {MPV_RENDER_PARAM_INVALID, nullptr}};
                mpv_render_context_render(m_render, params);
            }
        }
    }

  private:
    mpv_handle* m_handle = nullptr;
    mpv_render_context* m_render = nullptr;
    std::vector<char> m_pixels;
};

std::vector<std::string> Recordings(const std::vector<std::string>& folders) {
    std::vector<std::string> files;
    for (const auto& folder : folders) {
        const QDir dir(QString::fromStdString(folder));
        for (const auto& name : dir.entryList({"*.trp"}, QDir::Files, QDir::Name)) {
            files.push_back(dir.filePath(name).toStdString());
        }
    }
    return files;
}

/// Prints one row; returns the player's Duration.
double OpenRow(MpvPlayer& player, BareMpv& bare, const std::string& path) {
    std::vector<double> ours;
    std::vector<double> theirs;
    double ourLength = 0.0;
    double bareLength = 0.0;
    for (int i = 0; i < kOpens; ++i) {
        player.Stop();
        QElapsedTimer t;
        t.start();
        player.PlayFile(path);
        ourLength = player.Duration();
        ours.push_back(t.nsecsElapsed() / 1e6);
        theirs.push_back(bare.open(path, &bareLength));
    }
    player.Stop();
    std::printf("%-30s %9.1f %9.1f %10.3f %10.3f\n",
                QDir(QString::fromStdString(path)).dirName().toStdString().c_str(), Median(ours),
                Median(theirs), ourLength, bareLength);
    return ourLength;
}

void SwitchRow(const std::string& a, const std::string& b) {
    PlayerComponent component(VideoPath::Software);
    component.resize(720, 576);
    component.show();
    DvbPlayer& player = component.Player();
    BareMpv bare(true);
    double length = 0.0;
    std::vector<double> ours;
    std::vector<double> theirs;
    player.PlayFile(a);
    bare.open(a, &length);
    for (int i = 0; i < kOpens; ++i) {
        const std::string& next = i % 2 ? a : b;
        Pump(300);
        QElapsedTimer t;
        t.start();
        player.PlayFile(next);
        player.Duration();
        ours.push_back(t.nsecsElapsed() / 1e6);
        bare.play(300);
        // No stop first: the playing file's video output is busy while the next one loads.
        theirs.push_back(bare.open(next, &length, false));
    }
    std::printf("%-30s %9.1f %9.1f\n", "switch, software view", Median(ours), Median(theirs));
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    // libmpv refuses a locale that writes decimals with a comma.
    std::setlocale(LC_NUMERIC, "C");

    std::vector<std::string> folders(argv + 1, argv + argc);
    if (folders.empty()) {
        folders = {VANTIRO_BENCH_FIXTURES, VANTIRO_BENCH_RECORDINGS};
    }
    const auto files = Recordings(folders);
    if (files.empty()) {
        std::fprintf(stderr, "no .trp recordings in the folders given (make the test recordings "
                             "with ctest -R make_recordings)\n");
        return 1;
    }
    std::printf("PlayFile -> Duration, median of %d opens, milliseconds\n", kOpens);
    std::printf("%-30s %9s %9s %10s %10s\n", "recording", "player", "bare", "Duration",
                "bare dur.");
    MpvPlayer player(MpvPlayer::Output::None);
    BareMpv bare(false);
    std::vector<std::string> playable;
    for (const auto& file : files) {
        if (OpenRow(player, bare, file) > 0.0) {
            playable.push_back(file);
        }
    }
    if (playable.size() >= 2) {
        SwitchRow(playable[0], playable[1]);
    }
    return 0;
}
