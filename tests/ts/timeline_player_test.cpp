// The timeline through the player component (MpvPlayer, headless): Duration right when PlayFile
// returns, Position running on across clock jumps, Position writes landing on both sides of them;
// and through the window model on that player: the length and position it shows, and a click
// beside the slider's thumb across a jump.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cmath>
#include <functional>

#include "headless_window.h"
#include "mpv_player.h"
#include "recordings.h"

namespace {

void PumpFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

class ThroughPlayer : public RecordingTest {
  protected:
    void Open() override {
        m_player.PlayFile(GetParam().Path());
        ASSERT_EQ(m_player.PlayState(), 1) << "loaded";
    }
    // Position once a seek has settled (paused, so it stays).
    double SettledPosition() {
        double last = -1;
        for (int i = 0; i < 30; ++i) {
            PumpFor(150);
            const double now = m_player.Position();
            if (std::abs(now - last) < 1e-6) {
                break;
            }
            last = now;
        }
        return m_player.Position();
    }

    MpvPlayer m_player{MpvPlayer::Output::None};
};

using JoinThroughPlayer = ThroughPlayer;

TEST_P(ThroughPlayer, DurationIsTrueWhenPlayFileReturns) {
    std::printf("[ %-26s] Duration %.3f s, truth %.3f s\n", GetParam().name.c_str(),
                m_player.Duration(), m_truth);
    EXPECT_NEAR(m_player.Duration(), m_truth, 0.5);
}

TEST_P(JoinThroughPlayer, PositionWritesLandOnBothSidesOfTheJoin) {
    const double join = GetParam().join;
    m_player.Pause();
    for (const double t : {join - 4, join - 1.5, join + 1.5, join + 4, 2.0}) {
        m_player.Position(t);
        EXPECT_NEAR(SettledPosition(), t, 0.5) << "Position(" << t << ")";
    }
}

TEST_P(JoinThroughPlayer, PositionRunsOnAcrossTheJoin) {
    const double join = GetParam().join;
    m_player.Position(join - 3);
    PumpFor(500);
    double last = m_player.Position();
    for (int tick = 0; tick < 6; ++tick) {
        PumpFor(1000);
        const double now = m_player.Position();
        EXPECT_GT(now, last) << "tick " << tick;
        EXPECT_LE(now - last, 1.5) << "tick " << tick << " from " << last;
        last = now;
    }
    EXPECT_GT(last, join + 1) << "played through the join";
}

// The window model opening the recording as a user does, on the real player.
class ThroughWindow : public RecordingTest {
  protected:
    void Open() override {
        m_window.dialog.answer = GetParam().Path();
        m_window.open.Click();
        ASSERT_EQ(m_window.player.PlayState(), 1) << "loaded";
    }
    // Lets `ms` of playback pass with the window's timer ticking every 100 ms.
    void Run(int ms) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            PumpFor(100);
            m_window.timer.Elapse();
        }
    }
    HeadlessWindow m_window;
};

using JoinThroughWindow = ThroughWindow;

// Only the recordings whose length is known exactly: the real clips' lengths come from their
// clock alone.
std::vector<TestRecording> ExactRecordings() {
    std::vector<TestRecording> out;
    for (const TestRecording& r : TestRecordings()) {
        if (!r.realClip && r.truth > 0) {
            out.push_back(r);
        }
    }
    return out;
}

TEST_P(ThroughWindow, ShowsTheTrueLength) {
    EXPECT_EQ(m_window.length.text, Form1::ZeitErmitteln(m_truth))
        << "Duration " << m_window.player.Duration();
}

TEST_P(JoinThroughWindow, CountsOnAcrossTheJumpAndAClickBesideTheThumbLandsFiveSecondsOn) {
    const double join = GetParam().join;
    // The thumb dragged to shortly before the jump.
    m_window.slider.Drag({static_cast<std::int32_t>(join - 4)});
    Run(1500);
    double last = m_window.player.Position();
    // Landed there and played on for at most the 1.5 s that passed.
    EXPECT_GE(last, join - 4 - 0.5);
    EXPECT_LE(last, join - 4 + 1.5 + 0.5);
    for (int tick = 0; tick < 5; ++tick) {
        Run(1000);
        const double now = m_window.player.Position();
        EXPECT_GT(now, last) << "second " << tick;
        EXPECT_LE(now - last, 1.5) << "second " << tick << " from " << last;
        last = now;
    }
    EXPECT_GT(last, join) << "played across the jump";
    EXPECT_EQ(m_window.position.text, Form1::ZeitErmitteln(m_window.player.Position()));

    // Back before the jump, then one click in the track: a page (5 s) on, past the jump.
    m_window.slider.Drag({static_cast<std::int32_t>(join - 2)});
    Run(600);
    const std::int32_t before = m_window.slider.value;
    m_window.slider.TrackClick(true);
    EXPECT_EQ(m_window.slider.value, before + m_window.slider.page);
    Run(1200);
    EXPECT_NEAR(m_window.player.Position(), before + m_window.slider.page, 1.5)
        << "from " << before;
}

INSTANTIATE_TEST_SUITE_P(Timeline, ThroughWindow, testing::ValuesIn(ExactRecordings()),
                         [](const auto& info) { return TestName(info.param); });
INSTANTIATE_TEST_SUITE_P(Timeline, JoinThroughWindow, testing::ValuesIn(JoinedRecordings()),
                         [](const auto& info) { return TestName(info.param); });

INSTANTIATE_TEST_SUITE_P(Timeline, ThroughPlayer, testing::ValuesIn(TestRecordings()),
                         [](const auto& info) { return TestName(info.param); });
INSTANTIATE_TEST_SUITE_P(Timeline, JoinThroughPlayer, testing::ValuesIn(JoinedRecordings()),
                         [](const auto& info) { return TestName(info.param); });

} // namespace
