// The real program on an X display of its own, steered by keys and the mouse wheel on the video:
// subtitles are seen in the picture, the sound track, volume and mute are read from what mpv
// plays (the program's trace), messages are seen on the picture. On both video paths. And a
// recording still being written, seen playing on past its first length.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRect>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

#include "growing_file.h"
#include "program_on_display.h"
#include "screen_points.h"
#include "teletext_recording.h"

namespace {

// Where the test recording's subtitles and mpv's messages appear in the 720 x 576 video area.
constexpr QRect kGermanBox{160, 440, 400, 80};
constexpr QRect kEnglishBox{160, 250, 400, 80};
constexpr QRect kMessage{0, 0, 720, 100};
constexpr QPoint kVideo{360, 200};
// How long what the screen shows may take to change: seconds with software GL in a sanitizer
// build on a loaded machine.
constexpr int kSlowMs = 30000;

// The share of the region's pixels for which `is` holds.
double Share(const QImage& shot, const QRect& region, bool (*is)(const QColor&)) {
    int count = 0;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            count += is(shot.pixelColor(x, y));
        }
    }
    return double(count) / (region.width() * region.height());
}

// The subtitles' boxes are white on a grey picture, mpv's messages white letters.
double WhiteShare(const QImage& shot, const QRect& region) {
    return Share(shot, region, [](const QColor& c) {
        return c.red() > 200 && c.green() > 200 && c.blue() > 200;
    });
}

// Teletext subtitles are boxed on black.
double BlackShare(const QImage& shot, const QRect& region) {
    return Share(shot, region,
                 [](const QColor& c) { return c.red() < 20 && c.green() < 20 && c.blue() < 20; });
}

bool Poll(const std::function<bool()>& done, int ms = kSlowMs) {
    return PollWithEvents(done, ms);
}

class ViewerKeys : public testing::TestWithParam<const char*> {
  protected:
    /// The recording played: two sound and two DVB subtitle languages.
    virtual QString Recording() { return VANTIRO_FIXTURES "/viewer_tracks.trp"; }

    void SetUp() override {
        ProgramOnDisplay::Launch launch;
        const QString recording = Recording();
        ASSERT_FALSE(recording.isEmpty());
        launch.command = {VANTIRO_BINARY, recording};
        launch.environment.insert("VANTIRO_TRACE", "1");
        launch.environment.insert("VANTIRO_VIDEO_PATH", GetParam());
        ASSERT_TRUE(program.start(launch));
        ASSERT_TRUE(program.waitForWindow(20000)) << program.output().toStdString();
        // Playing: the still grey picture is shown.
        ASSERT_TRUE(
            Poll([&] { return program.screenshot().pixelColor(kVideo).green() > 40; }, 15000))
            << program.output().toStdString();
    }

    /// Whether the program's trace says `line` within a few seconds.
    bool Traced(const QString& line) {
        return Poll([&] { return program.output().contains("vantiro-trace " + line + "\n"); });
    }
    /// The messages put on the picture so far, one a line.
    QString Messages() {
        QStringList lines = program.output().split('\n');
        lines = lines.filter(QStringLiteral("vantiro-trace message"));
        return lines.join('\n');
    }
    /// A key to the main window, which keeps the keyboard focus on its video.
    bool Key(const char* name) { return program.key(name, program.windowId()); }
    bool TracedTimes(const QString& line, int times) {
        return Poll(
            [&] { return program.output().count("vantiro-trace " + line + "\n") == times; });
    }
    bool Shows(const QRect& region) {
        return Poll([&] { return WhiteShare(program.screenshot(), region) > 0.9; });
    }
    bool Clear(const QRect& region) {
        return Poll([&] { return WhiteShare(program.screenshot(), region) < 0.001; });
    }

    ProgramOnDisplay program;
};

} // namespace

TEST_P(ViewerKeys, SubtitlesSoundVolumeAndMute) {
    // No subtitle shows until asked for, then the German one first.
    EXPECT_TRUE(Clear(kGermanBox));
    EXPECT_TRUE(Clear(kEnglishBox));
    ASSERT_TRUE(Key("v"));
    EXPECT_TRUE(Traced("current-tracks/sub/lang deu"));
    EXPECT_TRUE(Shows(kGermanBox));
    ASSERT_TRUE(Key("j"));
    EXPECT_TRUE(Traced("current-tracks/sub/lang eng"));
    EXPECT_TRUE(Shows(kEnglishBox));
    ASSERT_TRUE(Key("v"));
    EXPECT_TRUE(Poll([&] {
        const QImage shot = program.screenshot();
        return WhiteShare(shot, kGermanBox) < 0.001 && WhiteShare(shot, kEnglishBox) < 0.001;
    }));

    // German sound by default; # and a step to the English track and back.
    EXPECT_TRUE(Traced("current-tracks/audio/lang deu"));
    ASSERT_TRUE(Key("numbersign"));
    EXPECT_TRUE(Traced("current-tracks/audio/lang eng"));
    ASSERT_TRUE(Key("a"));
    EXPECT_TRUE(TracedTimes("current-tracks/audio/lang deu", 2));

    // The wheel on the video: a message on the picture and the volume a step lower; 9 and 0
    // step too.
    ASSERT_TRUE(Clear(kMessage));
    ASSERT_TRUE(program.wheel(kVideo, -1));
    EXPECT_TRUE(Traced("volume 95.000000"));
    EXPECT_TRUE(Poll([&] { return WhiteShare(program.screenshot(), kMessage) > 0.005; }));
    ASSERT_TRUE(program.wheel(kVideo, 1));
    EXPECT_TRUE(TracedTimes("volume 100.000000", 2));
    ASSERT_TRUE(Key("9"));
    EXPECT_TRUE(TracedTimes("volume 95.000000", 2));
    ASSERT_TRUE(Key("0"));
    EXPECT_TRUE(TracedTimes("volume 100.000000", 3));

    ASSERT_TRUE(Key("m"));
    EXPECT_TRUE(Traced("mute yes"));
    ASSERT_TRUE(Key("m"));
    EXPECT_TRUE(TracedTimes("mute no", 2));
}

TEST_P(ViewerKeys, KeysWorkInFullScreen) {
    // Full screen shows the video alone: it covers the row of controls, where Play is green
    // while the recording plays. (Without a window manager the window keeps its size.)
    const auto playShown = [&] {
        return program.screenshot().pixelColor(screen::kPlayCorner).green() > 200;
    };
    ASSERT_TRUE(Poll(playShown));
    ASSERT_TRUE(Key("f"));
    ASSERT_TRUE(Poll([&] { return !playShown(); })) << "no full screen";
    ASSERT_TRUE(Key("9"));
    EXPECT_TRUE(Traced("volume 95.000000"));
    ASSERT_TRUE(Key("numbersign"));
    EXPECT_TRUE(Traced("current-tracks/audio/lang eng"));
    ASSERT_TRUE(Key("f"));
    EXPECT_TRUE(Poll(playShown)) << "still full screen";
}

// The arrows, Home and End on the video move playback, paused too and in full screen, and the
// picture names the new position (the 20 s recording: Up and End land a fifth of a second before
// its end, shown as its last second or its length).
TEST_P(ViewerKeys, ArrowsHomeAndEndMovePlaybackAndNameThePosition) {
    const auto count = [&](const char* time) {
        return program.output().count(QStringLiteral("vantiro-trace message Position ") + time +
                                      " / 00:00:20\n");
    };
    const auto says = [&](const char* time, int times) {
        if (time == nullptr) {
            return Poll([&] { return count("00:00:19") + count("00:00:20") >= times; });
        }
        return Poll([&] { return count(time) >= times; });
    };
    // Paused, so that each step's position does not depend on how fast the keys come: the Pause
    // button turns yellow. (A slow build may take the first Space before the start-up's Play
    // has ended, and play again instead.)
    const auto paused = [&] {
        return program.screenshot().pixelColor(screen::kPauseCorner) == QColor(255, 255, 0);
    };
    for (int attempt = 0; attempt < 3 && !paused(); ++attempt) {
        ASSERT_TRUE(Key("space"));
        Poll(paused, 5000);
    }
    ASSERT_TRUE(paused()) << "Space does not pause";
    struct Step {
        const char* key;
        const char* time;
        int times;
    };
    const Step steps[] = {
        {"Home", "00:00:00", 1}, {"Right", "00:00:05", 1}, {"Right", "00:00:10", 1},
        {"Left", "00:00:05", 2}, {"Up", nullptr, 1},       {"Down", "00:00:00", 2},
        {"End", nullptr, 2},
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(Key(step.key));
        EXPECT_TRUE(says(step.time, step.times))
            << step.key << "; the messages: " << Messages().toStdString();
    }
    ASSERT_TRUE(Key("f"));
    ASSERT_TRUE(Key("Home"));
    EXPECT_TRUE(says("00:00:00", 3));
    ASSERT_TRUE(Key("Right"));
    EXPECT_TRUE(says("00:00:05", 3)) << "in full screen";
    ASSERT_TRUE(Key("Escape"));
}

TEST_P(ViewerKeys, SubtitlesScaleWithThePictureInFullScreen) {
    // Full screen over the whole screen needs a window manager.
    QProcess openbox;
    openbox.start("openbox", {});
    if (!openbox.waitForStarted(5000)) {
        GTEST_SKIP() << "openbox is not installed";
    }
    QThread::msleep(1000);
    ASSERT_TRUE(Key("v"));
    ASSERT_TRUE(Shows(kGermanBox));
    ASSERT_TRUE(Key("f"));
    // The picture's 5:4 fills the 1280 x 1024 screen: the box lies where the picture's scale
    // puts it, a little inside its edges white, a little outside grey.
    QScreen* screen = QGuiApplication::primaryScreen();
    const double sx = screen->geometry().width() / 720.0;
    const double sy = screen->geometry().height() / 576.0;
    const QRect box(int(kGermanBox.x() * sx), int(kGermanBox.y() * sy),
                    int(kGermanBox.width() * sx), int(kGermanBox.height() * sy));
    const QRect above(box.x(), box.y() - 30, box.width(), 20);
    EXPECT_TRUE(Poll([&] {
        const QImage shot = screen->grabWindow(0).toImage();
        return WhiteShare(shot, box.adjusted(4, 4, -4, -4)) > 0.95 &&
               WhiteShare(shot, above) < 0.001;
    }));
    ASSERT_TRUE(Key("f"));
    openbox.kill();
    openbox.waitForFinished(5000);
}

/// The same recording with a teletext stream added whose page 150 carries German subtitles.
class TeletextKeys : public ViewerKeys {
  protected:
    QString Recording() override {
        const QString path = m_temp.filePath("videotext.trp");
        if (!AddTeletextSubtitles(VANTIRO_FIXTURES "/viewer_tracks.trp", path.toStdString(), 150,
                                  "VIDEOTEXT UNTERTITEL")) {
            return {};
        }
        return path;
    }

    QTemporaryDir m_temp;
};

TEST_P(TeletextKeys, TheTeletextSubtitlePageIsShownAfterTheGermanDvbSubtitles) {
    // Rows 20 to 23 of the page's 25, over the left of the picture.
    const QRect rows(20, 430, 420, 120);
    EXPECT_LT(BlackShare(program.screenshot(), rows), 0.01);
    ASSERT_TRUE(Key("j"));
    EXPECT_TRUE(Traced("current-tracks/sub/lang deu"));
    EXPECT_TRUE(Shows(kGermanBox));
    ASSERT_TRUE(Key("j"));
    EXPECT_TRUE(Poll([&] {
        const QImage shot = program.screenshot();
        return BlackShare(shot, rows) > 0.2 && WhiteShare(shot, kGermanBox) < 0.5;
    })) << "no teletext page in the picture";
}

INSTANTIATE_TEST_SUITE_P(Paths, TeletextKeys, testing::Values("software", "opengl"));

/// The same recording with teletext pages 100 (red) and 101 (blue) and a subtitle page.
class TeletextPages : public ViewerKeys {
  protected:
    QString Recording() override {
        const QString path = m_temp.filePath("videotext.trp");
        TeletextPlan plan;
        plan.pages = {
            {100, false, "SEITE 100", 1}, {101, false, "SEITE 101", 4}, {150, true, "UNTERTITEL"}};
        plan.announced = {{100, 1}};
        return AddTeletext(VANTIRO_FIXTURES "/viewer_tracks.trp", path.toStdString(), plan)
                   ? path
                   : QString();
    }
    double Colour(bool (*is)(const QColor&)) { return Share(program.screenshot(), kPage, is); }

    // Inside the page, which covers nearly all of the picture.
    static constexpr QRect kPage{100, 150, 500, 300};
    QTemporaryDir m_temp;
};

namespace {

bool Red(const QColor& c) {
    return c.red() > 150 && c.green() < 60 && c.blue() < 60;
}

bool Blue(const QColor& c) {
    return c.blue() > 150 && c.red() < 60 && c.green() < 60;
}

} // namespace

TEST_P(TeletextPages, TShowsTheTeletextItsDigitsChooseAPageEscLeaves) {
    EXPECT_LT(Colour(Red), 0.01);
    ASSERT_TRUE(Key("t"));
    EXPECT_TRUE(Poll([&] { return Colour(Red) > 0.8; })) << "no page 100";
    // The digits choose page 101 and leave the volume alone.
    const qsizetype volumes = program.output().count("vantiro-trace volume ");
    for (const char* digit : {"1", "0", "1"}) {
        ASSERT_TRUE(Key(digit));
    }
    EXPECT_TRUE(Traced("message Seite 101"));
    EXPECT_TRUE(Traced("teletext-page 101"));
    EXPECT_TRUE(Poll([&] { return Colour(Blue) > 0.8; })) << "no page 101";
    EXPECT_EQ(program.output().count("vantiro-trace volume "), volumes);
    ASSERT_TRUE(Key("Escape"));
    EXPECT_TRUE(Poll([&] { return Colour(Blue) < 0.01 && Colour(Red) < 0.01; }));
    // 9 is the volume's again.
    ASSERT_TRUE(Key("9"));
    EXPECT_TRUE(Traced("volume 95.000000"));

    // In full screen the first Esc leaves the teletext, the second full screen.
    const auto playShown = [&] {
        return program.screenshot().pixelColor(screen::kPlayCorner).green() > 200;
    };
    ASSERT_TRUE(Key("f"));
    ASSERT_TRUE(Poll([&] { return !playShown(); })) << "no full screen";
    ASSERT_TRUE(Key("t"));
    EXPECT_TRUE(Poll([&] { return Colour(Red) > 0.8; }));
    ASSERT_TRUE(Key("Escape"));
    EXPECT_TRUE(Poll([&] { return Colour(Red) < 0.01; }));
    EXPECT_FALSE(playShown()) << "full screen left with the teletext";
    ASSERT_TRUE(Key("Escape"));
    EXPECT_TRUE(Poll(playShown)) << "still full screen";
}

INSTANTIATE_TEST_SUITE_P(Paths, TeletextPages, testing::Values("software", "opengl"));

TEST(GrowingRecordingOnScreen, PlaysOnPastTheLengthShownAndEndsWithTheWriter) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // 3 s on disk at the start; the writer adds a second of recording every 0.8 s up to 12 s.
    GrowingFile file(VANTIRO_FIXTURES "/mpeg2_60s.trp", temp.filePath("Aufnahme.trp").toStdString(),
                     {60.0, 3.0, 12.0, 800});
    ASSERT_TRUE(file.Ok()) << "no test recordings";
    ProgramOnDisplay program;
    ProgramOnDisplay::Launch launch;
    launch.command = {VANTIRO_BINARY, QString::fromStdString(file.Path())};
    ASSERT_TRUE(program.start(launch));
    // Written on from the program's start, as a receiver writes: a file that has not grown by
    // the time playback reaches its end is a finished one. (Waiting for the window first, a slow
    // build could read to the end before the first second was added.)
    file.Start();
    ASSERT_TRUE(program.waitForWindow(20000)) << program.output().toStdString();
    ASSERT_TRUE(
        Poll([&] { return program.screenshot().pixelColor(screen::kPlayCorner).green() > 200; }));

    // The inside of the position display, and the moving test pattern.
    const QRect position(581, 591, 59, 11);
    const QRect picture(0, 0, 720, 576);
    const auto changes = [&](const QRect& region, int ms) {
        const QImage before = program.screenshot().copy(region);
        return Poll([&] { return program.screenshot().copy(region) != before; }, ms);
    };
    // Well past the 3 s measured at the start, the display still counts and the picture moves
    // (the file keeps ahead of playback until 12 s; a loaded machine may stall a second or two).
    QThread::msleep(6000);
    EXPECT_TRUE(changes(position, 6000)) << "the position display stands still";
    EXPECT_TRUE(changes(picture, 4000)) << "the picture stands still";

    // Once the writer has stopped, playback ends: the picture comes to rest.
    ASSERT_TRUE(Poll([&] { return file.Done(); }, 30000));
    EXPECT_TRUE(Poll([&] { return !changes(picture, 1500); }, 20000)) << "still playing";
    EXPECT_TRUE(program.closeAndWait(10000));
}

INSTANTIATE_TEST_SUITE_P(Paths, ViewerKeys, testing::Values("software", "opengl"));
