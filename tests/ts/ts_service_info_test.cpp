// The service information collected over a recording: service names, programme changes with the
// offsets where they are first seen, and the broadcast's clock; on recordings made here and on
// real broadcast clips.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "memory_recording.h"
#include "recordings.h"
#include "si_writer.h"
#include "synthetic_recording.h"
#include "ts_packet_walker.h"
#include "ts_service_info.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::int64_t k20h00 = 1683230400; // 2023-05-04 20:00:00 UTC
constexpr std::size_t kMiB = 1 << 20;

Bytes Television(std::int64_t size) {
    SyntheticLayout layout;
    layout.size = size;
    SyntheticRecording r(layout);
    Bytes bytes(static_cast<std::size_t>(size));
    r.ReadAt(0, bytes.data(), bytes.size());
    return bytes;
}

// Short and extended text are made from the title with different prefixes, so a test can tell
// which field a text came from.
SiEvent Programme(std::uint16_t id, std::int64_t start, int minutes, const std::string& title) {
    SiEvent e = SiProgramme(id, start, minutes * 60, title);
    e.shortText = "Kurz: " + title;
    e.extended = {"Lang: " + title};
    // Read back below as "Film/Drama".
    e.genres = {0x10};
    // DVB codes the age less three: 9 means 12 years, which is what MinimumAge returns.
    e.ratings = {{"DEU", 9}};
    return e;
}

std::size_t OnPacket(std::size_t offset) {
    // Integer division rounds down to a packet's start: 1000 gives 5 * 188 = 940.
    return offset / kTsPacketSize * kTsPacketSize;
}

// The evening on service 1: the news, then a crime film from a third of the way, then the late
// news from two thirds.
SiPlan Evening(std::size_t size) {
    SiPlan plan;
    plan.services = {{1, 0x19, "ARD", "Das Erste HD"}, {2, 0x02, "ARD", "WDR 2"}};
    // Each programme starts as the one before ends: 900 s is 15 minutes, and 900 + 90 * 60 = 6300.
    plan.programmes = {Programme(100, k20h00, 15, "Tagesschau"),
                       Programme(101, k20h00 + 900, 90, "Tatort"),
                       Programme(102, k20h00 + 6300, 30, "Tagesthemen")};
    // Two places for three programmes, since the first is on from the start. They are byte
    // positions and do not follow from the scheduled times.
    plan.startsAt = {OnPacket(size / 3), OnPacket(size * 2 / 3)};
    // Ten seconds before the scheduled start of the second programme.
    plan.utc = k20h00 + 890;
    return plan;
}

// A missing event becomes a string too, so that comparing it fails the test or passes it without
// touching a null pointer.
std::string TitleOf(const std::shared_ptr<const TsEvent>& e) {
    return e ? e->title : "(none)";
}

TEST(ServiceInfo, FindsTheProgrammeChangesOfAMadeRecording) {
    const SiRecording rec = WithServiceInformation(Television(4 * kMiB), Evening(4 * kMiB));
    ASSERT_EQ(rec.changes.size(), 2u);
    TsServiceInfo info;
    // The recording is fed in one go from file offset 0; the last argument says that the data ends
    // here.
    info.FeedBytes(rec.bytes.data(), rec.bytes.size(), 0, true);

    ASSERT_EQ(info.Services().size(), 2u);
    ASSERT_TRUE(info.Service(1));
    EXPECT_EQ(info.Service(1)->name, "Das Erste HD");
    EXPECT_EQ(info.Service(2)->name, "WDR 2");
    EXPECT_EQ(info.Service(3), nullptr);

    const TsServiceGuide* guide = info.Guide(1);
    ASSERT_TRUE(guide);
    EXPECT_TRUE(guide->actual);
    ASSERT_EQ(guide->entries.size(), 3u) << "one entry a programme: nothing in between";
    // The first entry is what was already on when the recording began, so it is no boundary: three
    // entries, two changes.
    const std::vector<const TsGuideEntry*> boundaries = guide->Boundaries();
    ASSERT_EQ(boundaries.size(), 2u);
    // Compared with the offsets the writer reports for the finished recording, not with the plan's
    // startsAt.
    EXPECT_EQ(boundaries[0]->offset, rec.changes[0]);
    EXPECT_EQ(boundaries[1]->offset, rec.changes[1]);
    EXPECT_EQ(TitleOf(boundaries[0]->present), "Tatort");
    EXPECT_EQ(boundaries[0]->present->start, k20h00 + 900);

    struct At {
        std::int64_t offset;
        std::string present;
        std::string following;
    };
    // An entry holds from its own offset up to the byte before the next one. The last probe is one
    // past the final byte and still gets the last entry.
    for (const At& at :
         {At{0, "Tagesschau", "Tatort"}, At{rec.changes[0] - 1, "Tagesschau", "Tatort"},
          At{rec.changes[0], "Tatort", "Tagesthemen"}, At{rec.changes[1], "Tagesthemen", "(none)"},
          At{static_cast<std::int64_t>(rec.bytes.size()), "Tagesthemen", "(none)"}}) {
        const TsGuideEntry* e = guide->At(at.offset);
        ASSERT_TRUE(e);
        EXPECT_EQ(TitleOf(e->present), at.present) << "at " << at.offset;
        EXPECT_EQ(TitleOf(e->following), at.following) << "at " << at.offset;
    }
    const TsEvent& tatort = *boundaries[0]->present;
    EXPECT_EQ(tatort.shortText, "Kurz: Tatort");
    EXPECT_EQ(tatort.extendedText, "Lang: Tatort");
    EXPECT_EQ(tatort.GenreName(), "Film/Drama");
    EXPECT_EQ(tatort.MinimumAge("DEU"), 12);
    EXPECT_EQ(tatort.runningStatus, 4);
}

TEST(ServiceInfo, ReadsInPiecesAsInOne) {
    const SiRecording rec = WithServiceInformation(Television(2 * kMiB), Evening(2 * kMiB));
    TsServiceInfo whole;
    whole.FeedBytes(rec.bytes.data(), rec.bytes.size(), 0, true);
    // Pieces off the packet grid, each reaching past the next one's start.
    TsServiceInfo pieces;
    // Not a multiple of 188: 100000 = 531 * 188 + 172, so the second piece already begins inside a
    // packet.
    constexpr std::size_t kPiece = 100000;
    for (std::size_t at = 0; at < rec.bytes.size(); at += kPiece) {
        // The overlap lets a packet cut by one piece's end be read, and some packets are then fed
        // twice. The equal counts below show that such repeats add neither entries nor time
        // samples.
        const std::size_t end =
            std::min(rec.bytes.size(), at + kPiece + 2 * TsPacketWalker::kContext);
        pieces.FeedBytes(rec.bytes.data() + at, end - at, static_cast<std::int64_t>(at),
                         end == rec.bytes.size());
    }
    // The lambda below follows Guide(1) without a check, so both guides must exist first.
    ASSERT_TRUE(whole.Guide(1) && pieces.Guide(1));
    const auto offsets = [](const TsServiceInfo& info) {
        std::vector<std::int64_t> out;
        for (const TsGuideEntry& e : info.Guide(1)->entries) {
            out.push_back(e.offset);
        }
        return out;
    };
    EXPECT_EQ(offsets(pieces), offsets(whole));
    EXPECT_EQ(pieces.Services().size(), 2u);
    EXPECT_EQ(pieces.TimeSamples().size(), whole.TimeSamples().size());
}

TEST(ServiceInfo, KeepsATimeSampleAMinuteAndWhereTheClockGoesBack) {
    SiPlan plan = Evening(4 * kMiB);
    plan.bytesPerSecond = 20000; // 4 MiB: 210 seconds of broadcast time
    const std::int64_t start = plan.utc;
    // An offset of 60 minutes that becomes 120 at start + 100, so the queries at the end can ask
    // on both sides of the change.
    plan.localOffsets = {{"DEU", 60, start + 100, 120}};
    Bytes joined = WithServiceInformation(Television(4 * kMiB), plan).bytes;
    const std::size_t join = joined.size();
    plan.utc = start - 3600; // a recording of an hour before, appended
    const Bytes second = WithServiceInformation(Television(4 * kMiB), plan).bytes;
    joined.insert(joined.end(), second.begin(), second.end());

    TsServiceInfo info;
    info.FeedBytes(joined.data(), joined.size(), 0, true);
    const std::vector<TsTimeSample>& samples = info.TimeSamples();
    // Four for each half: one at its first time and one for each full minute of its 210 seconds.
    ASSERT_EQ(samples.size(), 8u);
    EXPECT_EQ(samples[0].utc, start);
    EXPECT_LT(samples[0].offset, 5 * 188) << "in the first round of tables";
    // The clock falls by an hour at the join, and a sample is taken there at once rather than
    // after a minute.
    EXPECT_EQ(samples[4].utc, start - 3600);
    EXPECT_GE(samples[4].offset, static_cast<std::int64_t>(join));
    // Index 4 is left out because its step goes backwards.
    for (std::size_t i : {1u, 2u, 3u, 5u, 6u, 7u}) {
        EXPECT_GE(samples[i].utc - samples[i - 1].utc, 60) << i;
        // A sample can only be taken when a time table arrives, so the step may run a few seconds
        // over the minute.
        EXPECT_LT(samples[i].utc - samples[i - 1].utc, 66) << i;
    }
    ASSERT_TRUE(info.LatestTime());
    EXPECT_NEAR(static_cast<double>(info.LatestTime()->utc), start - 3600 + 210, 6);

    // The country code matches whatever its case.
    EXPECT_EQ(info.LocalOffsetMinutes("deu", start), 60);
    // The new offset holds from the very second of the change.
    EXPECT_EQ(info.LocalOffsetMinutes("DEU", start + 100), 120);
    EXPECT_EQ(info.LocalOffsetMinutes("", start), 60);
    // A country the stream does not list gives no value rather than another country's.
    EXPECT_EQ(info.LocalOffsetMinutes("FRA", start), std::nullopt);
}

// Feeds the packets in `bytes` from file offset `offset` on; the next offset.
std::int64_t FeedPackets(TsServiceInfo& info, const Bytes& bytes, std::int64_t offset) {
    // Feeds whole packets only; bytes at the end that do not fill one are left out. Passing the
    // returned offset to the next call makes several calls look like one continuous file.
    for (std::size_t at = 0; at + kTsPacketSize <= bytes.size(); at += kTsPacketSize) {
        info.Feed(offset, TsPacket(bytes.data() + at, kTsPacketSize), bytes.data() + at);
        offset += kTsPacketSize;
    }
    return offset;
}

TEST(ServiceInfo, SectionsAcrossPacketsAndDamagedCopies) {
    std::vector<SiService> services;
    // Twelve services with long names push the section past two packets, so that one in the middle
    // can be lost.
    for (std::uint16_t id = 1; id <= 12; ++id) {
        services.push_back({id, 0x01, "Anbieter", "Programm Nummer " + std::to_string(id)});
    }
    const Bytes sdt = SiSdtSection(1, 1, services);
    std::uint8_t continuity = 0;
    Bytes copy = SiPackets(kTsSdtPid, sdt, continuity);
    ASSERT_GE(copy.size(), 3 * kTsPacketSize) << "the section spans packets";

    TsServiceInfo info;
    Bytes lost = copy;
    // Takes out the second packet and keeps the first and the later ones, so the section has a
    // beginning and an end but a gap between.
    lost.erase(lost.begin() + kTsPacketSize, lost.begin() + 2 * kTsPacketSize);
    std::int64_t offset = FeedPackets(info, lost, 0);
    EXPECT_TRUE(info.Services().empty()) << "a copy that lost a packet";

    const Bytes eit = SiEitSection(1, 0, Programme(5, k20h00, 30, "Tagesschau"));
    offset = FeedPackets(info, SiPackets(kTsEitPid, eit, continuity), offset);
    // Another event under another version number: were the section accepted, the guide would show
    // "Falsch".
    Bytes damaged = SiEitSection(1, 0, Programme(6, k20h00, 30, "Falsch"), true, 1);
    // The bit is flipped after the section was built, so its CRC no longer fits.
    damaged[30] ^= 0x01;
    offset = FeedPackets(info, SiPackets(kTsEitPid, damaged, continuity), offset);

    offset = FeedPackets(info, SiPackets(kTsSdtPid, sdt, continuity), offset);
    // The same section, now whole, is accepted: the copy dropped earlier must not count as already
    // seen.
    ASSERT_EQ(info.Services().size(), 12u);
    EXPECT_EQ(info.Services()[11].name, "Programm Nummer 12");
    ASSERT_TRUE(info.Guide(1));
    ASSERT_EQ(info.Guide(1)->entries.size(), 1u) << "the damaged copy changes nothing";
    EXPECT_EQ(TitleOf(info.Guide(1)->entries[0].present), "Tagesschau");

    // A new version of the SDT is the SDT.
    FeedPackets(
        info, SiPackets(kTsSdtPid, SiSdtSection(1, 1, {{3, 0x01, "", "Neu"}}, true, 1), continuity),
        offset);
    // The list is replaced, not merged: twelve services become one.
    ASSERT_EQ(info.Services().size(), 1u);
    EXPECT_EQ(info.Services()[0].name, "Neu");
}

TEST(ServiceInfo, BoundedWhateverTheInput) {
    TsServiceInfo info;
    std::uint8_t continuity = 0;
    std::int64_t offset = 0;
    // Each round sends a new programme for service 1 of the recording's own stream and one
    // programme for a service of another stream. Both kinds go well past their limits.
    for (int i = 0; i < 1500; ++i) {
        const auto id = static_cast<std::uint16_t>(i);
        // The version changes from each section to the next, so none can pass for a repeat of the
        // one before. The cast wraps after 255.
        const Bytes eit = SiEitSection(1, 0, Programme(id, k20h00 + i * 60, 1, "Folge"), true,
                                       static_cast<std::uint8_t>(i));
        offset = FeedPackets(info, SiPackets(kTsEitPid, eit, continuity), offset);
        const Bytes other = SiEitSection(id, 0, Programme(1, k20h00, 1, "Anderswo"), false);
        offset = FeedPackets(info, SiPackets(kTsEitPid, other, continuity), offset);
    }
    ASSERT_TRUE(info.Guide(1));
    EXPECT_EQ(info.Guide(1)->entries.size(), TsServiceInfo::kEntriesMax);
    // The recording's own service is counted on top of the limit for the others, so a flood of
    // foreign services cannot push it out.
    EXPECT_EQ(info.Guides().size(), 1 + TsServiceInfo::kOtherGuidesMax);
    for (const TsServiceGuide& g : info.Guides()) {
        if (!g.actual) {
            // Each foreign service sent a single section.
            EXPECT_EQ(g.entries.size(), 1u);
        }
    }
}

// The real clips.
void Collect(const std::string& name, TsServiceInfo* info) {
    const TestRecording clip{name, true};
    const std::string missing = clip.Missing();
    if (!missing.empty()) {
        // The skip leaves this helper only, not the test that called it. Callers therefore ask
        // IsSkipped() and return themselves before they look at the empty info.
        GTEST_SKIP() << missing;
    }
    const Bytes bytes = ReadFile(clip.Path());
    ASSERT_FALSE(bytes.empty());
    info->FeedBytes(bytes.data(), bytes.size(), 0, true);
}

// The names of the services of the SDT of the recording's own transport stream.
std::vector<std::string> ActualNames(const TsServiceInfo& info) {
    std::vector<std::string> out;
    for (const TsSdtService& s : info.Services()) {
        // The list also holds services announced for other transport streams; the flag tells them
        // apart.
        if (s.actual) {
            out.push_back(s.name);
        }
    }
    return out;
}

TEST(ServiceInfoClips, TwoCanalServicesAndTheirProgrammes) {
    TsServiceInfo info;
    Collect("canal_two_services_eit.trp", &info);
    if (IsSkipped()) {
        return;
    }
    const std::vector<std::string> actual = ActualNames(info);
    EXPECT_EQ(actual, (std::vector<std::string>{"CANAL+ DECALE", "CNEWS"}));
    ASSERT_TRUE(info.Service(8810));
    EXPECT_EQ(info.Service(8810)->provider, "CSAT");
    EXPECT_EQ(info.Service(8810)->type, 0x19);

    struct Expected {
        std::uint16_t service;
        std::string present;
        std::string following;
        std::int64_t start;
    };
    for (const Expected& x : {Expected{8802, "LE GROS JOURNAL", "LES NOUVEAUX EXPLORATEURS",
                                       1503489060}, // 2017-08-23 11:51 UTC
                              Expected{8810, "LA NEWSROOM", "LA NEWSROOM", 1503486000}}) {
        // Both services belong to the recording's own stream, hence the check of the flag. For
        // 8810 present and following share a title, so the start time is what pins down which one
        // is present.
        const TsServiceGuide* g = info.Guide(x.service);
        ASSERT_TRUE(g) << x.service;
        EXPECT_TRUE(g->actual);
        ASSERT_EQ(g->entries.size(), 1u) << "three seconds: no change";
        EXPECT_EQ(TitleOf(g->entries[0].present), x.present);
        EXPECT_EQ(TitleOf(g->entries[0].following), x.following);
        ASSERT_TRUE(g->entries[0].present);
        EXPECT_EQ(g->entries[0].present->start, x.start);
        EXPECT_EQ(g->entries[0].present->language, "fre");
    }
    const TsEvent& next = *info.Guide(8802)->entries[0].following;
    ASSERT_GE(next.items.size(), 2u);
    EXPECT_EQ(next.items[1].text, std::string("Timoth\u00D8e Janssen"))
        << "sent in ISO 8859-1 without saying so: read as the default table says";
    EXPECT_GT(info.Guides().size(), 10u) << "the other transport streams' services";
}

TEST(ServiceInfoClips, TerrestrialServicesTheirGuideAndTheTime) {
    TsServiceInfo info;
    Collect("tnt_si_eit_only.trp", &info);
    if (IsSkipped()) {
        return;
    }
    const std::vector<std::string> actual = ActualNames(info);
    EXPECT_EQ(actual, (std::vector<std::string>{"M6", "W9", "Arte", "France 5", "6ter"}));
    EXPECT_GT(info.Services().size(), actual.size()) << "and other multiplexes' services";

    // The guide is tested before its entries are looked at, and the entries before the first is
    // used below.
    ASSERT_TRUE(info.Guide(1031) && !info.Guide(1031)->entries.empty());
    const std::shared_ptr<const TsEvent> arte = info.Guide(1031)->entries[0].present;
    ASSERT_TRUE(arte);
    EXPECT_EQ(arte->title, "Conte d'\u00E9t\u00E9");
    EXPECT_NE(arte->extendedText.find("\u00C9ric Rohmer"), std::string::npos)
        << "the second descriptor's piece, in the table of the first";
    EXPECT_NE(arte->extendedText.find('\n'), std::string::npos);
    EXPECT_EQ(arte->GenreName(), "Film/Drama");
    ASSERT_TRUE(info.Guide(1026) && info.Guide(1026)->entries[0].present);
    EXPECT_EQ(info.Guide(1026)->entries[0].present->title, "NCIS");
    // Each country has its own ratings, so the age is asked for by country code.
    EXPECT_EQ(info.Guide(1026)->entries[0].present->MinimumAge("FRA"), 10);

    ASSERT_FALSE(info.TimeSamples().empty());
    const std::int64_t first = info.TimeSamples()[0].utc;
    EXPECT_EQ(first, 1548161469); // 2019-01-22 12:51:09 UTC
    EXPECT_EQ(info.LocalOffsetMinutes("FRA", first), 60);
    // The January clip already announces the change to summer time in March, so a time after the
    // recording's end gets the later offset.
    EXPECT_EQ(info.LocalOffsetMinutes("FRA", 1553994000), 120); // from 2019-03-31 01:00 UTC
}

} // namespace
