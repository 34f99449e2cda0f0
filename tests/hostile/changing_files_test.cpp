// Recordings that change on disk while they play, through the window model on the real player
// (no video or audio output): deleted, cut to half, emptied. The player plays on to what is
// there or stops; nothing crashes or hangs; a seek back, Stop and Play afterwards behave.

#include <cmath>
#include <filesystem>
#include <iostream>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "headless_window.h"

namespace {

namespace fs = std::filesystem;

constexpr double kLength = 10.0; // the recording used, in seconds

struct Window : HeadlessWindow {

    bool started() const { return play.color == colors::kGreen; }

    /// Lets `ms` of playback pass with the window's timer ticking every 100 ms, as it would;
    /// checks after every tick that what the window shows stays sane.
    void Run(int ms) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
            timer.Elapse();
            const double at = player.Position();
            ASSERT_TRUE(std::isfinite(at));
            ASSERT_GE(at, 0.0);
            ASSERT_LE(at, kLength + 0.5);
        }
    }

    /// Runs until Position reaches `seconds`, for at most `ms`.
    bool RunUntil(double seconds, int ms) {
        QElapsedTimer clock;
        clock.start();
        while (player.Position() < seconds && clock.elapsed() < ms &&
               !testing::Test::HasFatalFailure()) {
            Run(100);
        }
        return player.Position() >= seconds;
    }

    /// Position once it no longer moves (playback stopped at what there is), for at most `ms`.
    double SettledPosition(int ms) {
        double last = -1;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms && !testing::Test::HasFatalFailure()) {
            const double now = player.Position();
            if (std::abs(now - last) < 0.01) {
                return now;
            }
            last = now;
            Run(500);
        }
        return player.Position();
    }
};

enum class Change { Delete, CutToHalf, Empty };

struct ChangeCase {
    const char* name;
    Change change;
    double seekFirst; ///< where the slider sends playback before the change; < 0: nowhere
};

void PrintTo(const ChangeCase& c, std::ostream* os) {
    *os << c.name;
}

class FileChangesWhilePlaying : public testing::TestWithParam<ChangeCase> {};

TEST_P(FileChangesWhilePlaying, PlayerCopesAndStopAndPlayBehave) {
    const ChangeCase& c = GetParam();
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const fs::path source = fs::path(VANTIRO_FIXTURES) / "h264_10s.trp";
    ASSERT_TRUE(fs::exists(source)) << "no test recordings";
    const fs::path path = fs::path(temp.path().toStdString()) / "Aufnahme.trp";
    fs::copy_file(source, path);
    const auto size = fs::file_size(path);

    Window w;
    w.form.Form_Load();
    w.dialog.answer = path.string();
    w.open.Click();
    ASSERT_TRUE(w.started());
    ASSERT_TRUE(w.RunUntil(1.0, 5000)) << "does not play at all";
    if (c.seekFirst >= 0) {
        w.slider.Drag({static_cast<std::int32_t>(c.seekFirst)});
        ASSERT_TRUE(w.RunUntil(c.seekFirst + 0.3, 5000));
    }

    const double before = w.player.Position();
    switch (c.change) {
    case Change::Delete:
        fs::remove(path);
        break;
    case Change::CutToHalf:
        fs::resize_file(path, size / 2);
        break;
    case Change::Empty:
        fs::resize_file(path, 0);
        break;
    }

    // Plays on to what is there, or stops; in any case the window stays sane.
    const double settled = w.SettledPosition(kLength * 1000);
    ASSERT_FALSE(HasFatalFailure());
    std::cout << "changed at " << before << " s, playback settled at " << settled << " s\n";
    if (c.change == Change::Delete) {
        // The open file keeps its bytes: it plays on to the end.
        EXPECT_GT(settled, std::min(before + 1.0, kLength - 1.0));
    }
    if (c.change == Change::CutToHalf && c.seekFirst < 0) {
        // What is there plays, no further than the cut (plus what was read ahead before it).
        EXPECT_GT(settled, before);
        EXPECT_LT(settled, kLength / 2 + 2.0);
    }

    // A seek back, into what may remain, and the timer goes on.
    w.slider.Drag({2});
    w.Run(1500);
    ASSERT_FALSE(HasFatalFailure());
    if (c.change == Change::Delete || c.change == Change::CutToHalf) {
        EXPECT_GT(w.player.Position(), 2.0) << "a seek into what remains does not play";
        EXPECT_LT(w.player.Position(), 4.5);
    }

    w.stop.Click();
    EXPECT_FALSE(w.started());
    EXPECT_NE(w.player.PlayState(), 1);
    EXPECT_EQ(w.player.Position(), 0.0);

    // Play again: what is on disk now.
    w.play.Click();
    if (c.change == Change::CutToHalf) {
        ASSERT_TRUE(w.started());
        EXPECT_NEAR(w.player.Duration(), kLength / 2, 1.5);
        EXPECT_EQ(w.length.text, Form1::ZeitErmitteln(w.player.Duration()));
        EXPECT_TRUE(w.RunUntil(1.0, 5000));
    } else {
        EXPECT_FALSE(w.started());
        EXPECT_EQ(w.player.Duration(), 0.0);
    }
    w.Run(300);
    w.stop.Click();
    EXPECT_NE(w.player.PlayState(), 1);
}

const ChangeCase kChanges[] = {
    {"deleted", Change::Delete, -1},
    {"deleted_after_a_seek", Change::Delete, 7},
    {"cut_to_half", Change::CutToHalf, -1},
    {"cut_to_half_while_past_the_cut", Change::CutToHalf, 7},
    {"emptied", Change::Empty, -1},
};

INSTANTIATE_TEST_SUITE_P(Recordings, FileChangesWhilePlaying, testing::ValuesIn(kChanges),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
