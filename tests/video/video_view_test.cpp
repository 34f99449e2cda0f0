// The component with its video view: frames on screen, black with nothing loaded, full screen,
// and the real broadcast clips. Runs on the test run's display, or Qt's offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <QElapsedTimer>

#include <cmath>
#include <string>

#include "player_component.h"
#include "test_support.h"
#include "video_keys.h"

namespace {

/// Share of pixels that are not (nearly) black.
double LitShare(const QImage& image) {
    if (image.isNull()) {
        return 0.0;
    }
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    qint64 lit = 0;
    for (int y = 0; y < rgb.height(); y += 4) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); x += 4) {
            if (qRed(line[x]) + qGreen(line[x]) + qBlue(line[x]) > 48) {
                ++lit;
            }
        }
    }
    return static_cast<double>(lit) / ((rgb.height() + 3) / 4 * ((rgb.width() + 3) / 4));
}

bool OnOffscreenPlatform() {
    return QGuiApplication::platformName() == "offscreen";
}

/// The window as the application builds it: fixed size, the video at the top, a control below.
class Window {
  public:
    explicit Window(VideoPath path) {
        top.setFixedSize(kWidth, kHeight);
        component = new PlayerComponent(path, &top);
        component->setGeometry(0, 0, 720, 576);
        button = new QPushButton("Play", &top);
        button->setGeometry(10, 580, 80, 30);
    }
    void Show() {
        top.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&top));
    }
    /// Waits until the view shows a lit picture; returns the share lit.
    double WaitForPicture(int ms = 5000) {
        double lit = 0.0;
        PumpUntil(
            [&] {
                lit = component->FramesShown() > 0 ? LitShare(component->GrabVideo()) : 0.0;
                return lit > 0.2;
            },
            ms);
        return lit;
    }

    static constexpr int kWidth = 720;
    static constexpr int kHeight = 616;
    QWidget top;
    PlayerComponent* component = nullptr;
    QPushButton* button = nullptr;
};

TEST(PlayerView, SoftwareViewShowsTheVideoAndBlackAfterStop) {
    Window w(VideoPath::Software);
    w.Show();
    DvbPlayer& player = w.component->Player();
    EXPECT_LT(LitShare(w.component->GrabVideo()), 0.01);

    player.PlayFile(Fixture("mpeg2_60s.trp"));
    ASSERT_EQ(player.PlayState(), 1);
    EXPECT_GT(w.WaitForPicture(), 0.5);

    // Paused after an exact seek: the frame at the target, whole.
    player.Pause();
    player.Position(30.0);
    PumpUntil([&] { return std::abs(player.Position() - 30.0) < 0.5; }, 3000);
    Pump(300);
    EXPECT_GT(LitShare(w.component->GrabVideo()), 0.5);

    player.Stop();
    Pump(200);
    EXPECT_LT(LitShare(w.component->GrabVideo()), 0.01);
}

TEST(PlayerView, UsesOpenGlOnlyOnARealGpu) {
    // What the GL of this machine is, asked independently of the player.
    bool hardwareGl = false;
    if (!OnOffscreenPlatform()) {
        QOpenGLContext context;
        QOffscreenSurface surface;
        surface.create();
        if (context.create() && context.makeCurrent(&surface)) {
            const auto* renderer =
                reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
            const QString name = QString::fromLatin1(renderer ? renderer : "").toLower();
            hardwareGl = !name.isEmpty() && !name.contains("llvmpipe") &&
                         !name.contains("softpipe") && !name.contains("swrast");
            context.doneCurrent();
        }
    }
    PlayerComponent component;
    EXPECT_EQ(component.Path(), hardwareGl ? VideoPath::OpenGl : VideoPath::Software);
}

TEST(PlayerView, OpenGlViewShowsVideoOfARecordingPlayedBeforeItWasShown) {
    if (OnOffscreenPlatform()) {
        GTEST_SKIP() << "QOpenGLWidget does not run on the offscreen platform";
    }
    Window w(VideoPath::OpenGl);
    // As at start-up: the recording is played before the window is shown, when the GL view has
    // no context yet; the sound plays at once, the video joins once the view is up.
    DvbPlayer& player = w.component->Player();
    player.PlayFile(Fixture("h264_10s.trp"));
    EXPECT_NEAR(player.Duration(), 10.0, 0.1);
    w.Show();
    EXPECT_GT(w.WaitForPicture(), 0.5);
    EXPECT_EQ(w.component->Engine().PropertyText("current-tracks/video/id"), "1");

    player.Stop();
    Pump(300);
    EXPECT_LT(LitShare(w.component->GrabVideo()), 0.01);
}

TEST(PlayerView, SwitchingRecordingsShowsEachOne) {
    // While the next recording loads, the playing one's video output waits for its frames to be
    // rendered: PlayFile renders them meanwhile (bench/open_latency shows what that saves).
    Window w(VideoPath::Software);
    w.Show();
    DvbPlayer& player = w.component->Player();
    player.PlayFile(Fixture("mpeg2_60s.trp"));
    ASSERT_GT(w.WaitForPicture(), 0.5);
    for (const char* file : {"h264_10s.trp", "mpeg2_60s.trp", "h264_10s.trp"}) {
        SCOPED_TRACE(file);
        const std::uint64_t before = w.component->FramesShown();
        QElapsedTimer timer;
        timer.start();
        player.PlayFile(Fixture(file));
        EXPECT_LT(timer.elapsed(), MpvPlayer::kLoadTimeoutMs);
        EXPECT_GT(player.Duration(), 0.0);
        EXPECT_TRUE(PumpUntil([&] { return w.component->FramesShown() > before + 5; }, 5000));
        EXPECT_GT(w.WaitForPicture(), 0.5);
    }
}

// Named keys count pressed alone (the keypad's too), characters as typed without Ctrl, Alt or
// Meta; Space is found, and the component leaves it to the window. While the teletext is shown
// its digits and Esc come first, and the other keys keep their bindings.
TEST(PlayerView, KeysOnTheVideoFindTheirBindings) {
    const char* const page = "choose a page: its three digits, e.g. 1 0 1 (so 9 and 0 are no "
                             "volume keys here); subpages change by themselves";
    const struct {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* text;
        const char* english; ///< the binding's description; null for none
        bool teletext = false;
    } cases[] = {
        {"Left", Qt::Key_Left, Qt::NoModifier, "", "5 seconds back"},
        {"the keypad's Left", Qt::Key_Left, Qt::KeypadModifier, "", "5 seconds back"},
        {"Shift+Left", Qt::Key_Left, Qt::ShiftModifier, "", nullptr},
        {"End", Qt::Key_End, Qt::NoModifier, "", "to the end"},
        {"Page Up", Qt::Key_PageUp, Qt::NoModifier, "",
         "to the start of the programme or the one before (past the padding), else to the start"},
        {"# with Shift, as English keyboards type it", Qt::Key_NumberSign, Qt::ShiftModifier, "#",
         "next sound track"},
        {"the keypad's 9", Qt::Key_9, Qt::KeypadModifier, "9", "volume down, in steps of 5 %"},
        {"Shift+a types A", Qt::Key_A, Qt::ShiftModifier, "A", nullptr},
        {"Ctrl+v", Qt::Key_V, Qt::ControlModifier, "\x16", nullptr},
        {"Alt+m", Qt::Key_M, Qt::AltModifier, "m", nullptr},
        {"Esc", Qt::Key_Escape, Qt::NoModifier, "\x1b",
         "closes what lies over the picture (the table of keys, the programme information)"},
        {"F1", Qt::Key_F1, Qt::NoModifier, "",
         "this table of keys on the picture, its next page, "
         "then off again"},
        {"Space", Qt::Key_Space, Qt::NoModifier, " ",
         "pause and resume; after Stop or at the end of the recording, play it again from the "
         "start"},
        {"9 in teletext", Qt::Key_9, Qt::NoModifier, "9", page, true},
        {"the keypad's 0 in teletext", Qt::Key_0, Qt::KeypadModifier, "0", page, true},
        {"Esc in teletext", Qt::Key_Escape, Qt::NoModifier, "\x1b",
         "leave teletext; in full screen a second Esc leaves full screen", true},
        {"t in teletext", Qt::Key_T, Qt::NoModifier, "t",
         "teletext on/off (page 100 first); then the subtitles as before", true},
        {"m in teletext", Qt::Key_M, Qt::NoModifier, "m", "mute/unmute", true},
        {"Ctrl+1 in teletext", Qt::Key_1, Qt::ControlModifier, "1", nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, QString::fromLatin1(c.text));
        const KeyBinding* binding = VideoKeyBinding(event, c.teletext);
        if (!c.english) {
            EXPECT_EQ(binding, nullptr) << binding->english;
            continue;
        }
        ASSERT_NE(binding, nullptr);
        EXPECT_STREQ(binding->english, c.english);
    }
}

TEST(PlayerView, ClickTogglesFullScreenWithOnlyTheVideo) {
    Window w(VideoPath::Software);
    w.Show();
    const QRect home = w.component->geometry();

    for (const bool byEscape : {false, true}) {
        SCOPED_TRACE(byEscape ? "leave by Esc" : "leave by click");
        QTest::mouseClick(w.component, Qt::LeftButton, {}, QPoint(360, 288));
        EXPECT_TRUE(w.component->IsVideoFullScreen());
        EXPECT_TRUE(w.top.windowState() & Qt::WindowFullScreen);
        EXPECT_EQ(w.top.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
        // The video covers the whole window, the controls included, however large it gets.
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.component->geometry() == w.top.rect(); }));
        EXPECT_FALSE(w.button->isVisibleTo(&w.top) &&
                     w.top.childAt(w.button->geometry().center()) == w.button);

        if (byEscape) {
            QTest::keyClick(&w.top, Qt::Key_Escape);
        } else {
            QTest::mouseClick(w.component, Qt::LeftButton, {}, QPoint(100, 100));
        }
        EXPECT_FALSE(w.component->IsVideoFullScreen());
        EXPECT_FALSE(w.top.windowState() & Qt::WindowFullScreen);
        EXPECT_EQ(w.top.minimumSize(), QSize(Window::kWidth, Window::kHeight));
        EXPECT_EQ(w.top.maximumSize(), QSize(Window::kWidth, Window::kHeight));
        EXPECT_EQ(w.component->geometry(), home);
        EXPECT_EQ(w.top.childAt(w.button->geometry().center()), w.button);
    }
}

TEST(PlayerView, TheTableOfKeysTurnsItsPagesAndClosesAsTheKeysSay) {
    // Nothing plays: the panel is the window's own drawing and shows over black just the same.
    Window w(VideoPath::Software);
    w.Show();
    w.component->setFocus();
    ASSERT_TRUE(w.component->PanelShown().isEmpty());

    // h shows the first page; every row of the table comes on some page, in order, and the
    // pages end with a pointer to the next; h after the last page closes.
    QTest::keyClick(w.component, Qt::Key_H);
    ASSERT_EQ(w.component->PanelShown(), "keys");
    QStringList seen;
    int pages = 0;
    while (!w.component->PanelShown().isEmpty() && pages < 10) {
        QStringList lines = w.component->PanelLines();
        ASSERT_FALSE(lines.isEmpty());
        if (lines.last().startsWith(QStringLiteral("…"))) {
            EXPECT_EQ(lines.last(), QStringLiteral("… (weiter mit h)"));
            lines.removeLast();
        }
        seen << lines;
        ++pages;
        QTest::keyClick(w.component, Qt::Key_H);
    }
    EXPECT_GT(pages, 1) << "the table is longer than one picture";
    EXPECT_TRUE(w.component->PanelShown().isEmpty());
    const QString joined = seen.join('\n');
    for (const KeyBinding& binding : KeyBindings()) {
        EXPECT_TRUE(joined.contains(QString::fromUtf8(binding.german))) << binding.german;
    }

    // F1 does what h does; Esc closes, in the window and, before it leaves, in full screen.
    QTest::keyClick(w.component, Qt::Key_F1);
    EXPECT_EQ(w.component->PanelShown(), "keys");
    QTest::keyClick(w.component, Qt::Key_Escape);
    EXPECT_TRUE(w.component->PanelShown().isEmpty());
    QTest::mouseClick(w.component, Qt::LeftButton, {}, QPoint(360, 288));
    ASSERT_TRUE(w.component->IsVideoFullScreen());
    QTest::keyClick(w.component, Qt::Key_H);
    EXPECT_EQ(w.component->PanelShown(), "keys");
    QTest::keyClick(&w.top, Qt::Key_Escape);
    EXPECT_TRUE(w.component->PanelShown().isEmpty());
    EXPECT_TRUE(w.component->IsVideoFullScreen());
    QTest::keyClick(&w.top, Qt::Key_Escape);
    EXPECT_FALSE(w.component->IsVideoFullScreen());
}

class PlayerClip : public testing::TestWithParam<const char*> {};

TEST_P(PlayerClip, OpensAndShowsAPicture) {
    const std::string dir = RecordingsDir();
    const std::string path = dir + "/" + GetParam();
    if (dir.empty() || !QDir(QString::fromStdString(dir)).exists()) {
        GTEST_SKIP() << "no folder of real recordings at '" << dir
                     << "' (set VANTIRO_RECORDINGS_DIR when configuring)";
    }
    if (!QFile::exists(QString::fromStdString(path))) {
        GTEST_SKIP() << path << " is missing";
    }
    Window w(VideoPath::Software);
    w.Show();
    DvbPlayer& player = w.component->Player();
    player.PlayFile(path);
    EXPECT_GT(player.Duration(), 0.0);
    EXPECT_EQ(player.PlayState(), 1);
    // None of the clips has a forced subtitle; the one with German sound plays it.
    MpvPlayer& mpv = w.component->Engine();
    EXPECT_EQ(mpv.PropertyText("current-tracks/sub/id"), "");
    if (std::string(GetParam()).find("deu") != std::string::npos) {
        EXPECT_EQ(mpv.PropertyText("current-tracks/audio/lang"), "deu");
    }
    if (std::string(GetParam()).find("audioonly") != std::string::npos) {
        EXPECT_TRUE(PumpUntil([&] { return player.Position() > 0.5; }, 5000));
        return;
    }
    EXPECT_GT(w.WaitForPicture(), 0.2);
}

INSTANTIATE_TEST_SUITE_P(Recordings, PlayerClip,
                         testing::Values("p11_mpeg2_mp2.trp", "bbc_news_mpeg2_dvbsub.trp",
                                         "abc_news_teletext.trp", "astra_canal_cnews_ac3.trp",
                                         "franceinfo_sd_h264.trp", "arte_deu_eac3.trp",
                                         "atsc_ac3_audioonly.trp"),
                         [](const auto& info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

} // namespace
