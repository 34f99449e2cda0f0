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
#include <string>
#include <vector>

#include "bare_mpv.h"
#include "mpv_player.h"
#include "player_component.h"

namespace {

constexpr int kOpens = 20;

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
        theirs.push_back(bare.Open(path, &bareLength));
    }
    player.Stop();
    std::printf("%-30s %9.1f %9.1f %10.3f %10.3f\n",
                QDir(QString::fromStdString(path)).dirName().toStdString().c_str(), Median(ours),
                Median(theirs), ourLength, bareLength);
    return ourLength;
}

void SwitchRow(const std::string& a, const std::string& b) {
    PlayerComponent component(VideoPath::Software);
    component.resize(BareMpv::kWidth, BareMpv::kHeight);
    component.show();
    DvbPlayer& player = component.Player();
    BareMpv bare({{"vo", "libmpv"}, {"ao", "null"}}, BareMpv::Drawing::Software);
    double length = 0.0;
    std::vector<double> ours;
    std::vector<double> theirs;
    player.PlayFile(a);
    bare.Open(a, &length);
    for (int i = 0; i < kOpens; ++i) {
        const std::string& next = i % 2 ? a : b;
        Pump(300);
        QElapsedTimer t;
        t.start();
        player.PlayFile(next);
        player.Duration();
        ours.push_back(t.nsecsElapsed() / 1e6);
        bare.Run(300);
        // No stop first: the playing file's video output is busy while the next one loads.
        theirs.push_back(bare.Open(next, &length, BareMpv::Before::KeepPlaying));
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
    BareMpv bare({{"vo", "null"}, {"ao", "null"}}, BareMpv::Drawing::None);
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
