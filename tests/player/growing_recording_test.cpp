// A recording still being written while it plays, through the window model on the real player
// (no video or audio output): a writer appends the bytes of a real recording in steps, in chunks
// that do not end on packet boundaries, as a receiver's file system writes do.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <functional>

#include "growing_file.h"
#include "headless_window.h"
#include "test_support.h"
#include "window_ticks.h"

namespace {

constexpr double kSourceLength = 60.0; // mpeg2_60s.trp, in seconds

/// Whether the position has stayed where it is for a second: playback has reached the end.
class Settled {
  public:
    explicit Settled(const DvbPlayer& player) : m_player(player) { m_still.start(); }
    bool operator()() {
        const double now = m_player.Position();
        if (std::abs(now - m_last) > 0.01) {
            m_last = now;
            m_still.restart();
        }
        return m_still.elapsed() > 1000;
    }

  private:
    const DvbPlayer& m_player;
    double m_last = -1;
    QElapsedTimer m_still;
};

} // namespace

TEST(GrowingRecording, PlaysOnPastItsFirstLengthAndEndsWhereTheWriterStopped) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // 3 s on disk when playback starts; the writer adds 1 s of recording every 0.8 s up to 12 s,
    // and stops.
    GrowingFile file(Fixture("mpeg2_60s.trp"), temp.filePath("Aufnahme läuft.trp").toStdString(),
                     {kSourceLength, 3.0, 12.0, 800});
    ASSERT_TRUE(file.Ok()) << "no test recordings";

    HeadlessWindow w;
    OpenInWindow(w, file.Path());
    ASSERT_EQ(w.play.color, colors::kGreen);
    const double firstLength = w.player.Duration();
    EXPECT_NEAR(firstLength, 3.0, 0.5);
    const std::string shownLength = w.length.text;
    file.Start();

    // On past the length shown at start, the position display counting beyond it, and the total
    // growing with the recording as its index follows it.
    ASSERT_TRUE(TickUntil(w, 15000, [&] { return w.player.Position() >= firstLength + 4.0; }))
        << "stopped at " << w.player.Position() << " s";
    EXPECT_GT(w.position.text, shownLength);
    EXPECT_GT(w.length.text, shownLength);

    // The writer stops: playback ends at the recording's real end.
    ASSERT_TRUE(PumpUntil([&] { return file.Done(); }, 20000));
    EXPECT_TRUE(TickUntil(w, 20000, Settled(w.player)));
    EXPECT_NEAR(w.player.Position(), 12.0, 1.0);
    EXPECT_EQ(w.player.PlayState(), 1);

    // Stop and Play read the new length.
    w.stop.Click();
    w.play.Click();
    ASSERT_EQ(w.play.color, colors::kGreen);
    EXPECT_NEAR(w.player.Duration(), 12.0, 0.5);
    EXPECT_EQ(w.length.text, Form1::ZeitErmitteln(w.player.Duration()));
    EXPECT_TRUE(TickUntil(w, 5000, [&] { return w.player.Position() >= 1.0; }));
    w.stop.Click();
}

TEST(GrowingRecording, WaitsAtTheLiveEdgeWhileTheWriterPausesAndPlaysOnWhenMoreComes) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // 3 s on disk when playback starts; the writer adds a second, pauses 6 s (playback reaches
    // the edge and waits there), then adds 1 s every 0.5 s up to 10 s.
    GrowingFile file(Fixture("mpeg2_60s.trp"), temp.filePath("Aufnahme.trp").toStdString(),
                     {kSourceLength, 3.0, 10.0, 500, 4.0, 6000});
    ASSERT_TRUE(file.Ok()) << "no test recordings";

    HeadlessWindow w;
    OpenInWindow(w, file.Path());
    ASSERT_EQ(w.play.color, colors::kGreen);
    file.Start();

    // Waiting at the edge: the position stays at the 4 s written for a while, and goes on.
    ASSERT_TRUE(TickUntil(w, 15000, Settled(w.player)));
    EXPECT_NEAR(w.player.Position(), 4.0, 1.0);
    ASSERT_TRUE(PumpUntil([&] { return file.Done(); }, 20000));
    EXPECT_TRUE(TickUntil(w, 15000, [&] { return w.player.Position() >= 9.0; }))
        << "stopped at " << w.player.Position() << " s";
    w.stop.Click();
}

// The writer pauses right after the open, before the player has seen the file grow: what the
// demuxer read of it while it opened it ends where the writer paused, but the file is held open
// for writing, so playback waits there ("Warte auf die Aufnahme …") and plays on to the end of
// what is written once the writer goes on, a few seconds or a minute later.
class PauseAfterOpen : public testing::TestWithParam<int> {};

TEST_P(PauseAfterOpen, PlaysOnToTheWrittenEndWhenTheWriterGoesOn) {
    const int pauseMs = GetParam();
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // 3 s on disk at the open; after the pause, a second every 0.5 s up to 8 s.
    GrowingFile file(Fixture("mpeg2_60s.trp"), temp.filePath("Aufnahme.trp").toStdString(),
                     {kSourceLength, 3.0, 8.0, 500, 3.0, pauseMs});
    ASSERT_TRUE(file.Ok()) << "no test recordings";

    HeadlessWindow w;
    OpenInWindow(w, file.Path());
    ASSERT_EQ(w.play.color, colors::kGreen);
    file.Start();
    QElapsedTimer sinceStart;
    sinceStart.start();

    // Within the pause: at the written end, and no further.
    EXPECT_TRUE(TickUntil(w, 4000, [&] { return w.player.Position() >= 2.6; }))
        << "stopped at " << w.player.Position() << " s";
    double furthest = 0;
    TickUntil(w, static_cast<int>(std::max<qint64>(0, pauseMs - sinceStart.elapsed())), [&] {
        furthest = std::max(furthest, w.player.Position());
        return false;
    });
    EXPECT_LT(furthest, 3.5);

    // The writer goes on: so does playback, to what it wrote last.
    ASSERT_TRUE(PumpUntil([&] { return file.Done(); }, pauseMs + 20000));
    EXPECT_TRUE(TickUntil(w, 15000, [&] { return w.player.Position() >= 7.0; }))
        << "stopped at " << w.player.Position() << " s";
    EXPECT_EQ(w.player.PlayState(), 1);
    w.stop.Click();
}

INSTANTIATE_TEST_SUITE_P(Pauses, PauseAfterOpen, testing::Values(4000, 60000),
                         [](const auto& info) { return std::to_string(info.param) + "ms"; });
