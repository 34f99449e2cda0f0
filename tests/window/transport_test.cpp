/*
 * Drives a faked recording player window through button clicks, timer ticks, dialog answers and
 * the Space key, then checks what the player was told and what the controls show. Each test builds
 * its own FakeWindow, so no window state passes from one test to the next. A test first scripts
 * the fakes (durations, dialog answer, queued events), brings the window into a starting state,
 * often clears the player's call log, and then performs the action under test. The log keeps the
 * order of calls, so many checks compare whole sequences and fail on an extra, missing or moved
 * call. Table-driven suites cover durations, cancelled dialogs, opening while paused, and Space.
 */
#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "fakes.h"

namespace {

using Calls = std::vector<std::string>;
// Log entry of a position read, to be filtered out where ticks don't matter. A seek is logged as a
// different string, such as "Position=0", so it survives the filter.
const Calls TickReads{"Position"};

enum class PauseLook { Off, On };

/// Pause's colour and what goes with it: Play and Stop disabled exactly while Pause is yellow.
testing::AssertionResult Shows(const FakeWindow& w, PauseLook look) {
    // Colour and button state are checked separately so the failure text tells which one
    // disagrees. For yellow both buttons must be disabled, for button face both enabled; one
    // button out of step is enough to fail.
    const bool on = look == PauseLook::On;
    if (w.pause.color != (on ? colors::kYellow : w.platform.face)) {
        return testing::AssertionFailure()
               << "Pause is " << (on ? "not yellow" : "not button face");
    }
    if (w.play.enabled == on || w.stop.enabled == on) {
        return testing::AssertionFailure()
               << "Play enabled " << w.play.enabled << ", Stop enabled " << w.stop.enabled;
    }
    return testing::AssertionSuccess();
}

// Scripts the dialog's answer before the click, because the click runs the dialog and, given a
// path, goes straight on to play it. An empty path stands for a cancelled dialog.
void PlayFileNamed(FakeWindow& w, const std::string& path) {
    w.dialog.answer = path;
    w.open.Click();
}

// One duration in seconds and what the window must derive from it. The slider's maximum is rounded
// while the length text drops the fraction, so the two may differ by a second: 101.5 gives a
// maximum of 102 but 00:01:41.
struct DurationCase {
    const char* name;
    double duration;
    std::int32_t max;
    // One tick step per twenty seconds, fraction dropped: 60 gives 3, 102 gives 5, and 10 gives 0.
    std::int32_t ticks;
    const char* length;
};

class PlayDuration : public testing::TestWithParam<DurationCase> {};

TEST_P(PlayDuration, SetsRangeTicksAndLength) {
    const DurationCase& c = GetParam();
    FakeWindow w;
    // Set before opening, since the duration is read while the click on Open is still being
    // handled.
    w.player.nextDuration = c.duration;
    PlayFileNamed(w, "/rec/a.trp");
    EXPECT_EQ(w.slider.max, c.max);
    EXPECT_EQ(w.slider.min, 0);
    EXPECT_EQ(w.slider.ticks, c.ticks);
    EXPECT_EQ(w.length.text, c.length);
    EXPECT_EQ(w.play.color, colors::kGreen);
    EXPECT_TRUE(w.timer.enabled);
}

// Halves round to the even neighbour: 101.5 goes up to 102, 100.5 down to 100 and 0.5 down to 0. A
// maximum of 0 still counts as playable. For 1e12 the maximum and the ticks are both capped at the
// int32 limit, so the ticks come from the duration and not from the capped maximum; the length
// isn't capped, and its hours run on past two digits. The case names become test names, so they
// must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlayDuration,
    testing::Values(DurationCase{"Minute", 60, 60, 3, "00:01:00"},
                    DurationCase{"HalfUpToEven", 101.5, 102, 5, "00:01:41"},
                    DurationCase{"HalfDownToEven", 100.5, 100, 5, "00:01:40"},
                    DurationCase{"TenSecondsNoTicks", 10, 10, 0, "00:00:10"},
                    DurationCase{"ShortNoTicks", 7, 7, 0, "00:00:07"},
                    DurationCase{"HalfSecondMaxZero", 0.5, 0, 0, "00:00:00"},
                    DurationCase{"TinyMaxZero", 0.2, 0, 0, "00:00:00"},
                    DurationCase{"TwelveHours", 43200, 43200, 2160, "12:00:00"},
                    DurationCase{"BeyondSliderRange", 1e12,
                                 std::numeric_limits<std::int32_t>::max(),
                                 std::numeric_limits<std::int32_t>::max(), "277777777:46:40"}),
    [](const auto& info) { return std::string(info.param.name); });

class NothingToPlay : public testing::TestWithParam<double> {};

// A good recording of 120 seconds goes first, so that a range and a length exist which the failed
// one could overwrite.
TEST_P(NothingToPlay, EndsInStopAndKeepsThePreviousRangeAndLength) {
    FakeWindow w;
    w.player.nextDuration = 120;
    PlayFileNamed(w, "/rec/good.trp");
    w.player.position = 42;
    // The tick carries position 42 to the slider. With the slider away from its minimum, the later
    // Stop has to move it, and that move causes the seek expected in the log.
    w.timer.Elapse();
    ASSERT_EQ(w.slider.value, 42);

    w.player.nextDuration = GetParam();
    w.player.calls.clear();
    PlayFileNamed(w, "/rec/bad.trp");

    EXPECT_EQ(w.caption.text, "Vantiro - /rec/bad.trp");
    EXPECT_EQ(w.play.color, w.platform.face);
    EXPECT_EQ(w.slider.value, 0);
    EXPECT_EQ(w.slider.max, 120);
    EXPECT_EQ(w.length.text, "00:02:00");
    // The slider's move to its minimum seeks the player there and re-enables the timer before
    // the player is stopped.
    EXPECT_EQ(w.player.CallsExcept(TickReads),
              (Calls{"Stop", "PlayFile(/rec/bad.trp)", "Duration", "Position=0", "Stop"}));
    EXPECT_TRUE(w.timer.enabled);
}

// Zero, negatives and NaN all fail a "greater than zero" test, while the 0.2 seconds of the suite
// above pass it. NaN compares false with everything, so a check written as "less than or equal to
// zero" would let it through.
INSTANTIATE_TEST_SUITE_P(Durations, NothingToPlay,
                         testing::Values(0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                                         -std::numeric_limits<double>::infinity()));

TEST(Play, WithAnEmptyPathPlaysTheEmptyString) {
    FakeWindow w;
    w.player.nextDuration = 0;
    w.play.Click();
    // Index 1, because a Stop always precedes PlayFile in the log.
    EXPECT_EQ(w.player.calls.at(1), "PlayFile()");
    EXPECT_EQ(w.caption.text, "Vantiro - ");
    EXPECT_EQ(w.play.color, w.platform.face);
}

TEST(Play, WhilePlayingRestartsFromTheBeginning) {
    FakeWindow w;
    PlayFileNamed(w, "/rec/a.trp");
    w.player.position = 30;
    w.player.calls.clear();
    w.play.Click();
    EXPECT_EQ(w.player.calls, (Calls{"Stop", "PlayFile(/rec/a.trp)", "Duration"}));
    // Two pumps for each Play: two from opening the recording and two from the click. The log was
    // cleared in between, but the pump counter wasn't.
    EXPECT_EQ(w.platform.pumps, 4);
}

TEST(Play, LetsQueuedEventsRunBeforeStopAndAfterPlayFile) {
    FakeWindow w;
    w.form.AktDatei = "/rec/a.trp";
    w.player.position = 7;
    // A tick and a click on Pause waiting when Play starts run first; another tick and a click on
    // Pause queued while the file loads run after PlayFile, before Duration is read.
    w.platform.queued.push_back([&] { w.timer.Elapse(); });
    w.platform.queued.push_back([&] { w.pause.Click(); });
    // The hook only queues the events. They run in the pump that follows PlayFile, not inside the
    // call itself.
    w.player.onPlayFile = [&] {
        w.platform.queued.push_back([&] { w.timer.Elapse(); });
        w.platform.queued.push_back([&] { w.pause.Click(); });
    };
    w.play.Click();
    // Each tick reads Position twice and each click on Pause reads PlayState. Only the second
    // click finds a recording playing, so only it is followed by a Pause call.
    EXPECT_EQ(w.player.calls,
              (Calls{"Position", "Position", "PlayState", "Stop", "PlayFile(/rec/a.trp)",
                     "Position", "Position", "PlayState", "Pause", "Duration"}));
    // Nothing was playing at the first click; the second paused the new recording.
    EXPECT_TRUE(Shows(w, PauseLook::On));
    EXPECT_EQ(w.play.color, colors::kGreen);
}

TEST(Play, AClickOnPlayWaitingInTheFirstPumpRunsAWholePlayInside) {
    FakeWindow w;
    w.form.AktDatei = "/rec/a.trp";
    // The queued click runs to its end inside the outer Play's first pump, before the outer Play
    // has stopped anything. The first three log entries therefore belong to the inner Play and the
    // last three to the outer one.
    w.platform.queued.push_back([&] { w.play.Click(); });
    w.play.Click();
    EXPECT_EQ(w.player.calls, (Calls{"Stop", "PlayFile(/rec/a.trp)", "Duration", "Stop",
                                     "PlayFile(/rec/a.trp)", "Duration"}));
}

TEST(Play, AStopClickedWhileLoadingIsUndoneByTheRestOfPlay) {
    FakeWindow w;
    w.form.AktDatei = "/rec/a.trp";
    w.player.onPlayFile = [&] { w.platform.queued.push_back([&] { w.stop.Click(); }); };
    w.play.Click();
    // The Stop between PlayFile and Duration comes from the queued click. Play then carries on
    // with Duration and sets green and the timer, whatever the click did.
    EXPECT_EQ(w.player.calls, (Calls{"Stop", "PlayFile(/rec/a.trp)", "Stop", "Duration"}));
    EXPECT_EQ(w.play.color, colors::kGreen);
    EXPECT_TRUE(w.timer.enabled);
}

TEST(Stop, AwayFromTheMinimumSeeksThereAndTurnsTheTimerBackOnBeforeStopping) {
    FakeWindow w;
    PlayFileNamed(w, "/rec/a.trp");
    w.player.position = 25;
    // Moves the slider to 25. Without this tick it would still be at 0, and Stop would take the
    // path of the next test.
    w.timer.Elapse();
    w.player.calls.clear();
    w.stop.Click();
    EXPECT_EQ(w.player.calls, (Calls{"Position=0", "Stop"}));
    EXPECT_TRUE(w.timer.enabled);
    EXPECT_EQ(w.slider.value, 0);
    EXPECT_EQ(w.play.color, w.platform.face);
}

TEST(Stop, AtTheMinimumLeavesTheTimerOff) {
    FakeWindow w;
    PlayFileNamed(w, "/rec/a.trp");
    w.player.calls.clear();
    w.stop.Click();
    // The slider already stands at 0, so Stop doesn't move it: no seek is sent, and nothing turns
    // the timer back on.
    EXPECT_EQ(w.player.calls, (Calls{"Stop"}));
    EXPECT_FALSE(w.timer.enabled);
    w.player.position = 3;
    // With the timer disabled the tick has no effect, so the player's position of 3 never reaches
    // the slider.
    w.timer.Elapse();
    EXPECT_EQ(w.slider.value, 0);
}

TEST(Pause, TogglesColoursAndButtonsWhileARecordingIsLoaded) {
    FakeWindow w;
    PlayFileNamed(w, "/rec/a.trp");
    w.pause.Click();
    EXPECT_TRUE(w.player.paused);
    EXPECT_TRUE(Shows(w, PauseLook::On));
    EXPECT_EQ(w.play.color, colors::kGreen);
    EXPECT_TRUE(w.timer.enabled);

    w.pause.Click();
    EXPECT_FALSE(w.player.paused);
    EXPECT_TRUE(Shows(w, PauseLook::Off));
    // Pause touches Play and Stop only; Open and Info stay usable.
    EXPECT_TRUE(w.open.enabled);
    EXPECT_TRUE(w.info.enabled);
}

TEST(Pause, WithNothingLoadedChangesNothing) {
    FakeWindow w;
    w.pause.Click();
    EXPECT_EQ(w.player.calls, (Calls{"PlayState"}));
    EXPECT_TRUE(Shows(w, PauseLook::Off));
}

TEST(Open, StartsInTheStartDirectoryWithTheRecordingFilter) {
    FakeWindow w;
    // The path arrives in quotes. Its directory, without quotes and file name, is what the dialog
    // must start in.
    w.platform.commandLine = "\"/home/anna/rec/a.trp\"";
    w.form.Form_Load();
    PlayFileNamed(w, "/elsewhere/b.trp");
    EXPECT_EQ(w.dialog.initDir, "/home/anna/rec");
    EXPECT_EQ(w.dialog.filter, "TRP-Dateien (*.trp)|*.trp|");
    EXPECT_EQ(w.player.loaded, "/elsewhere/b.trp");
    // Every Open starts where start-up put it.
    PlayFileNamed(w, "");
    EXPECT_EQ(w.dialog.initDir, "/home/anna/rec");
}

struct CancelCase {
    const char* name;
    // Brings a fresh window into the state in which the dialog is then cancelled.
    std::function<void(FakeWindow&)> before;
    const char* current; ///< the recording that is current before and after
};

class OpenCancelled : public testing::TestWithParam<CancelCase> {};

// A dialog that yields no file leaves the window and the player as they were, and the next Play
// plays the recording that was current.
TEST_P(OpenCancelled, ChangesNothing) {
    const CancelCase& c = GetParam();
    FakeWindow w;
    c.before(w);
    // The snapshot is taken after the set-up, so one set of checks fits every case, whether
    // playing, stopped or never started.
    const std::string caption = w.caption.text;
    const std::string length = w.length.text;
    const Rgb playColor = w.play.color;
    const std::int16_t state = w.player.state;
    const std::int32_t max = w.slider.max;
    const int pumps = w.platform.pumps;
    w.player.calls.clear();

    PlayFileNamed(w, "");
    EXPECT_EQ(w.form.AktDatei, c.current);
    EXPECT_EQ(w.caption.text, caption);
    EXPECT_EQ(w.length.text, length);
    EXPECT_EQ(w.play.color, playColor);
    EXPECT_EQ(w.player.state, state);
    EXPECT_EQ(w.slider.max, max);
    EXPECT_TRUE(w.player.calls.empty());
    // An unchanged pump count shows that Play wasn't even entered, as it pumps before its first
    // call to the player.
    EXPECT_EQ(w.platform.pumps, pumps);

    // With no recording current there is nothing for the following Play to bring back.
    if (std::string(c.current).empty()) {
        return;
    }
    w.play.Click();
    EXPECT_EQ(w.player.loaded, c.current);
    EXPECT_EQ(w.caption.text, std::string("Vantiro - ") + c.current);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenCancelled,
    testing::Values(CancelCase{"NothingChosenYet", [](FakeWindow&) {}, ""},
                    CancelCase{"WhilePlaying",
                               [](FakeWindow& w) { PlayFileNamed(w, "/rec/a.trp"); }, "/rec/a.trp"},
                    CancelCase{"AfterStop",
                               [](FakeWindow& w) {
                                   PlayFileNamed(w, "/rec/a.trp");
                                   w.stop.Click();
                               },
                               "/rec/a.trp"},
                    // Start-up takes the path over but does not play an upper-case ending.
                    CancelCase{"NamedAtStartUpAndNotPlayed",
                               [](FakeWindow& w) {
                                   w.platform.commandLine = "\"/rec/b.TRP\"";
                                   w.form.Form_Load();
                               },
                               "/rec/b.TRP"}),
    [](const auto& info) { return std::string(info.param.name); });

struct PausedOpenCase {
    const char* name;
    const char* chosen; ///< what the dialog yields
    bool playing;       ///< whether a recording plays afterwards
    // The player's own paused flag afterwards, kept apart from the look so that a mismatch between
    // the two shows up.
    bool playerPaused;
    PauseLook look;
};

class OpenWhilePaused : public testing::TestWithParam<PausedOpenCase> {};

// Pause's look agrees with the player afterwards, so the next click on Pause does what its colour
// says; with nothing playing, no button is left disabled.
TEST_P(OpenWhilePaused, LeavesPauseAndThePlayerAgreeing) {
    const PausedOpenCase& c = GetParam();
    FakeWindow w;
    // Durations by path, because one test opens a playable recording and then perhaps an
    // unplayable one.
    w.player.durationFor = [](const std::string& p) { return p == "/rec/bad.trp" ? 0.0 : 60.0; };
    PlayFileNamed(w, "/rec/a.trp");
    w.pause.Click();
    ASSERT_TRUE(w.player.paused);
    PlayFileNamed(w, c.chosen);
    EXPECT_EQ(w.player.state == 1, c.playing);
    EXPECT_EQ(w.play.color, c.playing ? colors::kGreen : w.platform.face);
    EXPECT_EQ(w.player.paused, c.playerPaused);
    EXPECT_TRUE(Shows(w, c.look));

    // With nothing playing, a click on Pause changes nothing, so there is no toggle to check.
    if (!c.playing) {
        return;
    }
    // The next click on Pause turns the other way, for the player and the look alike.
    w.pause.Click();
    EXPECT_EQ(w.player.paused, !c.playerPaused);
    EXPECT_TRUE(Shows(w, c.look == PauseLook::On ? PauseLook::Off : PauseLook::On));
}

// Opening another recording ends the pause even if that recording turns out unplayable; only a
// cancelled dialog leaves the player paused and the button yellow.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenWhilePaused,
    testing::Values(PausedOpenCase{"APlayableRecording", "/rec/b.trp", true, false, PauseLook::Off},
                    PausedOpenCase{"AnUnplayableRecording", "/rec/bad.trp", false, false,
                                   PauseLook::Off},
                    PausedOpenCase{"Cancelled", "", true, true, PauseLook::On}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Open, TicksGoOnWhileTheDialogIsOpen) {
    FakeWindow w;
    PlayFileNamed(w, "/rec/a.trp");
    w.player.position = 12;
    // The tick runs while the dialog is still up. The cancelled Open updates no text itself, so
    // 00:00:12 can only come from that tick.
    w.dialog.whileOpen = [&] { w.timer.Elapse(); };
    PlayFileNamed(w, "");
    EXPECT_EQ(w.position.text, "00:00:12");
}

using Setup = std::function<void(FakeWindow&)>;

struct SpaceCase {
    const char* name;
    Setup before;
    Calls calls; ///< what Space sends the player, reads left out
    PauseLook look;
    bool started; ///< Play green afterwards
};

/// A minute's recording playing at `at` seconds.
void PlayingAt(FakeWindow& w, double at) {
    PlayFileNamed(w, "/rec/a.trp");
    w.player.position = at;
    w.timer.Elapse();
}

/// The same, with `button` clicked then (Pause or Stop) where one is given.
Setup Playing(double at, FakeButton FakeWindow::*button = nullptr) {
    // Captures by value, because the set-up runs long after this function has returned.
    return [at, button](FakeWindow& w) {
        PlayingAt(w, at);
        if (button) {
            (w.*button).Click();
        }
    };
}

class Space : public testing::TestWithParam<SpaceCase> {};

TEST_P(Space, PausesWhatPlaysAndPlaysAgainWhatHasStoppedOrEnded) {
    const SpaceCase& c = GetParam();
    FakeWindow w;
    w.player.durationFor = [](const std::string& p) { return p == "/rec/bad.trp" ? 0.0 : 60.0; };
    c.before(w);
    w.player.calls.clear();
    w.keys.Space();
    // Reads are left out, so a case states what Space makes the player do and not how it finds out
    // the state.
    EXPECT_EQ(w.player.CallsExcept({"PlayState", "Position", "Duration"}), c.calls);
    EXPECT_TRUE(Shows(w, c.look));
    EXPECT_EQ(w.play.color, c.started ? colors::kGreen : w.platform.face);
}

const Setup Untouched = [](FakeWindow&) {};
// Space with no recording chosen sends nothing, whereas a click on Play would send PlayFile with
// an empty path.
const Calls None;
// One player call serves both directions: it pauses what plays and resumes what is paused, so the
// look tells the two apart.
const Calls Pausing{"Pause"};
// No "Position=0" even when the slider stands at 30 or 60: Play stops the player directly and
// doesn't move the slider to its minimum first.
const Calls Restart{"Stop", "PlayFile(/rec/a.trp)"};
// Pointers to members, so the table can name a button before any window exists.
constexpr auto kPause = &FakeWindow::pause;
constexpr auto kStop = &FakeWindow::stop;

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, Space,
    testing::Values(
        SpaceCase{"NothingChosen",              Untouched,           None,    PauseLook::Off, false},
        SpaceCase{"WhilePlaying",               Playing(30),         Pausing, PauseLook::On,  true},
        SpaceCase{"WhilePaused",                Playing(30, kPause), Pausing, PauseLook::Off, true},
        SpaceCase{"AfterStop",                  Playing(30, kStop),  Restart, PauseLook::Off, true},
        SpaceCase{"AtTheEnd",                   Playing(60),         Restart, PauseLook::Off, true},
        SpaceCase{"AtTheLastFrameBeforeTheEnd", Playing(59.96),      Restart, PauseLook::Off, true},
        SpaceCase{"ASecondBeforeTheEnd",        Playing(59),         Pausing, PauseLook::On,  true},
        // Paused, it resumes wherever it stands.
        SpaceCase{"PausedAtTheEnd",             Playing(60, kPause), Pausing, PauseLook::Off, true},
        // A recording still being written plays on past the length it had when it was opened.
        SpaceCase{"GrowingPastItsFirstLength",  Playing(95),         Pausing, PauseLook::On,  true},
        SpaceCase{"NamedAtStartUpAndNotPlayed",
                  [](FakeWindow& w) {
                      // The upper-case ending keeps start-up from playing the file, so Space is
                      // the first to play it.
                      w.platform.commandLine = "\"/rec/a.TRP\"";
                      w.form.Form_Load();
                  },
                  {"Stop", "PlayFile(/rec/a.TRP)"}, PauseLook::Off, true},
        // As a click on Play: it tries again, and ends in Stop again.
        SpaceCase{"AfterAnUnplayableRecording",
                  [](FakeWindow& w) { PlayFileNamed(w, "/rec/bad.trp"); },
                  {"Stop", "PlayFile(/rec/bad.trp)", "Stop"}, PauseLook::Off, false}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(Space, AtTheEndPlaysTheRecordingFromItsStart) {
    FakeWindow w;
    PlayingAt(w, 60);
    // Makes sure the slider really was at the end, so that the 0 checked below shows it moved
    // back.
    ASSERT_EQ(w.slider.value, 60);
    w.keys.Space();
    EXPECT_EQ(w.player.position, 0);
    // The slider and the position text follow the player on a tick, so one is needed before they
    // can show the new start.
    w.timer.Elapse();
    EXPECT_EQ(w.slider.value, 0);
    EXPECT_EQ(w.position.text, "00:00:00");
    // Playing again, the next Space pauses.
    w.player.position = 4;
    // At 4 of 60 seconds the recording is well short of its end, so Space pauses instead of
    // restarting.
    w.keys.Space();
    EXPECT_TRUE(w.player.paused);
    EXPECT_TRUE(Shows(w, PauseLook::On));
}

} // namespace
