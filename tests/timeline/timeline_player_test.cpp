// The timeline through the player component (MpvPlayer, headless): Duration right when PlayFile
// returns, Position running on across clock jumps, Position writes landing on both sides of them.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <clocale>
#include <cmath>
#include <functional>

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

INSTANTIATE_TEST_SUITE_P(Timeline, ThroughPlayer, testing::ValuesIn(TestRecordings()),
                         [](const auto& info) { return TestName(info.param); });
INSTANTIATE_TEST_SUITE_P(Timeline, JoinThroughPlayer, testing::ValuesIn(JoinedRecordings()),
                         [](const auto& info) { return TestName(info.param); });

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
    // The player's wakeups are queued to the event loop.
    QCoreApplication app(argc, argv);
    // libmpv refuses a numeric locale that writes "1,5"; Qt sets it from the environment.
    std::setlocale(LC_NUMERIC, "C");
    return RUN_ALL_TESTS();
}
