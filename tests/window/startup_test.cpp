/*
 * Checks what Form_Load makes of the command line: which path it takes over, which start directory
 * follows from it and whether playback begins. Each case sets up the fake platform first and then
 * calls Form_Load, which reads it, so the order matters. The results are read back from the form
 * and from the fake player, caption, button and timer.
 */
#include <gtest/gtest.h>

#include "fakes.h"

namespace {

// Also the start directory expected wherever the case does not play or its path has no separator.
constexpr const char* kAppDir = "/opt/vantiro/bin";

struct StartCase {
    const char* name;
    const char* commandLine;
    const char* aktDatei;
    const char* startVerzeichnis;
    // Whether the path is expected to start playing; if not, the path is still taken over but the
    // player must stay untouched.
    bool plays;
};

class Startup : public testing::TestWithParam<StartCase> {};

TEST_P(Startup, TakesOverTheQuotedRecording) {
    const StartCase& c = GetParam();
    FakeWindow w;
    w.platform.appPath = kAppDir;
    w.platform.commandLine = c.commandLine;
    w.form.Form_Load();

    EXPECT_EQ(w.form.AktDatei, c.aktDatei);
    EXPECT_EQ(w.form.StartVerzeichnis, c.startVerzeichnis);
    if (c.plays) {
        // The list is compared in order: Stop comes before PlayFile even though nothing has played
        // yet, and the length is asked for last.
        EXPECT_EQ(w.player.CallsExcept({}),
                  (std::vector<std::string>{"Stop", std::string("PlayFile(") + c.aktDatei + ")",
                                            "Duration"}));
        EXPECT_EQ(w.caption.text, std::string("Vantiro - ") + c.aktDatei);
        EXPECT_EQ(w.play.color, colors::kGreen);
    } else {
        EXPECT_TRUE(w.player.calls.empty());
        EXPECT_EQ(w.caption.text, "Vantiro");
        EXPECT_EQ(w.play.color, w.platform.face);
    }
    // The timer ticks from the start, with or without a recording.
    EXPECT_TRUE(w.timer.enabled);
}

// The first and last characters are cut whether or not they are quotes: "/home/anna/film.trp"
// without quotes becomes "home/anna/film.tr", which no longer ends in .trp and does not play. The
// ending is case-sensitive, so film.TRP does not play either.
INSTANTIATE_TEST_SUITE_P(
    Cases, Startup,
    testing::Values(
        StartCase{"NoArgument", "", "", kAppDir, false},
        StartCase{"QuotedTrp", "\"/home/anna/Aufnahmen/film.trp\"", "/home/anna/Aufnahmen/film.trp",
                  "/home/anna/Aufnahmen", true},
        StartCase{"QuotedTs", "\"/home/anna/film.ts\"", "/home/anna/film.ts", kAppDir, false},
        StartCase{"UpperCaseTrp", "\"/home/anna/film.TRP\"", "/home/anna/film.TRP", kAppDir, false},
        StartCase{"UnquotedLosesFirstAndLast", "/home/anna/film.trp", "home/anna/film.tr", kAppDir,
                  false},
        StartCase{"TwoCharacters", "ab", "", kAppDir, false},
        StartCase{"EmptyQuotes", "\"\"", "", kAppDir, false},
        StartCase{"OneCharacter", "x", "", kAppDir, false},
        StartCase{"FileInTheRoot", "\"/film.trp\"", "/film.trp", "/", true},
        StartCase{"NoSeparator", "\"film.trp\"", "film.trp", kAppDir, true},
        StartCase{"SeparatorOnlyFirst", "/film.trp\"", "film.trp", kAppDir, true},
        StartCase{"SpacesAndUmlauts", "\"/home/anna/Spielfilme ÄÖÜ/Schöne Grüße.trp\"",
                  "/home/anna/Spielfilme ÄÖÜ/Schöne Grüße.trp", "/home/anna/Spielfilme ÄÖÜ", true},
        // Cutting the enclosing characters never splits a multibyte one.
        StartCase{"UnquotedEndsInUmlaut", "/a/bä", "a/b", kAppDir, false},
        StartCase{"QuoteInsideThePath", "\"/a\"b/c.trp\"", "/a\"b/c.trp", "/a\"b", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The two displays round differently: 3723.6 seconds gives 3724 as the slider's end, but the text
// drops the fraction and shows 3723 seconds, 01:02:03.
TEST(StartupPlayback, StartedRecordingSetsSliderAndLength) {
    FakeWindow w;
    w.player.nextDuration = 3723.6;
    w.platform.commandLine = "\"/rec/a.trp\"";
    w.form.Form_Load();
    EXPECT_EQ(w.slider.max, 3724);
    EXPECT_EQ(w.slider.min, 0);
    EXPECT_EQ(w.slider.ticks, 186);
    EXPECT_EQ(w.length.text, "01:02:03");
}

} // namespace
