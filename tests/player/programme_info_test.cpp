// The programme information's lines as the panel shows them, from what a recording tells.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programme_info.h"

namespace {

std::vector<std::string> Texts(const ProgrammeFacts& facts) {
    std::vector<std::string> texts;
    for (const InfoLine& line : ProgrammeInfoLines(facts)) {
        texts.push_back(line.text);
    }
    return texts;
}

// 2026-12-26 19:15:00 UTC.
constexpr std::int64_t kStart = 1798312500;

TEST(ProgrammeInfo, SaysWhatTheRecordingTellsAndSaysSoWhereItTellsNothing) {
    ProgrammeFacts none;
    EXPECT_EQ(Texts(none),
              (std::vector<std::string>{"Die Aufnahme enthält keine Programminformation.",
                                        "Empfang: wird noch geprüft …", "Untertitel: keine"}));

    ProgrammeFacts facts;
    facts.serviceName = "Das Erste";
    TsEvent now;
    now.start = kStart;
    now.duration = 5400;
    now.title = "Tatort";
    now.shortText = "Borowski und der Schatten";
    now.genres = {{0x1, 0x0}};
    now.ratings = {{"DEU", 9}};
    TsEvent next;
    next.start = kStart + 5400;
    next.title = "Tagesthemen";
    facts.present = now;
    facts.following = next;
    facts.airUtc = kStart + 125;
    facts.localOffsetMinutes = 60;
    facts.audio = {"Deutsch", "Deutsch (Audiodeskription)"};
    facts.reception = ProgrammeFacts::Reception{2, 0, 0, {65.0, 3700.5}, {}};
    const std::vector<std::string> texts = Texts(facts);
    const std::vector<std::string> expected{"Das Erste",
                                            "20:15–21:45  Tatort",
                                            "Borowski und der Schatten",
                                            std::string(now.GenreName()) + " · ab 12 Jahren",
                                            "Danach ab 21:45: Tagesthemen",
                                            "Gesendet um 20:17:05",
                                            "Empfang: 2 Paketverluste (bei 00:01:05, 01:01:40)",
                                            "Ton: Deutsch, Deutsch (Audiodeskription)",
                                            "Untertitel: keine"};
    EXPECT_EQ(texts, expected);
    EXPECT_FALSE(now.GenreName().empty());

    facts.reception = ProgrammeFacts::Reception{};
    EXPECT_EQ(Texts(facts)[6], "Empfang: ungestört");
}

TEST(ProgrammeInfo, MarksNameTheProgrammeAndWhereThereAreNoneTheRecordingsEnds) {
    const std::vector<ProgrammeMark> marks{{10.0, "Tatort", false, "20:15"},
                                           {100.0, "Tatort", true, "21:45"}};
    struct Case {
        double from;
        int direction;
        double to;
        const char* text;
    };
    for (const Case& c :
         {Case{0, 1, 10, "Sendung: Tatort, ab 20:15"}, Case{10, 1, 100, "Ende: Tatort, 21:45"},
          Case{100, 1, 120, "Ende der Aufnahme"}, Case{101, -1, 10, "Sendung: Tatort, ab 20:15"},
          Case{11, -1, 0, "Anfang der Aufnahme"}, Case{50, -1, 10, "Sendung: Tatort, ab 20:15"}}) {
        const ProgrammeJump jump = JumpFrom(marks, c.from, 120, c.direction);
        EXPECT_EQ(jump.position, c.to) << c.from << " " << c.direction;
        EXPECT_EQ(jump.text, c.text) << c.from << " " << c.direction;
    }
}

} // namespace
