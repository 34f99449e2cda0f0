// The real program playing recordings from a share that is slow, stalls or fails, as a NAS over
// Wi-Fi does: the window keeps painting and answering whatever the share does, and says on the
// picture what happened. What the window shows is read from the screen; the messages from the
// program's trace (VANTIRO_TRACE=1), which writes each one as it is put on the picture.

#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "program_on_display.h"
#include "screen_points.h"
#include "test_share.h"

namespace {

const QColor kGreen(0, 255, 0);
const QColor kYellow(255, 255, 0);

bool Poll(const std::function<bool()>& done, int ms) {
    return PollWithEvents(done, ms, 20);
}

/// How many pixels of the video area differ between two moments `ms` apart.
int PictureChange(ProgramOnDisplay& program, int ms) {
    const QImage before = program.screenshot();
    QThread::msleep(static_cast<unsigned long>(ms));
    const QImage after = program.screenshot();
    int changed = 0;
    for (int y = 0; y < screen::kVideoArea.height(); y += 4) {
        for (int x = 0; x < screen::kVideoArea.width(); x += 4) {
            changed += before.pixel(x, y) != after.pixel(x, y) ? 1 : 0;
        }
    }
    return changed;
}

bool PictureMoves(ProgramOnDisplay& program) {
    return Poll([&] { return PictureChange(program, 400) > 200; }, 15000);
}

class ShareTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        if (!TestShare::Available(&why)) {
            GTEST_SKIP() << why;
        }
        ASSERT_TRUE(QFileInfo::exists(VANTIRO_FIXTURES "/mpeg2_60s.trp")) << "no test recordings";
        share = std::make_unique<TestShare>(VANTIRO_FIXTURES);
    }

    /// Starts the program on `recording` and waits until it plays.
    void Start(const std::string& recording) {
        ProgramOnDisplay::Launch launch;
        launch.command = QStringList{VANTIRO_BINARY, QString::fromStdString(recording)};
        launch.environment.insert(QStringLiteral("VANTIRO_TRACE"), QStringLiteral("1"));
        ASSERT_TRUE(program.start(launch));
        ASSERT_TRUE(program.waitForWindow(20000)) << program.output().toStdString();
        ASSERT_TRUE(Poll([&] { return Corner(screen::kPlayCorner) == kGreen; }, 30000))
            << "the recording does not play: " << program.output().toStdString();
        ASSERT_TRUE(PictureMoves(program)) << "the picture stands still";
    }

    QColor Corner(QPoint point) { return program.screenshot().pixelColor(point); }
    /// Whether a message that starts with `start` is put on the picture within `ms`.
    bool Says(const QString& start, int ms) {
        return Poll([&] { return program.output().contains("vantiro-trace message " + start); },
                    ms);
    }
    /// Waits until the player has asked the stalled share for a read that it does not answer.
    void StallWhilePlaying() {
        share->Stall();
        ASSERT_TRUE(share->WaitForHeldReads(1, std::chrono::seconds(20)))
            << "the player never read again";
    }

    std::unique_ptr<TestShare> share;
    ProgramOnDisplay program;
};

// The share stops answering while the recording plays: the viewer is told, and Pause, Stop,
// another recording through Open and the close button all work while it stalls on.
TEST_F(ShareTest, AStallWhilePlayingLeavesTheWindowAnsweringAndClosing) {
    Start(share->PathOf("mpeg2_60s.trp"));
    StallWhilePlaying();
    EXPECT_TRUE(Says(QStringLiteral("Warte auf die Aufnahme"), 10000));

    ASSERT_TRUE(program.click(screen::kPauseMiddle));
    EXPECT_TRUE(Poll([&] { return Corner(screen::kPauseCorner) == kYellow; }, 2000))
        << "Pause is not shown during the stall";
    ASSERT_TRUE(program.click(screen::kPauseMiddle));
    EXPECT_TRUE(Poll([&] { return Corner(screen::kPauseCorner) != kYellow; }, 2000));

    ASSERT_TRUE(program.click(screen::kStopMiddle));
    EXPECT_TRUE(Poll([&] { return Corner(screen::kPlayCorner) != kGreen; }, 2000))
        << "Stop is not carried out during the stall";

    // Another recording, from the local disk, through the dialog.
    const QString local = QStringLiteral(VANTIRO_FIXTURES "/h264_10s.trp");
    ASSERT_TRUE(program.click(screen::kOpenMiddle));
    unsigned long dialog = 0;
    ASSERT_TRUE(program.waitForOtherWindows(1, 15000, &dialog)) << "no file-open dialog";
    QThread::msleep(500);
    ASSERT_TRUE(program.type(local, dialog));
    ASSERT_TRUE(program.key(QStringLiteral("Return"), dialog));
    EXPECT_TRUE(Poll([&] { return program.title() == "Vantiro - " + local; }, 10000))
        << program.title().toStdString();
    EXPECT_TRUE(Poll([&] { return Corner(screen::kPlayCorner) == kGreen; }, 10000));
    EXPECT_TRUE(PictureMoves(program));

    // And a close with the share still stalled: the read it holds is given up as the process
    // ends, as a share's client gives up a read of a process that is killed.
    EXPECT_TRUE(program.closeAndWait(2000)) << program.stacks().toStdString();
    EXPECT_TRUE(program.exitedNormally());
}

// A share that stalls and then answers again: playback goes on by itself.
TEST_F(ShareTest, PlaybackGoesOnWhenTheShareAnswersAgain) {
    Start(share->PathOf("mpeg2_60s.trp"));
    StallWhilePlaying();
    EXPECT_TRUE(Says(QStringLiteral("Warte auf die Aufnahme"), 10000));
    share->Release();
    EXPECT_TRUE(PictureMoves(program)) << "playback does not go on";
    EXPECT_EQ(Corner(screen::kPlayCorner), kGreen);
    EXPECT_TRUE(program.closeAndWait(5000));
}

// Reads that fail: the viewer is told, the picture stops where it got to, and Play plays the
// recording again once the share reads again.
TEST_F(ShareTest, FailingReadsEndPlaybackWithAMessageAndPlayTriesAgain) {
    Start(share->PathOf("mpeg2_60s.trp"));
    share->FailNow();
    EXPECT_TRUE(
        Says(QStringLiteral("Lesefehler: die Aufnahme kann nicht weiter gelesen werden"), 10000));
    EXPECT_TRUE(Poll([&] { return PictureChange(program, 600) == 0; }, 10000))
        << "the picture goes on";
    EXPECT_TRUE(program.running());

    share->Recover();
    ASSERT_TRUE(program.click(screen::kPlayCorner + QPoint(10, 10)));
    EXPECT_TRUE(Poll([&] { return Corner(screen::kPlayCorner) == kGreen; }, 10000));
    EXPECT_TRUE(PictureMoves(program)) << "Play does not play again";
    EXPECT_TRUE(program.closeAndWait(5000));
    EXPECT_TRUE(program.exitedNormally());
}

// Every read of a share far away takes 20 ms: the recording opens and plays all the same.
TEST_F(ShareTest, ASlowShareOpensAndPlays) {
    share->SetDelayMs(20);
    Start(share->PathOf("mpeg2_60s.trp"));
    EXPECT_TRUE(program.closeAndWait(5000));
}

} // namespace
