// The real program on an X display of its own: started with a recording it plays it, shows the
// name and length, Pause and Stop colour and disable the buttons, Space pauses and resumes in the
// window and in full screen, a click on the slider's thumb leaves the position counting, Stop
// leaves the video black, Space plays again after Stop and at the end (reached with the End key
// on the slider), and closing the window ends it. Everything is read from the screen;
// the screenshots stay in $VANTIRO_SHOTS for a look. Run once for each video path
// ($VANTIRO_VIDEO_PATH, which the program reads too).

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include "fakes.h"
#include "player_window.h"
#include "position_slider.h"
#include "screen_points.h"
#include "x_client.h"

namespace {

// How long closing may take: an instrumented program checks its whole heap for leaks at exit.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kCloseMs = 30000;
#else
constexpr int kCloseMs = 2000;
#endif

bool isDark(const QColor& c) {
    return c.red() < 60 && c.green() < 60 && c.blue() < 60;
}

QString env(const char* name) {
    return qEnvironmentVariable(name);
}

/// Whether the picture in `area` of `shot` is mostly lit: some of it moves, so more than a still
/// frame's worth of it counts.
bool showsPicture(const QImage& shot, const QRect& area) {
    int lit = 0;
    int all = 0;
    for (int y = area.top(); y <= area.bottom(); y += 4) {
        for (int x = area.left(); x <= area.right(); x += 4) {
            lit += isDark(shot.pixelColor(x, y)) ? 0 : 1;
            ++all;
        }
    }
    return lit > all / 3;
}

/// Whether the bottom row shows: Play green, Open in the button face or any colour but the
/// picture's black bars.
bool showsButtons(const QImage& shot) {
    return shot.pixelColor(screen::kPlayCorner) == QColor(0, 255, 0) &&
           !isDark(shot.pixelColor(screen::kOpenCorner));
}

bool allDark(const QImage& shot, const QRect& area) {
    for (int y = area.top(); y <= area.bottom(); y += 4) {
        for (int x = area.left(); x <= area.right(); x += 4) {
            if (!isDark(shot.pixelColor(x, y))) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

class WindowEndToEndTest : public QObject {
    Q_OBJECT

    QProcess m_app;
    XClient m_x;
    XClient::Window m_window;
    QString m_recording;
    QColor m_face;
    int m_shots = 0;
    // This program's own window, never shown: what its displays and slider look like.
    FakePlayer m_referencePlayer;
    std::unique_ptr<PlayerWindow> m_reference;

    /// The window as it is on the screen now (full screen changes it).
    bool refreshWindow() {
        const XClient::Window now = m_x.findWindow(m_app.processId());
        if (now.id == 0) {
            return false;
        }
        m_window = now;
        return true;
    }

    void key(const char* name) {
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                                   {"windowfocus", "--sync", QString::number(m_window.id)}),
                 0);
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {"key", name}), 0);
    }

    /// The second LabAktPos shows in `shot`, read by comparing it with this program's own
    /// rendering of each second of the recording; -1 when none matches.
    int shownSeconds(const QImage& shot) {
        for (int second = 0; second <= 60; ++second) {
            QRect where;
            const QImage expected = displayShowing(
                "LabAktPos", QString::fromStdString(Form1::ZeitErmitteln(second)), &where);
            if (differingPixels(shot.copy(where), expected) <= 3) {
                return second;
            }
        }
        return -1;
    }

    /// Waits until LabAktPos shows at least `second`, for at most `ms`; what it shows then.
    int waitForSeconds(int second, int ms = 10000) {
        QElapsedTimer clock;
        clock.start();
        int shown = -1;
        do {
            shown = shownSeconds(screenshot("position"));
            if (shown >= second) {
                break;
            }
            QTest::qWait(200);
        } while (clock.elapsed() < ms);
        return shown;
    }

    /// The client area as it is on the screen now; saved as the next numbered screenshot.
    QImage screenshot(const char* what) {
        const QImage shot = QGuiApplication::primaryScreen()
                                ->grabWindow(0, m_window.geometry.x(), m_window.geometry.y(),
                                             m_window.geometry.width(), m_window.geometry.height())
                                .toImage()
                                .convertToFormat(QImage::Format_RGB32);
        const QString dir = env("VANTIRO_SHOTS");
        if (!dir.isEmpty()) {
            shot.save(QStringLiteral("%1/e2e_%2_%3.png").arg(dir).arg(++m_shots).arg(what));
        }
        return shot;
    }

    /// Waits until `check` holds for a fresh screenshot, for at most `ms`.
    bool screenShows(const char* what, const std::function<bool(const QImage&)>& check,
                     int ms = 8000) {
        QElapsedTimer clock;
        clock.start();
        do {
            if (check(screenshot(what))) {
                return true;
            }
            QTest::qWait(100);
        } while (clock.elapsed() < ms);
        return false;
    }

    void click(QPoint inClient) {
        const QPoint at = m_window.geometry.topLeft() + inClient;
        // "mousemove --sync" waits for ever when the pointer is there already.
        QCOMPARE(
            QProcess::execute(QStringLiteral("xdotool"), {"mousemove", QString::number(at.x() + 1),
                                                          QString::number(at.y() + 1)}),
            0);
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                                   {"mousemove", "--sync", QString::number(at.x()),
                                    QString::number(at.y()), "click", "1"}),
                 0);
    }

    /// Clicks the slider's thumb where it stands for the second LabAktPos shows (of the minute's
    /// recording); that second, or -1 when none is shown and nothing was clicked.
    int clickTheThumb() {
        const int at = shownSeconds(screenshot("before thumb"));
        if (at < 0) {
            return at;
        }
        auto* slider = m_reference->findChild<PositionSlider*>(QStringLiteral("Slider1"));
        slider->SetMax(60);
        slider->SetValue(at);
        click(slider->mapTo(m_reference.get(), slider->ThumbRect().center()));
        return at;
    }

    /// The label `name` as this program's own window draws `text`, for comparing with the
    /// screen; `where` is its place in the client area.
    QImage displayShowing(const char* name, const QString& text, QRect* where) {
        auto* label = m_reference->findChild<QLabel*>(QString::fromUtf8(name));
        label->setText(text);
        *where = QRect(label->mapTo(m_reference.get(), QPoint(0, 0)), label->size());
        return label->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    QImage lengthDisplayShowing(const QString& text, QRect* where) {
        return displayShowing("LabGesamtlänge", text, where);
    }

    static int differingPixels(const QImage& a, const QImage& b) {
        int differing = 0;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                const QColor p = a.pixelColor(x, y);
                const QColor q = b.pixelColor(x, y);
                differing += qAbs(p.red() - q.red()) + qAbs(p.green() - q.green()) +
                                         qAbs(p.blue() - q.blue()) >
                                     60
                                 ? 1
                                 : 0;
            }
        }
        return differing;
    }

  private slots:
    void initTestCase() {
        QVERIFY2(m_x.isOpen(), "no X display");
        m_reference = std::make_unique<PlayerWindow>(new QWidget, m_referencePlayer);
        const QString binary = env("VANTIRO_BINARY");
        QVERIFY2(QFileInfo(binary).isExecutable(), qPrintable(binary));
        const QString fixtures = env("VANTIRO_FIXTURES");
        QVERIFY2(QFileInfo::exists(fixtures + "/mpeg2_60s.trp"), qPrintable(fixtures));
        m_recording = QDir(fixtures).absoluteFilePath(QStringLiteral("mpeg2_60s.trp"));

        // Named relative to the working directory, as from a shell.
        m_app.setWorkingDirectory(fixtures);
        m_app.setProcessChannelMode(QProcess::MergedChannels);
        if (!env("VANTIRO_SHOTS").isEmpty()) {
            m_app.setStandardOutputFile(env("VANTIRO_SHOTS") + "/vantiro.log");
        }
        m_app.start(binary, {QStringLiteral("mpeg2_60s.trp")});
        QVERIFY(m_app.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT((m_window = m_x.findWindow(m_app.processId())).id != 0, 10000);
    }

    void opensCentredAtItsFixedSize() {
        QCOMPARE(m_window.geometry.size(), QSize(720, 609));
        const QPoint centre = QGuiApplication::primaryScreen()->geometry().center();
        QVERIFY((m_window.geometry.center() - centre).manhattanLength() <= 2);
    }

    void playsTheRecordingNamedOnTheCommandLine() {
        QTRY_COMPARE_WITH_TIMEOUT(m_x.title(m_window.id), "Vantiro - " + m_recording, 5000);
        QTest::qWait(2000);
        // Some of the picture moves, so more than a still frame's worth of it counts.
        const bool video = screenShows(
            "playing", [](const QImage& shot) { return showsPicture(shot, screen::kVideoArea); });
        QVERIFY2(video, "the video area stays black");

        // The window is shown before start-up plays the recording, and Play turns green once
        // the load has answered: a slow (instrumented) build may show pictures first.
        const bool green = screenShows("started", [](const QImage& shot) {
            return shot.pixelColor(screen::kPlayCorner) == QColor(0, 255, 0);
        });
        QVERIFY2(green, "Play does not turn green");
        const QImage shot = screenshot("started");
        m_face = shot.pixelColor(screen::kOpenCorner);
        QCOMPARE(shot.pixelColor(screen::kPauseCorner), m_face);

        QRect where;
        const QImage expected = lengthDisplayShowing(QStringLiteral("00:01:00"), &where);
        const QImage shown = shot.copy(where);
        QRect unused;
        // The comparison tells texts apart: a second less looks different.
        QVERIFY(differingPixels(lengthDisplayShowing(QStringLiteral("00:00:59"), &unused),
                                expected) > 10);
        if (differingPixels(shown, expected) > 3) {
            shown.save(env("VANTIRO_SHOTS") + "/e2e_length_shown.png");
            expected.save(env("VANTIRO_SHOTS") + "/e2e_length_expected.png");
            QFAIL("LabGesamtlänge does not show 00:01:00 (see e2e_length_*.png)");
        }
    }

    void pauseColoursAndDisablesThenRestores() {
        click(screen::kPauseMiddle);
        QVERIFY2(screenShows("paused",
                             [](const QImage& shot) {
                                 return shot.pixelColor(screen::kPauseCorner) ==
                                        QColor(255, 255, 0);
                             }),
                 "ComPause does not turn yellow");
        const QImage paused = screenshot("paused");
        QCOMPARE(paused.pixelColor(screen::kPlayCorner), QColor(0, 255, 0));
        QVERIFY2(!isDark(paused.pixelColor(screen::kPlaySymbol)), "ComPlay looks enabled");
        QVERIFY2(!isDark(paused.pixelColor(screen::kStopSymbol)), "ComStop looks enabled");
        // A disabled Stop takes no click.
        click(screen::kStopMiddle);
        QTest::qWait(300);
        QCOMPARE(screenshot("stop ignored").pixelColor(screen::kPlayCorner), QColor(0, 255, 0));

        click(screen::kPauseMiddle);
        QVERIFY2(screenShows("resumed",
                             [this](const QImage& shot) {
                                 return shot.pixelColor(screen::kPauseCorner) == m_face &&
                                        isDark(shot.pixelColor(screen::kPlaySymbol)) &&
                                        isDark(shot.pixelColor(screen::kStopSymbol));
                             }),
                 "the second click on Pause does not restore the buttons");
    }

    void videoPathIsTheOneAskedFor() {
        // Mesa's driver is loaded for an OpenGL view only: what the system reports, not what the
        // program was asked.
        QFile maps(QStringLiteral("/proc/%1/maps").arg(m_app.processId()));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const bool gl = maps.readAll().contains("_dri.so");
        QCOMPARE(gl, env("VANTIRO_VIDEO_PATH") == QLatin1String("opengl"));
    }

    // Space never restarts the recording: it pauses (the position stands still) and resumes
    // where it was, through the Pause button's handler.
    void spacePausesAndResumesWithoutRestarting() {
        const int before = waitForSeconds(5);
        QVERIFY2(before >= 5, qPrintable(QString::number(before)));
        key("space");
        QVERIFY2(screenShows("space paused",
                             [](const QImage& shot) {
                                 return shot.pixelColor(screen::kPauseCorner) ==
                                            QColor(255, 255, 0) &&
                                        !isDark(shot.pixelColor(screen::kPlaySymbol));
                             }),
                 "Space does not pause");
        // The display follows the player once a second, so it may still move once.
        QTest::qWait(1200);
        const int paused = shownSeconds(screenshot("space paused"));
        QTest::qWait(2200);
        QCOMPARE(shownSeconds(screenshot("still paused")), paused);
        QVERIFY2(paused >= before, qPrintable(QString("%1 after %2").arg(paused).arg(before)));

        key("space");
        QVERIFY2(screenShows("space resumed",
                             [this](const QImage& shot) {
                                 return shot.pixelColor(screen::kPauseCorner) == m_face &&
                                        isDark(shot.pixelColor(screen::kPlaySymbol));
                             }),
                 "Space does not resume");
        const int resumed = waitForSeconds(paused + 2);
        QVERIFY2(resumed >= paused + 2,
                 qPrintable(QString("%1 after pausing at %2").arg(resumed).arg(paused)));
    }

    // A click on the slider's thumb changes nothing, and the position display goes on counting.
    void aClickOnTheThumbLeavesThePositionCounting() {
        const int at = clickTheThumb();
        QVERIFY(at >= 0);
        const int later = waitForSeconds(at + 3, 15000);
        QVERIFY2(later >= at + 3, qPrintable(QString("%1 after %2").arg(later).arg(at)));
    }

    // A click on the video shows it alone, over the whole window (without a window manager the
    // window keeps its size; the full-screen test under openbox checks the screen's size and
    // the window's place); Space pauses there too, the picture standing still; another click
    // brings the window back as it was.
    void fullScreenAndBack() {
        const QRect before = m_window.geometry;
        const QRect whole(QPoint(0, 0), before.size());
        click(screen::kVideoArea.center());
        QVERIFY2(screenShows("full screen",
                             [&](const QImage& shot) {
                                 return !showsButtons(shot) && showsPicture(shot, whole);
                             }),
                 "the video does not cover the window");

        key("space");
        // Paused, the picture comes to rest: two shots 1.5 s apart are the same. A frame or two
        // may still be on their way when the key arrives, so look again until it stands still.
        QImage still;
        bool rests = false;
        QElapsedTimer clock;
        clock.start();
        while (!rests && clock.elapsed() < 20000) {
            still = screenshot("full screen paused");
            QTest::qWait(1500);
            rests = differingPixels(screenshot("full screen still paused"), still) == 0;
        }
        QVERIFY2(rests, "the picture goes on moving after Space");
        key("space");
        // Playing again shows a new picture soon; a software GL under a sanitizer build takes
        // its time to draw the whole screen.
        QVERIFY2(screenShows(
                     "full screen resumed",
                     [&](const QImage& shot) { return differingPixels(shot, still) > 100; }, 20000),
                 "the picture stands still after the second Space");

        click(screen::kVideoArea.center());
        QVERIFY2(screenShows("back",
                             [this](const QImage& shot) {
                                 return showsPicture(shot, screen::kVideoArea) &&
                                        showsButtons(shot) &&
                                        shot.pixelColor(screen::kPauseCorner) == m_face;
                             }),
                 "the window does not come back playing");
        QVERIFY(refreshWindow());
        QCOMPARE(m_window.geometry, before);
    }

    void stopReturnsPlayToTheButtonColour() {
        click(screen::kStopMiddle);
        QVERIFY2(screenShows("stopped",
                             [this](const QImage& shot) {
                                 return shot.pixelColor(screen::kPlayCorner) == m_face &&
                                        allDark(shot, screen::kVideoArea);
                             }),
                 "ComPlay stays green, or the video area does not turn black");
    }

    // Stopped, Space plays the recording again.
    void spaceAfterStopPlaysAgain() {
        key("space");
        QVERIFY2(screenShows("space after stop",
                             [this](const QImage& shot) {
                                 return shot.pixelColor(screen::kPlayCorner) == QColor(0, 255, 0) &&
                                        shot.pixelColor(screen::kPauseCorner) == m_face &&
                                        showsPicture(shot, screen::kVideoArea);
                             }),
                 "Space after Stop does not play");
        const int at = waitForSeconds(2);
        QVERIFY2(at >= 2 && at < 30, qPrintable(QString::number(at)));
    }

    // End on the slider sends the player to the end at once, and there Space plays the recording
    // again from its start.
    void endOnTheSliderThenSpacePlaysFromTheStart() {
        // A click on the thumb gives the slider the focus and moves nothing.
        QVERIFY(clickTheThumb() >= 0);
        key("End");
        const int end = waitForSeconds(60, 8000);
        QCOMPARE(end, 60);

        key("space");
        QVERIFY2(screenShows("space at the end",
                             [this](const QImage& shot) {
                                 const int shown = shownSeconds(shot);
                                 return shown >= 0 && shown < 10 &&
                                        shot.pixelColor(screen::kPlayCorner) == QColor(0, 255, 0) &&
                                        shot.pixelColor(screen::kPauseCorner) == m_face;
                             }),
                 "Space at the end does not play the recording from its start");
        const int later = waitForSeconds(3);
        QVERIFY2(later >= 3 && later < 30, qPrintable(QString::number(later)));
    }

    void closingTheWindowEndsTheProgram() {
        QElapsedTimer clock;
        clock.start();
        m_x.requestClose(m_window.id);
        QVERIFY2(m_app.waitForFinished(kCloseMs), "still running after closing");
        qInfo("ended %lld ms after closing", static_cast<long long>(clock.elapsed()));
        QCOMPARE(m_app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_app.exitCode(), 0);
    }

    void cleanupTestCase() {
        if (m_app.state() != QProcess::NotRunning) {
            m_app.kill();
            m_app.waitForFinished(5000);
        }
    }
};

QTEST_MAIN(WindowEndToEndTest)
#include "window_e2e_test.moc"
