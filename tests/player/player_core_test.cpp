// The player against real libmpv, without video or audio output, on recordings made at test time.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include <mpv/client.h>

#include "lavf_keyframes.h"
#include "mpv_core.h"
#include "mpv_options.h"
#include "mpv_player.h"
#include "mpv_tracks.h"
#include "si_writer.h"
#include "test_support.h"
#include "ts_source.h"

namespace {

constexpr double kMpeg2Length = 60.0;

// Gives each test a player of its own, without picture or sound output. Positions change only as
// playback runs, so the helpers wait for a condition with a time limit, and the tests assert on
// what they return.
class PlayerCore : public testing::Test {
  protected:
    /// Plays `name` from the fixtures and returns how long PlayFile took, in milliseconds.
    qint64 Play(const std::string& name) { return PlayPath(Fixture(name)); }
    // PlayFile waits for the load, so the time measured is the length of that wait; the tests of
    // failed loads hold it against kLoadTimeoutMs.
    qint64 PlayPath(const std::string& path) {
        QElapsedTimer timer;
        timer.start();
        player.PlayFile(path);
        return timer.elapsed();
    }
    /// Lets playback run until its position is at least `seconds`.
    bool PlayUntil(double seconds, int ms = 5000) {
        return PumpUntil([&] { return player.Position() >= seconds; }, ms);
    }
    /// Position once a pause or seek has settled: mpv reports the seek done and the position
    /// has stopped moving.
    double SettledPosition() {
        // The seek has to be over first: a position that stands still before the seek takes effect
        // would otherwise pass for the settled one. Neither wait is checked, so after a timeout
        // the position is returned as it is.
        PumpUntil([&] { return player.PropertyText("seeking") != "yes"; }, 3000);
        // No real position is negative, so the first reading cannot count as still; at least two
        // readings are needed.
        double last = -1.0;
        PumpUntil(
            [&] {
                const double now = player.Position();
                const bool still = std::abs(now - last) < 1e-6;
                last = now;
                // Pumping inside the condition puts at least 150 ms of playback between two
                // readings. Without it they could come so close together that a moving position
                // looks still.
                Pump(150);
                return still;
            },
            3000);
        return player.Position();
    }

    MpvPlayer player{MpvPlayer::Output::None};
};

struct Length {
    const char* file;
    double seconds;
    // GoogleTest finds this by argument lookup and prints the file and length in place of the
    // struct's raw bytes.
    friend void PrintTo(const Length& l, std::ostream* os) { *os << l.file << " " << l.seconds; }
};

class PlayerDuration : public PlayerCore, public testing::WithParamInterface<Length> {};

TEST_P(PlayerDuration, IsTheRecordingsLengthRightAfterPlayFile) {
    Play(GetParam().file);
    // Nothing is pumped between PlayFile and this line: the duration has to be known when PlayFile
    // returns.
    EXPECT_NEAR(player.Duration(), GetParam().seconds, 0.1);
    EXPECT_EQ(player.PlayState(), 1);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PlayerDuration,
                         testing::Values(Length{"mpeg2_60s.trp", kMpeg2Length},
                                         Length{"ac3_two_tracks.trp", 10.0},
                                         Length{"h264_10s.trp", 10.0}),
                         [](const auto& info) {
                             std::string name = info.param.file;
                             // Test names may hold letters, digits and underscores, so the text
                             // from the dot on is cut: "mpeg2_60s.trp" becomes "mpeg2_60s".
                             return name.substr(0, name.find('.'));
                         });

TEST_F(PlayerCore, PositionAdvancesAboutOneSecondPerSecond) {
    Play("mpeg2_60s.trp");
    // Waiting for the first movement keeps the start of playback out of the measured rate.
    ASSERT_TRUE(PlayUntil(0.2));
    const double start = player.Position();
    QElapsedTimer wall;
    wall.start();
    Pump(2000);
    // Divided by the time measured, as Pump may take longer than asked: 2.0 s played in 2.1 s is a
    // rate of 0.95, well within the tolerance.
    const double rate = (player.Position() - start) / (wall.elapsed() / 1000.0);
    EXPECT_NEAR(rate, 1.0, 0.25);
}

TEST_F(PlayerCore, PauseTogglesAndKeepsTheRecordingLoaded) {
    Play("mpeg2_60s.trp");
    ASSERT_TRUE(PlayUntil(0.5));
    player.Pause();
    // Taken after the position has settled, since it may still move a little after the pause is
    // asked for.
    const double held = SettledPosition();
    Pump(800);
    EXPECT_NEAR(player.Position(), held, 0.05);
    // The play state tells that a recording is loaded, not that it is moving: it stays 1 during a
    // pause.
    EXPECT_EQ(player.PlayState(), 1);

    player.Pause();
    EXPECT_TRUE(PlayUntil(held + 0.5));
    EXPECT_EQ(player.PlayState(), 1);
}

TEST_F(PlayerCore, PositionWriteLandsWithinHalfASecondAndKeepsAPause) {
    for (const char* file : {"mpeg2_60s.trp", "h264_10s.trp"}) {
        SCOPED_TRACE(file);
        Play(file);
        ASSERT_TRUE(PlayUntil(0.2));
        player.Pause();
        SettledPosition();
        const double length = player.Duration();
        // For 60 s these are about 18, 1, 58, 0 and 30, for 10 s about 3, 1, 8, 0 and 5, so the
        // seeks go both ways and touch the start. The last one lands in the middle, which leaves
        // room to play on after the pause.
        for (const double target : {length * 0.3, 1.0, length - 2.0, 0.0, std::floor(length / 2)}) {
            SCOPED_TRACE(target);
            player.Position(target);
            EXPECT_NEAR(SettledPosition(), target, 0.5);
        }
        EXPECT_EQ(player.PlayState(), 1);
        // Still paused after the seeks; playing on from the last one after a toggle.
        const double last = player.Position();
        Pump(500);
        EXPECT_NEAR(player.Position(), last, 0.05);
        player.Pause();
        EXPECT_TRUE(PlayUntil(last + 0.4));
    }
}

TEST_F(PlayerCore, PositionWritesOutsideTheRecordingAreClamped) {
    Play("h264_10s.trp");
    ASSERT_TRUE(PlayUntil(0.2));
    player.Pause();
    player.Position(-30.0);
    EXPECT_NEAR(SettledPosition(), 0.0, 0.5);
    // Far beyond the end, so it lands on the duration; the write of -30 before it lands on 0.
    player.Position(1e9);
    EXPECT_NEAR(SettledPosition(), player.Duration(), 0.5);
    // The position is at the end from the write before, and a NaN must not move it from there. NaN
    // compares false with everything, so a plain range check does not catch it.
    player.Position(std::nan(""));
    EXPECT_NEAR(SettledPosition(), player.Duration(), 0.5);
    EXPECT_EQ(player.PlayState(), 1);
}

TEST_F(PlayerCore, EndOfRecordingKeepsTheLastPositionAndPlaysOnAfterASeekBack) {
    Play("h264_10s.trp");
    ASSERT_TRUE(PlayUntil(0.2));
    player.Position(player.Duration() - 1.0);
    // 2.5 s for the one second that is left: playback has run into the end before the position is
    // read.
    Pump(2500);
    const double end = player.Position();
    EXPECT_NEAR(end, player.Duration(), 0.2);
    Pump(500);
    // Compared exactly, unlike in a pause: at the end the position must not move at all, and the
    // recording still counts as loaded.
    EXPECT_DOUBLE_EQ(player.Position(), end);
    EXPECT_EQ(player.PlayState(), 1);

    player.Position(3.0);
    EXPECT_TRUE(PlayUntil(3.5));
    // The upper bound shows that playback went on from 3 s. The old end position near 10 s would
    // meet the wait for 3.5 s at once.
    EXPECT_LT(player.Position(), 5.0);
}

TEST_F(PlayerCore, StopUnloadsAndIsHarmlessWithNothingLoaded) {
    // With nothing loaded every member is harmless and reports nothing.
    player.Stop();
    player.Pause();
    player.Position(12.0);
    EXPECT_NE(player.PlayState(), 1);
    EXPECT_EQ(player.Position(), 0.0);
    EXPECT_EQ(player.Duration(), 0.0);

    Play("mpeg2_60s.trp");
    // Well away from zero, so that a position left over from this recording would show after Stop.
    player.Position(20.0);
    ASSERT_TRUE(PlayUntil(20.0));
    player.Stop();
    EXPECT_NE(player.PlayState(), 1);
    EXPECT_EQ(player.Duration(), 0.0);
    // mpv's time-pos would still answer with the old file's position here.
    Pump(300);
    EXPECT_EQ(player.Position(), 0.0);
    player.Stop();
    EXPECT_NE(player.PlayState(), 1);
}

TEST_F(PlayerCore, NextRecordingStartsUnpausedAndFromItsStart) {
    Play("mpeg2_60s.trp");
    player.Position(30.0);
    ASSERT_TRUE(PlayUntil(30.0));
    // Leaves two things behind that the next recording must not take over: a position of 30 s,
    // beyond that recording's whole length, and the pause.
    player.Pause();
    SettledPosition();

    Play("h264_10s.trp");
    EXPECT_NEAR(player.Duration(), 10.0, 0.1);
    EXPECT_LT(player.Position(), 1.0);
    EXPECT_EQ(player.PropertyText("pause"), "no");
    EXPECT_TRUE(PlayUntil(0.5));
    // The wait for 0.5 s would also pass after a jump far ahead; this bound rules that out.
    EXPECT_LT(player.Position(), 3.0);
}

TEST_F(PlayerCore, GermanSoundIsPreferred) {
    Play("ac3_two_tracks.trp");
    EXPECT_EQ(player.PropertyText("current-tracks/audio/lang"), "deu");
    // No subtitle is selected, so the property has no track to give an id for and reads as empty.
    EXPECT_EQ(player.PropertyText("current-tracks/sub/id"), "");
}

TEST_F(PlayerCore, DeinterlacesInterlacedVideoOnly) {
    // Interlaced to progressive to interlaced: each file decides afresh. Deinterlaced, each of
    // the 25 frames' two fields is a picture of its own: 50 pictures a second.
    for (const auto& [file, rate] :
         {std::pair{"mpeg2_60s.trp", 50.0}, std::pair{"h264_10s.trp", 25.0},
          std::pair{"ac3_two_tracks.trp", 50.0}}) {
        SCOPED_TRACE(file);
        Play(file);
        // The rate is estimated from the pictures that leave the filters, so some have to be
        // played before it means anything.
        ASSERT_TRUE(PlayUntil(1.5));
        EXPECT_NEAR(std::atof(player.PropertyText("estimated-vf-fps").c_str()), rate, 2.0);
    }
}

TEST_F(PlayerCore, SdAndHdDecodeOnTwoThreadsAndOtherCodecsOnMpvsOwnCount) {
    // Each file decides afresh, also one that replaces another still playing.
    const std::string own = player.PropertyText("vd-lavc-threads");
    // The order changes the count at every step, from two to mpv's own and back, so a value kept
    // from the file before would be noticed.
    for (const auto& [file, threads] :
         {std::pair{"mpeg2_60s.trp", "2"}, std::pair{"hevc_small.trp", own.c_str()},
          std::pair{"h264_10s.trp", "2"}, std::pair{"hevc_small.trp", own.c_str()}}) {
        SCOPED_TRACE(file);
        Play(file);
        // A recording that failed to load could leave the old thread count in place and pass by
        // chance.
        ASSERT_GT(player.Duration(), 0.0);
        EXPECT_EQ(player.PropertyText("vd-lavc-threads"), threads);
    }
    // If mpv's own count were 2, the comparisons above could not tell the two cases apart.
    EXPECT_NE(own, "2");
}

TEST_F(PlayerCore, AnamorphicSdIsShownAtItsAspect) {
    Play("mpeg2_60s.trp");
    ASSERT_TRUE(PlayUntil(0.2));
    // 720 x 576 flagged 4:3: shown 768 pixels wide.
    EXPECT_EQ(player.PropertyText("video-params/dw"), "768");
    EXPECT_EQ(player.PropertyText("video-params/dh"), "576");
}

struct BadRecording {
    const char* name;
    LoadFailure failure;
};

// Runs the same checks for files that hold no recording, for paths that do not exist, and for a
// device and a directory, each with the reason that LastFailure() has to give.
class PlayerBadRecording : public PlayerCore, public testing::WithParamInterface<BadRecording> {};

TEST_P(PlayerBadRecording, HasNoDurationWithinTheBoundAndSaysWhy) {
    const std::string name = GetParam().name;
    // A name with a slash is a path of its own; the others are looked up among the fixtures,
    // "missing.trp" too.
    const std::string path = name.find('/') == std::string::npos ? Fixture(name) : name;
    // First a good recording, so a failed load must also end it.
    Play("h264_10s.trp");
    ASSERT_EQ(player.PlayState(), 1);
    const qint64 ms = PlayPath(path);
    // The extra 3 s allow for what PlayFile does besides waiting for the load and for a busy
    // machine.
    EXPECT_LT(ms, MpvPlayer::kLoadTimeoutMs + 3000);
    EXPECT_EQ(player.Duration(), 0.0);
    EXPECT_NE(player.PlayState(), 1);
    EXPECT_EQ(player.Position(), 0.0);
    EXPECT_EQ(player.LastFailure(), GetParam().failure);
    EXPECT_FALSE(player.TablesOnly());
    // Gives a late event from the failed load, or from the recording before it, time to arrive;
    // the duration must still be 0 afterwards.
    Pump(300);
    EXPECT_EQ(player.Duration(), 0.0);
    EXPECT_EQ(player.PropertyText("idle-active"), "yes");
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PlayerBadRecording,
                         testing::Values(BadRecording{"empty.trp", LoadFailure::NotRecording},
                                         BadRecording{"random_1mb.trp", LoadFailure::NotRecording},
                                         BadRecording{"missing.trp", LoadFailure::NotFound},
                                         BadRecording{"/nonexistent/dir/x.trp",
                                                      LoadFailure::NotFound},
                                         BadRecording{"/dev/null", LoadFailure::NotRecording},
                                         BadRecording{"/tmp", LoadFailure::NotRecording}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the
                             // whole name stays. "/dev/null" becomes "null", and
                             // "/nonexistent/dir/x.trp" becomes "x" and then "x_dir" through its
                             // index 3.
                             name = name.substr(name.rfind('/') + 1);
                             return name.substr(0, name.find('.')) +
                                    (info.index == 3 ? "_dir" : "");
                         });

// A transport stream of tables alone (SDT, EIT, TDT): nothing plays, and the programme
// information tells what the tables do, until the next recording.
TEST_F(PlayerCore, RecordingOfTablesAloneFailsButItsProgrammeInformationShowsThem) {
    const SiEvent news = SiProgramme(1, 1798312500, 900, "Tagesschau"); // 2026-12-26 19:15 UTC
    // Transport stream packets are counted for each PID separately, so the three tables have a
    // counter each.
    std::uint8_t continuity[3] = {};
    SiBytes bytes;
    // The time table moves on by a second with each repeat, from the programme's start to 199 s
    // after it. That is where the expected "20:15:00 bis 20:18:19" comes from: 199 s are 3 min 19
    // s.
    for (int repeat = 0; repeat < 200; ++repeat) {
        for (const SiBytes& packets :
             {SiPackets(kTsSdtPid, SiSdtSection(1, 1, {{1, 0x01, "ARD", "Das Erste"}}),
                        continuity[0]),
              SiPackets(kTsEitPid, SiEitSection(1, 0, news), continuity[1]),
              SiPackets(kTsTimePid, SiTdtSection(news.start + repeat), continuity[2])}) {
            bytes.insert(bytes.end(), packets.begin(), packets.end());
        }
    }
    QTemporaryDir dir;
    const std::string path = dir.filePath("tables.trp").toStdString();
    {
        // The block closes the file before the player opens it; until then bytes may still sit in
        // QFile's buffer.
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    }
    std::vector<std::string> texts;
    QObject::connect(&player, &MpvPlayer::ProgrammeInfo, [&](const std::vector<InfoLine>& lines) {
        // Every signal replaces the list, so `texts` holds one answer and not a mixture of
        // several.
        texts.clear();
        for (const InfoLine& line : lines) {
            texts.push_back(line.text);
        }
    });
    // The answer arrives through the signal, so the old lines are cleared first; otherwise the
    // wait would end at once on the previous answer. After a timeout the result is an empty text,
    // which the comparison with the expected line then reports as well.
    const auto ask = [&] {
        texts.clear();
        player.AskProgrammeInfo();
        EXPECT_TRUE(PumpUntil([&] { return !texts.empty(); }, 5000));
        return texts.empty() ? std::string() : texts.front();
    };

    PlayPath(path);
    EXPECT_NE(player.PlayState(), 1);
    EXPECT_EQ(player.LastFailure(), LoadFailure::NothingToPlay);
    EXPECT_TRUE(player.TablesOnly());
    EXPECT_EQ(ask(), "Nur Programminformation, kein Bild und kein Ton");
    // ask() on the line before has filled `texts` with the complete answer, of which it returned
    // the first line. The times are shown in German winter time: 19:15 UTC is 20:15, and 900 s
    // later it is 20:30.
    EXPECT_EQ(texts, (std::vector<std::string>{"Nur Programminformation, kein Bild und kein Ton",
                                               "Gesendet am 26.12.2026 von 20:15:00 bis 20:18:19",
                                               "Das Erste", "20:15–20:30  Tagesschau"}));

    // The window stops a recording that has nothing to play: its tables stay.
    player.Stop();
    // Asked again after Stop, so the answer has to come from tables that outlive it.
    EXPECT_EQ(ask(), "Nur Programminformation, kein Bild und kein Ton");
    Play("h264_10s.trp");
    EXPECT_EQ(player.PlayState(), 1);
    EXPECT_FALSE(player.TablesOnly());
    EXPECT_NE(ask(), "Nur Programminformation, kein Bild und kein Ton");
}

TEST_F(PlayerCore, UnreadableFileIsToldApart) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root reads every file: no unreadable one can be made";
    }
    QTemporaryDir dir;
    const std::string path = dir.filePath("locked.trp").toStdString();
    // A copy, so that the shared fixture keeps its permissions. Deleting a file needs rights on
    // its directory, not on the file, so the temporary directory can still be removed.
    std::filesystem::copy_file(Fixture("h264_10s.trp"), path);
    std::filesystem::permissions(path, std::filesystem::perms::none);
    PlayPath(path);
    EXPECT_NE(player.PlayState(), 1);
    EXPECT_EQ(player.LastFailure(), LoadFailure::NoPermission);
}

// PlayFile waits for the load with the window's events running: a click on Stop or a close
// handled meanwhile ends the wait at once, and nothing of the load plays afterwards.
TEST_F(PlayerCore, PlayFileRunsEventsWhileItWaitsAndAStopEndsTheWait) {
    bool ran = false;
    // The timer is due at once but fires only when events are handled, and the first place where
    // that happens is inside PlayFile.
    QTimer::singleShot(0, [&] {
        ran = true;
        player.Stop();
    });
    player.PlayFile(Fixture("h264_10s.trp"));
    // Checked before anything is pumped here, so the timer must have fired during PlayFile.
    EXPECT_TRUE(ran);
    EXPECT_NE(player.PlayState(), 1);
    EXPECT_EQ(player.Duration(), 0.0);
    // Time for a load that was not really given up to finish and start playing.
    Pump(500);
    EXPECT_NE(player.PlayState(), 1);
    EXPECT_EQ(player.PropertyText("idle-active"), "yes");
    // And a load within the wait replaces the one waited for.
    QTimer::singleShot(0, [&] { player.PlayFile(Fixture("mpeg2_60s.trp")); });
    player.PlayFile(Fixture("h264_10s.trp"));
    EXPECT_EQ(player.PlayState(), 1);
    // The length is that of the recording loaded from within the wait, 60 s and not 10 s, although
    // the outer PlayFile is the last to return.
    EXPECT_NEAR(player.Duration(), 60.0, 0.5);
}

TEST_F(PlayerCore, TruncatedRecordingPlaysWhatItHolds) {
    // The first 300 KB of the 60 s recording: about half a second.
    Play("mpeg2_head_300k.trp");
    EXPECT_GT(player.Duration(), 0.0);
    EXPECT_LT(player.Duration(), 1.5);
    // Longer than the recording can last by the bound above, so playback reaches the end of what
    // is there.
    Pump(1500);
    EXPECT_LE(player.Position(), player.Duration() + 0.1);
}

/// Collects what is written to stderr while it lives.
class StderrCapture {
  public:
    // Works on file descriptor 2 and not on a C++ stream, so text written by libraries in this
    // process is caught too. The flush first sends what is already buffered to the real stderr.
    StderrCapture() {
        std::fflush(stderr);
        m_saved = ::dup(2);
        m_file = std::tmpfile();
        ::dup2(::fileno(m_file), 2);
    }
    ~StderrCapture() { Restore(); }
    // Puts the real stderr back and returns the text caught. m_saved is -1 afterwards, so a second
    // call, such as the destructor's, just returns the same text.
    std::string Restore() {
        if (m_saved >= 0) {
            // Before the descriptor is switched back, so that buffered text still lands in the
            // temporary file.
            std::fflush(stderr);
            ::dup2(m_saved, 2);
            ::close(m_saved);
            m_saved = -1;
            std::rewind(m_file);
            char buf[4096];
            size_t n = 0;
            while ((n = std::fread(buf, 1, sizeof buf, m_file)) > 0) {
                m_text.append(buf, n);
            }
            std::fclose(m_file);
        }
        return m_text;
    }

  private:
    int m_saved = -1;
    std::FILE* m_file = nullptr;
    std::string m_text;
};

TEST(PlayerWithoutView, PlaysTheSoundSilentlyWhileNoViewTakesTheVideo) {
    // No view ever reports ready: the video area stays black, the sound plays on through the
    // desktop's audio, or where the machine has none (as here) without a word on the terminal.
    StderrCapture stderrText;
    {
        // Lives in a block of its own so that it is destroyed before the text is fetched: messages
        // written while the player shuts down count as well.
        MpvPlayer player(MpvPlayer::Output::ViewAndSound);
        ASSERT_TRUE(player.Core());
        player.PlayFile(Fixture("mpeg2_60s.trp"));
        EXPECT_NEAR(player.Duration(), kMpeg2Length, 0.1);
        EXPECT_TRUE(PumpUntil([&] { return player.Position() > 1.0; }, 5000));
        EXPECT_EQ(player.PlayState(), 1);
        // An empty id means that no track is selected: the sound has one, the video has none.
        EXPECT_NE(player.PropertyText("current-tracks/audio/id"), "");
        EXPECT_EQ(player.PropertyText("current-tracks/video/id"), "");
        // A load that fails must not write to the terminal either.
        player.PlayFile(Fixture("random_1mb.trp"));
        player.Stop();
    }
    EXPECT_EQ(stderrText.Restore(), "");
}

TEST_F(PlayerCore, StopThenPlayFileLoadsEveryTime) {
    // What the window's Play does each time: Stop, then PlayFile.
    for (int i = 0; i < 6; ++i) {
        // The six rounds are ac3, h264, empty, h264, ac3, empty: the files change each time, and a
        // good one also follows a failed one.
        const char* file =
            i % 3 == 2 ? "empty.trp" : (i % 2 ? "h264_10s.trp" : "ac3_two_tracks.trp");
        SCOPED_TRACE(file);
        player.Stop();
        const qint64 ms = Play(file);
        // Half the timeout: a load that ended only because the time ran out would fail here, also
        // for the empty file, which has to be turned down quickly.
        EXPECT_LT(ms, MpvPlayer::kLoadTimeoutMs / 2);
        EXPECT_EQ(player.PlayState(), std::string(file) == "empty.trp" ? 0 : 1);
        EXPECT_EQ(player.Duration() > 0.0, std::string(file) != "empty.trp");
    }
}

TEST(PlayerOptions, EveryOptionIsKnownToThisLibmpv) {
    // The options are set between mpv_create and mpv_initialize, as some of them can be given only
    // before the core starts.
    mpv_handle* handle = mpv_create();
    ASSERT_NE(handle, nullptr);
    for (const auto& list : {PlayerOptions(), HeadlessOptions(), ViewOptions()}) {
        for (const auto& option : list) {
            // mpv returns a negative code for an option it does not know and for a value it does
            // not accept, so both the names and the values are checked.
            EXPECT_GE(mpv_set_option_string(handle, option.name, option.value), 0)
                << option.name << "=" << option.value;
        }
    }
    EXPECT_GE(mpv_initialize(handle), 0);
    mpv_terminate_destroy(handle);
}

/// Switches LC_NUMERIC to German, which writes "1,5"; compiles the locale into `dir` where the
/// system has none installed.
bool UseGermanNumbers(const QTemporaryDir& dir) {
    // setlocale returns null and changes nothing where the locale is not installed.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr) {
        return true;
    }
    // The result is not looked at: whether the locale can be used is decided by the second
    // setlocale below.
    QProcess::execute("localedef", {"-i", "de_DE", "-f", "UTF-8", dir.filePath("de_DE.UTF-8")});
    // glibc searches this directory for compiled locales, so the new one has to be there under the
    // name asked for.
    setenv("LOCPATH", dir.path().toLocal8Bit().constData(), 1);
    return std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
}

TEST(PlayerLocale, PlaysUnderALocaleThatWritesDecimalCommas) {
    QTemporaryDir dir;
    if (!UseGermanNumbers(dir)) {
        GTEST_SKIP() << "no German locale installed, and localedef could not make one";
    }
    {
        MpvPlayer player(MpvPlayer::Output::None);
        // libmpv refuses to create a handle while LC_NUMERIC is not "C", so the first question is
        // whether there is a core at all.
        ASSERT_TRUE(player.Core());
        player.PlayFile(Fixture("h264_10s.trp"));
        EXPECT_NEAR(player.Duration(), 10.0, 0.1);
        // The seek sends a number to mpv, where a decimal comma would do harm; the duration above
        // tests the way back.
        player.Position(4.0);
        EXPECT_TRUE(PumpUntil([&] { return player.Position() > 4.2; }, 5000));
    }
    // The locale belongs to the whole process, so it is put back for the tests that run after this
    // one.
    std::setlocale(LC_NUMERIC, "C");
}

TEST(PlayerKeyframes, AreTheOnesTheDemuxerDecodesFrom) {
    // MPEG-2 without B-frames, open GOPs with B-frames at two keyframe intervals, H.264 with
    // B-frames; and real broadcasts, MPEG-2 without random-access flags and H.264 with them.
    std::vector<std::pair<std::string, int>> recordings = {
        {Fixture("mpeg2_60s.trp"), kTsMpeg2Video},
        {Fixture("frames_gop12.trp"), kTsMpeg2Video},
        {Fixture("frames_gop38.trp"), kTsMpeg2Video},
        {Fixture("h264_10s.trp"), kTsH264Video}};
    for (const auto& [file, type] : {std::pair{"p11_mpeg2_mp2.trp", kTsMpeg2Video},
                                     std::pair{"bbc_news_mpeg2_dvbsub.trp", kTsMpeg2Video},
                                     std::pair{"franceinfo_sd_h264.trp", kTsH264Video},
                                     std::pair{"arte_deu_eac3.trp", kTsH264Video}}) {
        const std::string path = RecordingsDir() + "/" + file;
        // The broadcast clips are optional: a missing one is named on the output, and the test
        // goes on with the others.
        if (RecordingsDir().empty() || !QFile::exists(QString::fromStdString(path))) {
            std::printf("broadcast clip %s missing: not tested\n", file);
        } else {
            recordings.emplace_back(path, type);
        }
    }
    for (const auto& [path, type] : recordings) {
        SCOPED_TRACE(path);
        const std::unique_ptr<TsSource> source = TsSource::Open(path);
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->VideoStreamType(), type);
        std::int64_t lastDts = 0;
        // Gives the reference list and fills in lastDts; ExpectKeyframesFound then holds what the
        // source finds by itself against both.
        const std::vector<TsKeyframe> truth = LavfKeyframes(*source, &lastDts);
        ExpectKeyframesFound(*source, truth, lastDts);
    }
}

TEST(PlayerKeyframes, NoneWithoutVideoOrATransportStream) {
    for (const char* file : {"random_1mb.trp", "empty.trp"}) {
        SCOPED_TRACE(file);
        const std::unique_ptr<TsSource> source = TsSource::Open(Fixture(file));
        // Opening succeeds even for an empty file; that there is nothing to find shows in the
        // calls that follow.
        ASSERT_NE(source, nullptr);
        const std::uint64_t before = source->BytesRead();
        EXPECT_FALSE(source->KeyframeBefore(kTsClockHz).has_value());
        // The search must give up without reading: the count of bytes read stays what it was after
        // opening.
        EXPECT_EQ(source->BytesRead(), before);
        EXPECT_EQ(source->VideoStreamType(), 0);
    }
}

TEST(PlayerSubtitles, OnlyAForcedSubtitleIsChosenGermanFirst) {
    using Tracks = std::vector<MpvTrack>;
    const MpvTrack video{1, "video", "", false};
    const MpvTrack engSub{2, "sub", "eng", false};
    const MpvTrack deuSub{3, "sub", "deu", false};
    const MpvTrack engForced{4, "sub", "eng", true};
    const MpvTrack gerForced{5, "sub", "ger", true};
    const MpvTrack forcedAudio{6, "audio", "deu", true};
    EXPECT_EQ(ForcedSubtitle(Tracks{}), std::nullopt);
    // A German subtitle that is not forced is not enough, and neither is a forced track of another
    // type.
    EXPECT_EQ(ForcedSubtitle(Tracks{video, engSub, deuSub, forcedAudio}), std::nullopt);
    // Without a forced German subtitle, a forced one in another language is taken; the result is
    // the track's id, not its place in the list.
    EXPECT_EQ(ForcedSubtitle(Tracks{video, engSub, engForced}), 4);
    // German wins although the English track comes first. "ger" and "deu" are both codes for
    // German, and the unforced "deu" track is passed over.
    EXPECT_EQ(ForcedSubtitle(Tracks{engForced, deuSub, gerForced}), 5);
}

} // namespace
