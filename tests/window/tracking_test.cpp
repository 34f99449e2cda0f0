#include <functional>

#include <gtest/gtest.h>

#include "fakes.h"

namespace {

using Calls = std::vector<std::string>;
const Calls Reads{"Position"};

/// A window playing a 120 s recording whose player stands at `at` seconds.
struct Playing : FakeWindow {
    explicit Playing(double at = 40) {
        player.nextDuration = 120;
        dialog.answer = "/rec/a.trp";
        open.Click();
        player.position = at;
        timer.Elapse();
        player.calls.clear();
    }
    Calls Seeks() const { return player.CallsExcept(Reads); }
};

TEST(Tick, FollowsThePlayerWithTwoReads) {
    Playing w(40);
    w.player.position = 41.5;
    w.timer.Elapse();
    EXPECT_EQ(w.player.calls, (Calls{"Duration", "Position", "Position"}));
    EXPECT_EQ(w.slider.value, 42);
    EXPECT_EQ(w.position.text, "00:00:41");
}

TEST(Tick, RewritesThePositionEvenWhenNothingMoved) {
    Playing w(40);
    const int before = w.position.writes;
    w.timer.Elapse();
    w.timer.Elapse();
    EXPECT_EQ(w.position.writes, before + 2);
    EXPECT_EQ(w.slider.changes, 1); // the move to 40 when playing started
}

TEST(Tick, TheTotalAndTheRangeFollowALengthThePlayerCorrects) {
    // The player learns a truer length while it plays (or the recording grows): the tick shows
    // it as soon as it differs in what the window shows; a change too small to show, an unknown
    // length, and what a stopped player says leave the display as it is.
    Playing w(40);
    struct Case {
        double duration;
        const char* total;
        int max;
    };
    for (const Case& c :
         {Case{125.4, "00:02:05", 125}, Case{125.45, "00:02:05", 125}, Case{0, "00:02:05", 125},
          Case{-1, "00:02:05", 125}, Case{118, "00:01:58", 118}, Case{3700, "01:01:40", 3700}}) {
        w.player.duration = c.duration;
        w.timer.Elapse();
        EXPECT_EQ(w.length.text, c.total) << c.duration;
        EXPECT_EQ(w.slider.max, c.max) << c.duration;
    }
    EXPECT_EQ(w.slider.ticks, 185);
    // A position past the old end is shown on the new range in the same tick.
    w.player.duration = 4000;
    w.player.position = 3900;
    w.timer.Elapse();
    EXPECT_EQ(w.slider.value, 3900);
    // After Stop the window no longer asks.
    w.stop.Click();
    w.player.duration = 50;
    w.player.calls.clear();
    w.timer.Elapse();
    EXPECT_EQ(w.length.text, "01:06:40");
    EXPECT_EQ(w.player.CallsExcept({"Position"}), Calls{});
}

TEST(Tick, RunsWithoutARecordingAndClampsToTheInitialRange) {
    FakeWindow w;
    w.player.position = 25;
    w.timer.Elapse();
    EXPECT_EQ(w.player.calls, (Calls{"Position", "Position"}));
    EXPECT_EQ(w.slider.value, 10);
    EXPECT_EQ(w.position.text, "00:00:25");
    w.player.position = -3;
    w.timer.Elapse();
    EXPECT_EQ(w.slider.value, 0);
    EXPECT_EQ(w.position.text, "-01:59:57");
}

TEST(Seek, DragShowsTheTargetInTheTipAndSeeksOnceOnRelease) {
    Playing w(40);
    w.slider.Drag({45, 60, 75});
    EXPECT_EQ(w.slider.tip, "00:01:15");
    EXPECT_EQ(w.Seeks(), (Calls{"Position=75"}));
    EXPECT_TRUE(w.timer.enabled);
}

struct PressCase {
    const char* name;
    std::function<void(FakeSlider&)> press;
};

class PressThatMovesNothing : public testing::TestWithParam<PressCase> {};

// The slider goes on following the player once the button is up again; nothing is sought.
TEST_P(PressThatMovesNothing, LeavesTheSliderFollowingThePlayer) {
    Playing w(40);
    GetParam().press(w.slider);
    EXPECT_TRUE(w.Seeks().empty());
    EXPECT_TRUE(w.timer.enabled);
    w.player.position = 55;
    w.timer.Elapse();
    EXPECT_EQ(w.slider.value, 55);
    EXPECT_EQ(w.position.text, "00:00:55");
}

INSTANTIATE_TEST_SUITE_P(Cases, PressThatMovesNothing,
                         testing::Values(PressCase{"ClickOnTheThumb",
                                                   [](FakeSlider& s) { s.Drag({}); }},
                                         PressCase{"OtherButton",
                                                   [](FakeSlider& s) {
                                                       s.Press();
                                                       s.Release();
                                                   }},
                                         PressCase{"DragLetGoWhereItStarted",
                                                   [](FakeSlider& s) {
                                                       s.Drag({50, 40});
                                                   }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Seek, WhileTheButtonIsDownTheSliderIsTheUsers) {
    Playing w(40);
    w.slider.Press();
    w.player.position = 55;
    w.timer.Elapse();
    EXPECT_EQ(w.slider.value, 40);
    // An arrow key meanwhile seeks as well.
    w.slider.Key(SliderKey::Right);
    EXPECT_EQ(w.Seeks(), (Calls{"Position=41"}));
    EXPECT_TRUE(w.timer.enabled);
}

TEST(Seek, APressWithoutAnyRecordingLeavesTheTimerOff) {
    FakeWindow w;
    w.stop.Click();
    ASSERT_FALSE(w.timer.enabled);
    w.slider.Drag({});
    EXPECT_FALSE(w.timer.enabled);
}

TEST(Seek, TrackClickSeeksOnePageOnlyOnceWhenHeld) {
    Playing w(40);
    w.slider.TrackPress(true);
    EXPECT_EQ(w.Seeks(), (Calls{"Position=45"}));
    EXPECT_TRUE(w.timer.enabled);
    // Held down, the track repeats; those steps are taken for the program's.
    w.slider.TrackRepeat(true);
    w.slider.Release();
    EXPECT_EQ(w.Seeks(), (Calls{"Position=45"}));
    EXPECT_EQ(w.slider.value, 50);
    w.player.position = 45;
    w.timer.Elapse();
    EXPECT_EQ(w.slider.value, 45);
}

struct KeyCase {
    const char* name;
    double at; ///< where the player and the thumb stand
    std::vector<SliderKey> keys;
    Calls seeks;
};

class SliderKeys : public testing::TestWithParam<KeyCase> {};

// Each key that moves the thumb seeks there at once, while the slider follows the player; the
// ticks after it find the player there and leave the thumb where the keys put it.
TEST_P(SliderKeys, SeekAtOnceAndTheThumbStays) {
    const KeyCase& c = GetParam();
    Playing w(c.at);
    for (const SliderKey key : c.keys) {
        w.slider.Key(key);
        ASSERT_TRUE(w.timer.enabled);
    }
    EXPECT_EQ(w.Seeks(), c.seeks);
    const std::int32_t thumb = w.slider.value;
    w.timer.Elapse();
    EXPECT_EQ(w.slider.value, thumb);
    EXPECT_EQ(w.position.text, Form1::ZeitErmitteln(thumb));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SliderKeys,
    testing::Values(KeyCase{"Right", 40, {SliderKey::Right}, {"Position=41"}},
                    KeyCase{"Left", 40, {SliderKey::Left}, {"Position=39"}},
                    KeyCase{"EachStepOfThree",
                            40,
                            {SliderKey::Right, SliderKey::Right, SliderKey::Right},
                            {"Position=41", "Position=42", "Position=43"}},
                    KeyCase{"PageUp", 40, {SliderKey::PageUp}, {"Position=45"}},
                    KeyCase{"PageDown", 40, {SliderKey::PageDown}, {"Position=35"}},
                    KeyCase{"PageUpNearTheEnd", 118, {SliderKey::PageUp}, {"Position=120"}},
                    KeyCase{"PageDownNearTheStart", 3, {SliderKey::PageDown}, {"Position=0"}},
                    KeyCase{"Home", 40, {SliderKey::Home}, {"Position=0"}},
                    KeyCase{"End", 40, {SliderKey::End}, {"Position=120"}},
                    // Nothing moves, nothing is sought.
                    KeyCase{"EndAtTheEnd", 120, {SliderKey::End, SliderKey::Right}, {}},
                    KeyCase{"HomeAtTheStart", 0, {SliderKey::Home, SliderKey::Left}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Seek, StopAfterAPressSeeksToTheStartBeforeStopping) {
    Playing w(40);
    w.slider.Press();
    w.stop.Click();
    EXPECT_EQ(w.Seeks(), (Calls{"Position=0", "Stop"}));
    EXPECT_TRUE(w.timer.enabled);
}

TEST(Seek, ANewRangeBelowTheValueClampsWithoutSeekingWhileFollowing) {
    Playing w(100);
    ASSERT_EQ(w.slider.value, 100);
    w.player.nextDuration = 30;
    w.dialog.answer = "/rec/short.trp";
    w.open.Click();
    EXPECT_EQ(w.slider.max, 30);
    EXPECT_EQ(w.slider.value, 30);
    EXPECT_EQ(w.Seeks(), (Calls{"Stop", "PlayFile(/rec/short.trp)", "Duration"}));
}

} // namespace
