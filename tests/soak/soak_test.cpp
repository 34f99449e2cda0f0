// Fires random user events into the window model wired to the real player (no video, no audio
// output) and checks the window's state rules after every handler. Prints its seed; set
// VANTIRO_SOAK_SEED to replay a failure and VANTIRO_SOAK_EVENTS to change the count.

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <set>

#include <QCoreApplication>
#include <gtest/gtest.h>

#include "headless_window.h"

namespace {

namespace fs = std::filesystem;

std::string FixturesDir() {
    const char* dir = std::getenv("VANTIRO_FIXTURES");
    return dir ? dir : "";
}

// The rules that hold between any two events, whatever happened before.
void CheckInvariants(const HeadlessWindow& w, double lastGoodDuration, const std::string& after) {
    SCOPED_TRACE("after " + after);
    const Rgb face = w.platform.face;
    ASSERT_TRUE(w.play.color == colors::kGreen || w.play.color == face);
    ASSERT_TRUE(w.pause.color == colors::kYellow || w.pause.color == face);
    // Play and Stop are disabled exactly while Pause is yellow.
    const bool paused = w.pause.color == colors::kYellow;
    ASSERT_EQ(w.play.enabled, !paused);
    ASSERT_EQ(w.stop.enabled, !paused);
    ASSERT_TRUE(w.open.enabled);
    ASSERT_TRUE(w.info.enabled);
    ASSERT_EQ(w.slider.min, 0);
    ASSERT_GE(w.slider.value, w.slider.min);
    ASSERT_LE(w.slider.value, w.slider.max);
    // A started recording is loaded in the player; a stopped window has nothing loaded.
    if (w.play.color == colors::kGreen) {
        ASSERT_EQ(w.player.PlayState(), 1);
    } else {
        ASSERT_NE(w.player.PlayState(), 1);
        ASSERT_EQ(w.player.Duration(), 0.0);
    }
    if (lastGoodDuration > 0) {
        ASSERT_EQ(w.length.text, Form1::ZeitErmitteln(lastGoodDuration));
    }
    const double pos = w.player.Position();
    ASSERT_TRUE(std::isfinite(pos));
}

TEST(Soak, RandomEventsKeepTheWindowConsistent) {
    const std::string dir = FixturesDir();
    if (dir.empty() || !fs::exists(dir + "/mpeg2_60s.trp")) {
        GTEST_SKIP() << "test recordings not made (VANTIRO_FIXTURES unset)";
    }
    const std::vector<std::string> pool{dir + "/mpeg2_60s.trp",
                                        dir + "/h264_10s.trp",
                                        dir + "/ac3_two_tracks.trp",
                                        dir + "/empty.trp",
                                        dir + "/random_1mb.trp",
                                        dir + "/mpeg2_head_300k.trp",
                                        dir + "/missing.trp",
                                        dir,
                                        ""};
    // Whatever came before, these always start and these never do; the truncated one may go
    // either way.
    const std::set<std::string> alwaysPlays{pool[0], pool[1], pool[2]};
    const std::set<std::string> neverPlays{pool[3], pool[4], pool[6], pool[7], pool[8]};

    const char* seedText = std::getenv("VANTIRO_SOAK_SEED");
    const unsigned seed = seedText ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10))
                                   : std::random_device{}();
    const char* countText = std::getenv("VANTIRO_SOAK_EVENTS");
    const int events = countText ? std::atoi(countText) : 10000;
    std::cout << "soak seed " << seed << " (replay with VANTIRO_SOAK_SEED=" << seed << ")\n";
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };

    HeadlessWindow w;
    double lastGoodDuration = 0;
    // `ran`: whether the click reached Play (a cancelled dialog and a disabled button do not).
    auto afterPlay = [&](bool ran) {
        if (!ran) {
            return;
        }
        const bool started = w.play.color == colors::kGreen;
        if (alwaysPlays.count(w.form.AktDatei) != 0) {
            ASSERT_TRUE(started) << w.form.AktDatei << " did not start";
        }
        if (neverPlays.count(w.form.AktDatei) != 0) {
            ASSERT_FALSE(started) << w.form.AktDatei << " started";
        }
        if (started) {
            lastGoodDuration = w.player.Duration();
        }
    };
    w.form.Form_Load();

    for (int i = 0; i < events; ++i) {
        std::string what;
        const int kind = pick(100);
        if (kind < 3) {
            what = "open";
            w.dialog.answer = pool[pick(static_cast<int>(pool.size()))];
            w.open.Click();
            afterPlay(!w.dialog.answer.empty());
        } else if (kind < 5) {
            what = "play";
            const bool enabled = w.play.enabled;
            w.play.Click();
            afterPlay(enabled);
        } else if (kind < 9) {
            what = "stop";
            w.stop.Click();
        } else if (kind < 17) {
            what = "pause";
            w.pause.Click();
        } else if (kind < 19) {
            what = "info";
            w.info.Click();
        } else if (kind < 45) {
            what = "tick";
            w.timer.Elapse();
        } else if (kind < 55) {
            what = "drag";
            std::vector<std::int32_t> path;
            for (int k = pick(4); k >= 0; --k) {
                path.push_back(pick(w.slider.max + 1));
            }
            w.slider.Drag(path);
        } else if (kind < 62) {
            what = "press";
            w.slider.Press();
        } else if (kind < 70) {
            what = "track click";
            w.slider.TrackClick(pick(2) == 0);
        } else if (kind < 75) {
            what = "track repeat";
            w.slider.TrackRepeat(pick(2) == 0);
        } else if (kind < 85) {
            what = "key";
            constexpr SliderKey keys[] = {SliderKey::Left,     SliderKey::Right, SliderKey::PageUp,
                                          SliderKey::PageDown, SliderKey::Home,  SliderKey::End};
            w.slider.Key(keys[pick(6)]);
        } else if (kind < 89) {
            what = "space";
            // Play is the one handler that lets window events run.
            const int pumps = w.platform.pumps;
            w.keys.Space();
            afterPlay(w.platform.pumps != pumps);
        } else {
            what = "idle";
            QCoreApplication::processEvents();
        }
        CheckInvariants(w, lastGoodDuration, what + " #" + std::to_string(i));
        if (HasFatalFailure()) {
            FAIL() << "seed " << seed;
        }
    }
}

} // namespace
