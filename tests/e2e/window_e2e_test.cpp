// The real program on an X display of its own: started with a recording it plays it, shows the
// name and length, Pause and Stop colour and disable the buttons, and closing the window ends it.
// Everything is read from the screen; the screenshots stay in $VANTIRO_SHOTS for a look.

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include "fakes.h"
#include "player_window.h"
#include "screen_points.h"
#include "x_client.h"

namespace {

bool isDark(const QColor& c) {
    return c.red() < 60 && c.green() < 60 && c.blue() < 60;
}

QString env(const char* name) {
    return qEnvironmentVariable(name);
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
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                                   {"mousemove", "--sync", QString::number(at.x()),
                                    QString::number(at.y()), "click", "1"}),
                 0);
    }

    /// LabGesamtlänge as this program's own window draws `text`, for comparing with the screen.
    static QImage lengthDisplayShowing(const QString& text, QRect* where) {
        FakePlayer player;
        PlayerWindow reference(new QWidget, player);
        auto* label = reference.findChild<QLabel*>(QStringLiteral("LabGesamtlänge"));
        label->setText(text);
        *where = QRect(label->mapTo(&reference, QPoint(0, 0)), label->size());
        return label->grab().toImage().convertToFormat(QImage::Format_RGB32);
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
        const bool video = screenShows("playing", [](const QImage& shot) {
            int lit = 0;
            for (int y = screen::kVideoArea.top(); y <= screen::kVideoArea.bottom(); y += 4) {
                for (int x = screen::kVideoArea.left(); x <= screen::kVideoArea.right(); x += 4) {
                    lit += isDark(shot.pixelColor(x, y)) ? 0 : 1;
                }
            }
            return lit > (screen::kVideoArea.width() / 4) * (screen::kVideoArea.height() / 4) / 3;
        });
        QVERIFY2(video, "the video area stays black");

        const QImage shot = screenshot("started");
        m_face = shot.pixelColor(screen::kOpenCorner);
        QCOMPARE(shot.pixelColor(screen::kPlayCorner), QColor(0, 255, 0));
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

    void stopReturnsPlayToTheButtonColour() {
        click(screen::kStopMiddle);
        QVERIFY2(screenShows("stopped",
                             [this](const QImage& shot) {
                                 return shot.pixelColor(screen::kPlayCorner) == m_face;
                             }),
                 "ComPlay stays green");
    }

    void closingTheWindowEndsTheProgram() {
        QElapsedTimer clock;
        clock.start();
        m_x.requestClose(m_window.id);
        QVERIFY2(m_app.waitForFinished(2000), "still running 2 s after closing");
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
