// The real program under a window manager (openbox) on the real broadcast clips, steered by the
// keys on the video as a viewer does: track switches while paused, full screen while paused, and
// full screen with the subtitles turned on just after the start, and the programme information
// on a recording that plays and on one of tables alone. What mpv shows (the time of the picture,
// the start of the subtitle) and the messages and panels on the picture are read from the
// program's trace. Skipped where the clips or openbox are missing.
#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <vector>

#include "program_on_display.h"

namespace {

constexpr int kSlowMs = 30000;

class RecordingKeys : public testing::Test {
  protected:
    void SetUp() override {
        if (!QFile::exists(Clip("arte_deu_eac3.trp")) ||
            !QFile::exists(Clip("bbc_news_mpeg2_dvbsub.trp"))) {
            GTEST_SKIP() << "no real recordings at '" VANTIRO_RECORDINGS
                            "' (set VANTIRO_RECORDINGS_DIR when configuring)";
        }
        // With a configuration of its own, none of the user's.
        ASSERT_TRUE(m_home.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", m_home.path());
        environment.insert("XDG_CONFIG_HOME", m_home.filePath(".config"));
        m_openbox.setProcessEnvironment(environment);
        m_openbox.start("openbox", {"--sm-disable"});
        if (!m_openbox.waitForStarted(5000)) {
            GTEST_SKIP() << "openbox is not installed";
        }
        ASSERT_TRUE(PollWithEvents(
            [] {
                QByteArray root;
                runTool("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}, 5000, &root);
                return root.contains("window id");
            },
            10000))
            << "openbox does not start";
    }
    void TearDown() override {
        if (m_openbox.state() != QProcess::NotRunning) {
            m_openbox.kill();
            m_openbox.waitForFinished(5000);
        }
    }

    static QString Clip(const char* name) {
        return QStringLiteral(VANTIRO_RECORDINGS "/") + QString::fromLatin1(name);
    }

    /// Starts the program on `clip`, tracing, and waits for its window.
    static void Launch(ProgramOnDisplay& program, const char* clip) {
        ProgramOnDisplay::Launch launch;
        launch.command = {VANTIRO_BINARY, Clip(clip)};
        launch.environment.insert("VANTIRO_TRACE", "1");
        ASSERT_TRUE(program.start(launch));
        ASSERT_TRUE(program.waitForWindow(20000)) << program.output().toStdString();
    }
    /// Starts the program on `clip` and waits for its first picture.
    void Start(ProgramOnDisplay& program, const char* clip) {
        ASSERT_NO_FATAL_FAILURE(Launch(program, clip));
        ASSERT_TRUE(PollWithEvents([&] { return !Traced(program, "time-pos").empty(); }, kSlowMs))
            << program.output().toStdString();
    }

    /// What the trace gave `name` so far, in order, each as it was written.
    static QStringList TracedTexts(ProgramOnDisplay& program, const QString& name) {
        QStringList texts;
        const QString prefix = "vantiro-trace " + name;
        for (const QString& line : program.output().split('\n')) {
            if (line.startsWith(prefix + " ") || line == prefix) {
                texts << line.mid(prefix.size()).trimmed();
            }
        }
        return texts;
    }
    /// The values the trace gave `name` so far, in order; for the picture's time, from the
    /// first picture on (mpv gives 0 before it).
    static std::vector<double> Traced(ProgramOnDisplay& program, const QString& name) {
        std::vector<double> values;
        for (const QString& text : TracedTexts(program, name)) {
            const double value = text.toDouble();
            if (value > 0.0 || name != "time-pos") {
                values.push_back(value);
            }
        }
        return values;
    }
    static double Last(ProgramOnDisplay& program, const QString& name) {
        const std::vector<double> values = Traced(program, name);
        return values.empty() ? NAN : values.back();
    }
    /// Waits until the picture's time is `seconds` or later.
    static bool Reaches(ProgramOnDisplay& program, double seconds) {
        return PollWithEvents([&] { return Last(program, "time-pos") >= seconds; }, kSlowMs);
    }
    /// Waits until the picture's time has stood still for half a second: paused.
    static bool StandsStill(ProgramOnDisplay& program) {
        std::size_t seen = 0;
        int still = 0;
        return PollWithEvents(
            [&] {
                const std::size_t now = Traced(program, "time-pos").size();
                still = now == seen ? still + 1 : 0;
                seen = now;
                return still >= 10;
            },
            kSlowMs);
    }
    /// Where the values went back by more than `back` or on by more than `ahead` at once.
    static QString Jumps(const std::vector<double>& values, double back, double ahead) {
        QString jumps;
        for (std::size_t i = 1; i < values.size(); ++i) {
            if (values[i] < values[i - 1] - back || values[i] > values[i - 1] + ahead) {
                jumps += QString("%1 -> %2\n").arg(values[i - 1]).arg(values[i]);
            }
        }
        return jumps;
    }
    /// Lets `ms` pass, reading the program's output meanwhile.
    static void Wait(int ms) {
        PollWithEvents([] { return false; }, ms);
    }
    /// The panels put over the picture so far, in order: their lines joined by " | ", empty
    /// where one was taken away.
    static QStringList Panels(ProgramOnDisplay& program) {
        return TracedTexts(program, QStringLiteral("panel"));
    }
    /// Waits until the trace has `count` panels or more.
    static bool PanelCount(ProgramOnDisplay& program, qsizetype count) {
        return PollWithEvents([&] { return Panels(program).size() >= count; }, kSlowMs);
    }
    /// A key to the main window, which keeps the keyboard focus on its video.
    static bool Key(ProgramOnDisplay& program, const char* name) {
        return program.key(name, program.windowId());
    }

    QTemporaryDir m_home;
    QProcess m_openbox;
};

// Paused, the four sound tracks round and two subtitles on, then on again: the picture goes on
// from where it stood, and each subtitle message is shown once.
TEST_F(RecordingKeys, TrackSwitchesWhilePausedLeaveThePictureWhereItWas) {
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        ProgramOnDisplay program;
        ASSERT_NO_FATAL_FAILURE(Start(program, "arte_deu_eac3.trp"));
        ASSERT_TRUE(Reaches(program, 1.0 + 0.7 * round));
        ASSERT_TRUE(Key(program, "space"));
        ASSERT_TRUE(StandsStill(program)) << "Space does not pause";
        const std::size_t held = Traced(program, "time-pos").size();
        ASSERT_TRUE(program.type("#aaajj", program.windowId()));
        ASSERT_TRUE(PollWithEvents(
            [&] { return program.output().contains("current-tracks/sub/lang fra"); }, kSlowMs));
        ASSERT_TRUE(Key(program, "space"));
        const double from = Last(program, "time-pos");
        ASSERT_TRUE(Reaches(program, from + 0.8)) << "does not play on";
        std::vector<double> times = Traced(program, "time-pos");
        times.erase(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(held) - 1);
        EXPECT_EQ(Jumps(times, 0.05, 0.3).toStdString(), "") << "paused at " << from;
        EXPECT_EQ(program.output().count("vantiro-trace message Untertitel"), 2)
            << program.output().toStdString();
        EXPECT_TRUE(program.closeAndWait(10000));
    }
}

// Full screen and back while paused, between two keyframes far apart and at the end: the picture
// stays where it is (mpv's own refresh of it seeked to the next keyframe, the end here).
TEST_F(RecordingKeys, FullScreenWhilePausedOrAtTheEndKeepsThePicture) {
    ProgramOnDisplay program;
    ASSERT_NO_FATAL_FAILURE(Start(program, "arte_deu_eac3.trp"));
    const auto fullScreenAndBack = [&](const char* when) {
        ASSERT_TRUE(StandsStill(program)) << when;
        const double shown = Last(program, "time-pos");
        for (int press = 0; press < 2; ++press) {
            ASSERT_TRUE(Key(program, "f"));
            Wait(1500);
            EXPECT_NEAR(Last(program, "time-pos"), shown, 0.03) << when;
        }
    };
    ASSERT_TRUE(Reaches(program, 3.9));
    ASSERT_TRUE(Key(program, "space"));
    fullScreenAndBack("paused");
    // Played on to the end, where the last picture stays.
    ASSERT_TRUE(Key(program, "space"));
    ASSERT_TRUE(Reaches(program, 4.9));
    fullScreenAndBack("at the end");
    EXPECT_TRUE(program.closeAndWait(10000));
}

// Full screen 0.6 s after the start, then the subtitles on: the roll-up captions come in their
// order, and the picture only goes on.
TEST_F(RecordingKeys, FullScreenThenSubtitlesShowsThemInTheirOrder) {
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        ProgramOnDisplay program;
        ASSERT_NO_FATAL_FAILURE(Start(program, "bbc_news_mpeg2_dvbsub.trp"));
        Wait(600);
        ASSERT_TRUE(Key(program, "f"));
        ASSERT_TRUE(Key(program, "v"));
        ASSERT_TRUE(Reaches(program, 3.7));
        const std::vector<double> starts = Traced(program, "sub-start");
        EXPECT_GE(starts.size(), 2u) << "no captions";
        EXPECT_EQ(Jumps(starts, 0.0, INFINITY).toStdString(), "");
        EXPECT_EQ(Jumps(Traced(program, "time-pos"), 0.05, 0.3).toStdString(), "");
        EXPECT_TRUE(program.closeAndWait(10000));
    }
}

// i shows the service and its running programme over the picture, and i again or Esc takes them
// away; the picture plays on meanwhile.
TEST_F(RecordingKeys, ProgrammeInformationNamesTheServiceAndItsProgramme) {
    if (!QFile::exists(Clip("canal_two_services_eit.trp"))) {
        GTEST_SKIP() << "no canal_two_services_eit.trp at '" VANTIRO_RECORDINGS "'";
    }
    ProgramOnDisplay program;
    ASSERT_NO_FATAL_FAILURE(Start(program, "canal_two_services_eit.trp"));
    for (const char* close : {"i", "Escape"}) {
        SCOPED_TRACE(close);
        const qsizetype before = Panels(program).size();
        ASSERT_TRUE(Key(program, "i"));
        ASSERT_TRUE(PanelCount(program, before + 1)) << program.output().toStdString();
        const QString shown = Panels(program).back();
        EXPECT_TRUE(shown.startsWith("CNEWS | 12:00–14:00  LA NEWSROOM | ")) << shown.toStdString();
        EXPECT_TRUE(shown.contains(" | Danach ab 14:00: LA NEWSROOM | ")) << shown.toStdString();
        ASSERT_TRUE(Key(program, close));
        ASSERT_TRUE(PanelCount(program, before + 2));
        EXPECT_EQ(Panels(program).back(), "");
    }
    const double at = Last(program, "time-pos");
    EXPECT_TRUE(Reaches(program, at + 0.3)) << "the picture does not play on";
    // On the other service, its own programme.
    ASSERT_TRUE(Key(program, "s"));
    ASSERT_TRUE(PollWithEvents(
        [&] { return program.output().contains("vantiro-trace message Sender: CANAL+ DECALE"); },
        kSlowMs));
    const qsizetype before = Panels(program).size();
    ASSERT_TRUE(Key(program, "i"));
    ASSERT_TRUE(PanelCount(program, before + 1));
    const QString shown = Panels(program).back();
    EXPECT_TRUE(shown.startsWith("CANAL+ DECALE | ")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("  LE GROS JOURNAL | ")) << shown.toStdString();
    EXPECT_TRUE(program.closeAndWait(10000));
}

// A recording of the broadcast's tables alone: nothing plays and the message says so, but the
// tables' programme information is on the picture at once, drawn there; Esc takes it away and
// shows the message, i brings it back, and the window closes as ever.
TEST_F(RecordingKeys, RecordingOfTablesAloneShowsWhatTheTablesTell) {
    if (!QFile::exists(Clip("tnt_si_eit_only.trp"))) {
        GTEST_SKIP() << "no tnt_si_eit_only.trp at '" VANTIRO_RECORDINGS "'";
    }
    ProgramOnDisplay program;
    ASSERT_NO_FATAL_FAILURE(Launch(program, "tnt_si_eit_only.trp"));
    ASSERT_TRUE(PanelCount(program, 1)) << program.output().toStdString();
    EXPECT_TRUE(program.output().contains(
        "vantiro-trace message Kein Bild und kein Ton, die sich abspielen lassen\n"));
    const QString shown = Panels(program).front();
    for (const char* part :
         {"Nur Programminformation, kein Bild und kein Ton | ",
          "Gesendet am 22.01.2019 von 13:51:09 bis ", " | M6 | 13:30–13:55  Scènes de ménages | ",
          " | W9 | 13:35–14:25  NCIS | Danach ab 14:25: NCIS | ",
          " | Arte | 13:37–15:37  Conte d'été | ", " | France 5 | ", " | 6ter | "}) {
        EXPECT_TRUE(shown.contains(QString::fromUtf8(part))) << part << "\n" << shown.toStdString();
    }
    // White text in the upper part of the black picture while the panel is there; the message
    // alone lies in its middle, and shows once the panel is gone.
    const auto white = [&](int top, int bottom) {
        const QImage shot = program.screenshot();
        int count = 0;
        for (int y = top; y < bottom; y += 2) {
            for (int x = 20; x < 700; x += 2) {
                count += shot.pixelColor(x, y).lightness() > 200 ? 1 : 0;
            }
        }
        return count;
    };
    const auto above = [&] { return white(40, 240); };
    const auto middle = [&] { return white(270, 310); };
    EXPECT_TRUE(PollWithEvents([&] { return above() > 200; }, 5000)) << above();
    ASSERT_TRUE(Key(program, "Escape"));
    ASSERT_TRUE(PanelCount(program, 2));
    EXPECT_EQ(Panels(program).back(), "");
    EXPECT_TRUE(PollWithEvents([&] { return above() == 0 && middle() > 100; }, 5000))
        << above() << " " << middle();
    ASSERT_TRUE(Key(program, "i"));
    ASSERT_TRUE(PanelCount(program, 3));
    EXPECT_EQ(Panels(program).back(), shown);
    EXPECT_TRUE(program.closeAndWait(10000));
    EXPECT_TRUE(program.exitedNormally());
}

} // namespace
