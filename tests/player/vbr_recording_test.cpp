// Variable-rate recordings of pieces recorded apart and joined by their bytes, the clock jumping
// by up to a minute either way at each join, on the real player once the index of the whole
// recording is complete: the window's total is the pictures' length, the position runs on across
// every jump as the recording plays, and a seek on either side of a jump shows the frame asked
// for. Every frame carries its number across the whole recording (make_vbr_recordings.sh).
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "frame_number.h"
#include "player_component.h"
#include "slider_value.h"
#include "test_support.h"
#include "window_ticks.h"

namespace {

constexpr double kFps = 25.0;
constexpr int kNumberBits = 13;
constexpr int kNumberBox = 54;

/// A recording's pieces as the script made them: their frames, and the first frame of each
/// piece after the first, where the clock jumps by `jumps[k]` seconds.
struct Pieces {
    int frames = 0;
    std::vector<int> joins;
    std::vector<double> jumps;
    double Length() const { return frames / kFps; }
};

Pieces PiecesOf(const std::string& recording) {
    Pieces pieces;
    std::ifstream list(Fixture(recording + ".pieces"));
    int frames = 0;
    double jump = 0;
    while (list >> frames >> jump) {
        if (pieces.frames > 0) {
            pieces.joins.push_back(pieces.frames);
            pieces.jumps.push_back(jump);
        }
        pieces.frames += frames;
    }
    return pieces;
}

const char* const kRecordings[] = {"vbr_3", "vbr_10"};

class VbrTotal : public testing::TestWithParam<const char*> {};

// Exact to the second, and the slider's range with it, once the index is complete: the sum of
// the pieces' pictures, where the clock at the open counts the jumps' gaps and overlaps too.
TEST_P(VbrTotal, IsThePicturesLengthOnceIndexed) {
    const Pieces pieces = PiecesOf(GetParam());
    ASSERT_GT(pieces.frames, 0) << "no test recordings";
    HeadlessWindow w;
    OpenInWindow(w, Fixture(std::string(GetParam()) + ".trp"));
    ASSERT_EQ(w.play.color, colors::kGreen);
    const std::string total = Form1::ZeitErmitteln(pieces.Length());
    EXPECT_TRUE(TickUntil(w, 20000, [&] { return w.length.text == total; }))
        << "shows " << w.length.text << ", not " << total;
    EXPECT_EQ(w.slider.Max(), ToSliderValue(pieces.Length()));
    EXPECT_NEAR(w.player.Duration(), pieces.Length(), 0.5 / kFps) << "a picture missing or more";
    w.stop.Click();
}

INSTANTIATE_TEST_SUITE_P(Recordings, VbrTotal, testing::ValuesIn(kRecordings),
                         [](const auto& info) { return std::string(info.param); });

struct Join {
    const char* recording;
    std::size_t join;
    friend void PrintTo(const Join& j, std::ostream* os) { *os << j.recording << " " << j.join; }
};

std::vector<Join> Joins() {
    return {{"vbr_3", 0},  {"vbr_3", 1},  {"vbr_10", 0}, {"vbr_10", 1},
            {"vbr_10", 2}, {"vbr_10", 3}, {"vbr_10", 4}, {"vbr_10", 5},
            {"vbr_10", 6}, {"vbr_10", 7}, {"vbr_10", 8}};
}

std::string JoinName(const testing::TestParamInfo<Join>& info) {
    return std::string(info.param.recording) + "_join" + std::to_string(info.param.join);
}

/// Opens the recording in the window and ticks until its index is complete: the total is the
/// pictures' length.
void OpenIndexed(HeadlessWindow& w, const char* recording, const Pieces& pieces) {
    OpenInWindow(w, Fixture(std::string(recording) + ".trp"));
    ASSERT_EQ(w.play.color, colors::kGreen);
    ASSERT_TRUE(TickUntil(
        w, 20000, [&] { return std::abs(w.player.Duration() - pieces.Length()) < 1.0 / kFps; }))
        << "the length stays " << w.player.Duration();
}

class VbrPlaying : public testing::TestWithParam<Join> {};

// Played from 2 s before a jump to 2 s after it, the window's timer ticking: each tick's
// position is the last one moved on by the time that passed, never a jump of the clock.
TEST_P(VbrPlaying, ThePositionRunsOnAcrossTheJump) {
    const Pieces pieces = PiecesOf(GetParam().recording);
    ASSERT_GT(pieces.joins.size(), GetParam().join) << "no test recordings";
    const double join = pieces.joins[GetParam().join] / kFps;
    SCOPED_TRACE("clock jumps by " + std::to_string(pieces.jumps[GetParam().join]) + " s at " +
                 std::to_string(join) + " s");
    HeadlessWindow w;
    OpenIndexed(w, GetParam().recording, pieces);
    w.player.Position(join - 2.0);
    ASSERT_TRUE(
        TickUntil(w, 5000, [&] { return std::abs(w.player.Position() - (join - 2.0)) < 0.5; }))
        << "the seek went to " << w.player.Position();

    QElapsedTimer clock;
    clock.start();
    double last = w.player.Position();
    qint64 lastMs = 0;
    int ticks = 0;
    std::string shown = w.position.text;
    ASSERT_TRUE(TickUntil(w, 10000,
                          [&] {
                              const double now = w.player.Position();
                              const double passed =
                                  static_cast<double>(clock.elapsed() - lastMs) / 1000;
                              // Behind real time while mpv catches up after the seek, never ahead
                              // of it by more than the position's updates come apart (each frame's,
                              // 20 ms at field rate).
                              EXPECT_GE(now, last - 0.001) << "tick " << ticks;
                              EXPECT_LE(now - last, passed + 0.1)
                                  << "tick " << ticks << " from " << last;
                              EXPECT_GE(w.position.text, shown) << "tick " << ticks;
                              last = now;
                              lastMs = clock.elapsed();
                              shown = w.position.text;
                              ++ticks;
                              return now >= join + 2.0;
                          }))
        << "stopped at " << w.player.Position();
    EXPECT_EQ(w.position.text, Form1::ZeitErmitteln(w.player.Position()));
    w.stop.Click();
}

INSTANTIATE_TEST_SUITE_P(Joins, VbrPlaying, testing::ValuesIn(Joins()), JoinName);

/// The player component's software view, shown in a window of the program's video size.
class VbrSeeking : public testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        m_top.setFixedSize(720, 576);
        m_component = new PlayerComponent(VideoPath::Software, &m_top);
        m_component->setGeometry(0, 0, 720, 576);
        m_top.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_top));
    }
    int Shown() {
        return FrameNumber(m_component->GrabVideo().convertToFormat(QImage::Format_RGB32),
                           kNumberBits, kNumberBox);
    }

    QWidget m_top;
    PlayerComponent* m_component = nullptr;
};

// Paused, once the index is complete: a frame and half a second before each jump, its first
// frame and half a second after it, read from the picture.
TEST_P(VbrSeeking, ShowsTheFrameAskedForOnBothSidesOfEachJump) {
    const Pieces pieces = PiecesOf(GetParam());
    ASSERT_GT(pieces.frames, 0) << "no test recordings";
    DvbPlayer& player = m_component->Player();
    player.PlayFile(Fixture(std::string(GetParam()) + ".trp"));
    ASSERT_EQ(player.PlayState(), 1);
    ASSERT_TRUE(PumpUntil([&] { return m_component->FramesShown() > 5; }, 5000));
    player.Pause();
    ASSERT_TRUE(PumpUntil(
        [&] { return std::abs(player.Duration() - pieces.Length()) < 1.0 / kFps; }, 20000))
        << "the length stays " << player.Duration();
    for (std::size_t k = 0; k < pieces.joins.size(); ++k) {
        SCOPED_TRACE("clock jumps by " + std::to_string(pieces.jumps[k]) + " s");
        const int join = pieces.joins[k];
        for (const int frame : {join - 13, join - 1, join, join + 13}) {
            SCOPED_TRACE(frame);
            // The seek's picture is the first new one with another number.
            const int previous = Shown();
            const std::uint64_t before = m_component->FramesShown();
            player.Position(frame / kFps);
            ASSERT_TRUE(PumpUntil(
                [&] { return m_component->FramesShown() > before && Shown() != previous; }, 5000));
            EXPECT_NEAR(Shown(), frame, 1);
            Pump(200);
            EXPECT_NEAR(Shown(), frame, 1) << "settled";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Recordings, VbrSeeking, testing::ValuesIn(kRecordings),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
