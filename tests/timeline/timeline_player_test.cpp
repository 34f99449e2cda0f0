// The timeline through the player component (MpvPlayer, headless): Duration right when PlayFile
// returns, Position running on across clock jumps, Position writes landing on both sides of them.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <clocale>
#include <cmath>
#include <functional>

#include "memory_recording.h"
#include "mpv_player.h"
#include "presented_stream.h"
#include "recordings.h"

namespace {

void PumpFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

class ThroughPlayer : public testing::TestWithParam<TestRecording> {
  protected:
    void SetUp() override {
        const std::string missing = GetParam().Missing();
        if (!missing.empty()) {
            GTEST_SKIP() << missing;
        }
        truth_ = GetParam().truth > 0 ? GetParam().truth
                                      : ReferenceDuration(ReadFile(GetParam().Path()));
        player_.PlayFile(GetParam().Path());
        ASSERT_EQ(player_.PlayState(), 1) << "loaded";
    }
    // Position once a seek has settled (paused, so it stays).
    double SettledPosition() {
        double last = -1;
        for (int i = 0; i < 30; ++i) {
            PumpFor(150);
            const double now = player_.Position();
            if (std::abs(now - last) < 1e-6) {
                break;
            }
            last = now;
        }
        return player_.Position();
    }

    double truth_ = 0;
    MpvPlayer player_{MpvPlayer::Output::None};
};

using JoinThroughPlayer = ThroughPlayer;

TEST_P(ThroughPlayer, DurationIsTrueWhenPlayFileReturns) {
    std::printf("[ %-26s] Duration %.3f s, truth %.3f s\n", GetParam().name.c_str(),
                player_.Duration(), truth_);
    EXPECT_NEAR(player_.Duration(), truth_, 0.5);
}

TEST_P(JoinThroughPlayer, PositionWritesLandOnBothSidesOfTheJoin) {
    const double join = GetParam().join;
    player_.Pause();
    for (const double t : {join - 4, join - 1.5, join + 1.5, join + 4, 2.0}) {
        player_.Position(t);
        EXPECT_NEAR(SettledPosition(), t, 0.5) << "Position(" << t << ")";
    }
}

TEST_P(JoinThroughPlayer, PositionRunsOnAcrossTheJoin) {
    const double join = GetParam().join;
    player_.Position(join - 3);
    PumpFor(500);
    double last = player_.Position();
    for (int tick = 0; tick < 6; ++tick) {
        PumpFor(1000);
        const double now = player_.Position();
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
