// The programme information's lines as the panel shows them, from what a recording tells.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programme_info.h"
#include "si_writer.h"
#include "table_info.h"
#include "ts_service_info.h"

namespace {

// Checks the text lines built for a recording's programme, for jumps between programme marks, and
// for a recording that holds only service tables. The first two tests fill plain structs by hand
// and compare whole lines, so wording, order and number formats are all pinned. The last one
// builds table sections, cuts them into packets and feeds them to a TsServiceInfo, whose collected
// state TableInfoLines then turns into lines. Times go in as UTC and come out shifted by the local
// offset.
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
    // Even with no facts three lines remain; an unset reception reads as still being checked, not
    // as undisturbed.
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
    // A DVB rating from 1 to 15 stands for that number plus three years, so 9 becomes "ab 12
    // Jahren".
    now.ratings = {{"DEU", 9}};
    TsEvent next;
    // The following event gets no duration, so its line gives only a start, 21:45.
    next.start = kStart + 5400;
    next.title = "Tagesthemen";
    facts.present = now;
    facts.following = next;
    // 19:15:00 UTC plus 125 s is 19:17:05, shown as 20:17:05 with the offset of 60 minutes.
    facts.airUtc = kStart + 125;
    facts.localOffsetMinutes = 60;
    facts.audio = {"Deutsch", "Deutsch (Audiodeskription)"};
    // The loss positions are seconds into the recording: 65.0 shows as 00:01:05, and 3700.5 as
    // 01:01:40 without its half second.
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
    // The expected genre line is built from GenreName() itself, so an empty name would match
    // unnoticed without this check.
    EXPECT_FALSE(now.GenreName().empty());

    facts.reception = ProgrammeFacts::Reception{};
    // Index 6 is the reception line only while the six lines before it are all present.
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
    // Forwards, the mark at the current position does not count: 10 leads to 100. Backwards, a
    // mark one second behind is passed over: 101 leads to 10, not 100, and 11 to 0, not 10. Beyond
    // the outer marks the jump ends at 0 or at the length, 120.
    for (const Case& c :
         {Case{0, 1, 10, "Sendung: Tatort, ab 20:15"}, Case{10, 1, 100, "Ende: Tatort, 21:45"},
          Case{100, 1, 120, "Ende der Aufnahme"}, Case{101, -1, 10, "Sendung: Tatort, ab 20:15"},
          Case{11, -1, 0, "Anfang der Aufnahme"}, Case{50, -1, 10, "Sendung: Tatort, ab 20:15"}}) {
        const ProgrammeJump jump = JumpFrom(marks, c.from, 120, c.direction);
        EXPECT_EQ(jump.position, c.to) << c.from << " " << c.direction;
        EXPECT_EQ(jump.text, c.text) << c.from << " " << c.direction;
    }
}

// A recording of the tables alone: its services by the SDT's order, each with what its EIT told
// last, and when it was broadcast, in local time by the TOT (here across a new year's midnight).
TEST(TableInfo, ListsTheServicesWithTheirProgrammesAndTheTimeOfTheBroadcast) {
    constexpr std::int64_t kLate = 1546299000; // 2018-12-31 23:30:00 UTC
    // Sections are fed in this order, so a later one for the same service replaces what was told
    // before. The last check picks the other multiplex's SDT by its index, 1.
    std::vector<std::pair<std::uint16_t, SiBytes>> sections{
        {kTsSdtPid, SiSdtSection(1, 1, {{2, 0x01, "ZDF", "ZDFneo"}, {1, 0x01, "ZDF", "ZDF"}})},
        // Another multiplex's service is not the recording's.
        {kTsSdtPid, SiSdtSection(7, 1, {{70, 0x01, "ARD", "Das Erste"}}, false)},
        {kTsEitPid, SiEitSection(1, 0, SiProgramme(10, kLate - 1800, 3600, "Silvesterstadl"))},
        {kTsEitPid, SiEitSection(1, 1, SiProgramme(11, kLate + 1800, 600, "Feuerwerk"))},
        // Then the next programme runs: the last told is shown.
        {kTsEitPid, SiEitSection(1, 0, SiProgramme(11, kLate + 1800, 600, "Feuerwerk"), true, 1)},
        {kTsEitPid, SiEitSection(1, 1, std::nullopt, true, 1)},
        // Told of by the EIT alone, without a name.
        {kTsEitPid, SiEitSection(9, 0, SiProgramme(90, kTsNoTime, 0, ""))},
        {kTsTimePid, SiTotSection(kLate, {{"DEU", 60, 0, 60}})},
        {kTsTimePid, SiTdtSection(kLate + 75)},
    };
    TsServiceInfo info;
    SiBytes bytes;
    // Continuity counters run per PID, and the PID is the index here, so a section's PID must stay
    // below 0x20.
    std::uint8_t continuity[0x20] = {};
    for (const auto& [pid, section] : sections) {
        const SiBytes packets = SiPackets(pid, section, continuity[pid]);
        bytes.insert(bytes.end(), packets.begin(), packets.end());
    }
    info.FeedBytes(bytes.data(), bytes.size(), 0, true);

    std::vector<std::string> texts;
    std::vector<std::string> headings;
    for (const InfoLine& line : TableInfoLines(info)) {
        texts.push_back(line.text);
        // A heading lands in both lists, so the second comparison shows which of the lines are
        // marked as headings.
        if (line.heading) {
            headings.push_back(line.text);
        }
    }
    // ZDFneo stands first because the SDT lists it first, despite its higher number. Feuerwerk
    // starts at 00:00 UTC, hence 01:00 local time.
    EXPECT_EQ(texts, (std::vector<std::string>{"Nur Programminformation, kein Bild und kein Ton",
                                               "Gesendet am 01.01.2019 von 00:30:00 bis 00:31:15",
                                               "ZDFneo", "ZDF", "01:00–01:10  Feuerwerk",
                                               "Programm 9", "(ohne Titel)"}));
    EXPECT_EQ(headings, (std::vector<std::string>{"Nur Programminformation, kein Bild und kein Ton",
                                                  "ZDFneo", "ZDF", "Programm 9"}));

    // Tables that tell of no service of the recording and no time: nothing to show.
    TsServiceInfo other;
    const SiBytes packets = SiPackets(kTsSdtPid, sections[1].second, continuity[0]);
    other.FeedBytes(packets.data(), packets.size(), 0, true);
    EXPECT_TRUE(TableInfoLines(other).empty());
    EXPECT_TRUE(TableInfoLines(TsServiceInfo{}).empty());
}

} // namespace
