// The service information parsers on tables made here: SDT, EIT present/following, TDT and TOT,
// whole, damaged and with lengths that lie.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "si_writer.h"
#include "ts_genre.h"
#include "ts_section.h"
#include "ts_si_tables.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds DVB service information sections in memory, feeds them to the table parsers and checks
// each decoded field or that nothing comes back. Sections start in the SiXxxSection writers; the
// byte helpers below add descriptors the writers would not produce, or break single bytes at fixed
// offsets. An edit that must get past the checksum goes through Resealed or TsSealSection, so that
// the rejection or result comes from the edited field and not from the CRC. The tests share no
// mutable state and can run in any order.
constexpr std::int64_t k20h15 = 1683231300; // 2023-05-04 20:15:00 UTC

// `s` with its section_length and CRC made to fit again after an edit.
Bytes Resealed(Bytes s) {
    // Drops the old CRC_32, since TsSealSection appends a new one. The input therefore has to end
    // in a CRC: a TDT has none and would lose time bytes here, and fewer than four bytes would
    // make the size wrap.
    s.resize(s.size() - 4);
    return TsSealSection(std::move(s));
}

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// The length field is one byte, so a payload over 255 bytes would get a length that no longer
// matches it. The longest one used here, a 250 character title, comes to 3 + 1 + 250 + 1 = 255 and
// just fits.
Bytes Descriptor(std::uint8_t tag, const Bytes& payload) {
    Bytes d = {tag, static_cast<std::uint8_t>(payload.size())};
    d.insert(d.end(), payload.begin(), payload.end());
    return d;
}

// Byte layout that the tests index into: tag at 0, length at 1, language at 2 to 4, title length
// at 5, then the title, the text length and the text. The language has to be three characters for
// these offsets to hold.
Bytes ShortEvent(const std::string& language, const std::string& title, const std::string& text) {
    Bytes p = Text(language);
    p.push_back(static_cast<std::uint8_t>(title.size()));
    p.insert(p.end(), title.begin(), title.end());
    p.push_back(static_cast<std::uint8_t>(text.size()));
    p.insert(p.end(), text.begin(), text.end());
    return Descriptor(0x4D, p);
}

struct Item {
    std::string description;
    std::string text;
};

// Number and last number share one byte, four bits each, so both must stay within 0 to 15: number
// 1 of last 2 gives 0x12. With a three letter language, the length of the items lands at offset 6
// of the finished descriptor.
Bytes ExtendedEvent(int number, int last, const std::string& language,
                    const std::vector<Item>& items, const std::string& text) {
    Bytes p = {static_cast<std::uint8_t>(number << 4 | last)};
    p.insert(p.end(), language.begin(), language.end());
    Bytes i;
    for (const Item& item : items) {
        i.push_back(static_cast<std::uint8_t>(item.description.size()));
        i.insert(i.end(), item.description.begin(), item.description.end());
        i.push_back(static_cast<std::uint8_t>(item.text.size()));
        i.insert(i.end(), item.text.begin(), item.text.end());
    }
    p.push_back(static_cast<std::uint8_t>(i.size()));
    p.insert(p.end(), i.begin(), i.end());
    p.push_back(static_cast<std::uint8_t>(text.size()));
    p.insert(p.end(), text.begin(), text.end());
    return Descriptor(0x4E, p);
}

// An EIT present section of service 1 with one event (id 7, 20:15, 90 minutes, running) whose
// descriptor loop is `descriptors`, taken as they are.
Bytes EitWith(const std::vector<Bytes>& descriptors) {
    // The title here is a placeholder: its descriptor is cut away by the resize below, and only
    // the header and the fixed event fields survive.
    Bytes s = SiEitSection(1, 0, SiEvent{7, k20h15, 5400, 4, "deu", "x", "", {}, {}, {}, {}});
    s.resize(14 + 10); // the header and the event's fields before its loop
    Bytes loop;
    for (const Bytes& d : descriptors) {
        loop.insert(loop.end(), d.begin(), d.end());
    }
    // The top three bits are the running status, 4 giving 0x80, and the low four bits are the high
    // part of the 12-bit loop length. A loop of 3585 bytes is written as 0x8E 0x01; one over 4095
    // would spill into the status bits.
    s.push_back(static_cast<std::uint8_t>(0x80 | (loop.size() >> 8)));
    s.push_back(static_cast<std::uint8_t>(loop.size()));
    s.insert(s.end(), loop.begin(), loop.end());
    return TsSealSection(s);
}

// ASSERT macros need a function returning void, so a failure is recorded with ADD_FAILURE and a
// default event is returned. The calling test goes on and may report further mismatches after this
// one.
TsEvent OnlyEvent(const Bytes& section) {
    const std::optional<TsEit> eit = TsParseEitPf(section.data(), section.size());
    if (!eit || eit->events.size() != 1) {
        ADD_FAILURE() << "no event";
        return {};
    }
    return eit->events.front();
}

TEST(Sdt, ServicesWithTheirNames) {
    // A leading byte 0x05 selects ISO 8859-9, in which 0xDC is Ü; the names come back as UTF-8
    // without that selector. The first service has no selector and uses the default table.
    const Bytes s = SiSdtSection(
        0x0441, 0x0001,
        {{0x6D66, 0x19, "ARD", "Das Erste HD"}, {0x6D67, 0x02, "\005ARD", "\005WDR 2 \xDC"}});
    const std::optional<TsSdt> sdt = TsParseSdt(s.data(), s.size());
    ASSERT_TRUE(sdt);
    EXPECT_TRUE(sdt->actual);
    EXPECT_EQ(sdt->transportStreamId, 0x0441);
    EXPECT_EQ(sdt->originalNetworkId, 0x0001);
    ASSERT_EQ(sdt->services.size(), 2u);
    EXPECT_EQ(sdt->services[0].serviceId, 0x6D66);
    EXPECT_EQ(sdt->services[0].type, 0x19);
    EXPECT_EQ(sdt->services[0].provider, "ARD");
    EXPECT_EQ(sdt->services[0].name, "Das Erste HD");
    EXPECT_EQ(sdt->services[0].runningStatus, 4);
    EXPECT_EQ(sdt->services[1].name, "WDR 2 Ü");
    EXPECT_EQ(sdt->services[1].provider, "ARD");

    // The last argument makes this the table of another transport stream. The flag has to show
    // both on the table and on its services.
    const Bytes other = SiSdtSection(2, 1, {{5, 0x01, "", "Anderswo"}}, false);
    const std::optional<TsSdt> o = TsParseSdt(other.data(), other.size());
    ASSERT_TRUE(o);
    EXPECT_FALSE(o->actual);
    EXPECT_FALSE(o->services.at(0).actual);
}

// Damage after which a table gives nothing.
struct DropCase {
    // Becomes part of the test's name, so it must be unique among the cases and consist of
    // letters, digits or underscores.
    std::string name;
    // A function rather than the bytes, so the section is built when the test runs and not while
    // the cases are being registered.
    std::function<Bytes()> section;
};

Bytes GoodSdt() {
    return SiSdtSection(1, 1, {{1, 0x01, "P", "Eins"}, {2, 0x01, "P", "Zwei"}});
}

Bytes GoodEit() {
    SiEvent e{7, k20h15, 5400, 4, "deu", "Tatort", "Krimi", {"Lang"}, {}, {0x11}, {}};
    return SiEitSection(1, 0, e);
}

class Dropped : public testing::TestWithParam<DropCase> {};

TEST_P(Dropped, GiveNothing) {
    // Each section goes to all three parsers, so a case needs no note of which table it damages,
    // and a parser must also refuse tables that are not its own.
    const Bytes s = GetParam().section();
    EXPECT_FALSE(TsParseSdt(s.data(), s.size()));
    EXPECT_FALSE(TsParseEitPf(s.data(), s.size()));
    EXPECT_FALSE(TsParseTime(s.data(), s.size()));
}

// Cases about the checksum or a missing byte leave the section unsealed. Those about a length or
// flag seal it again; otherwise the CRC check would reject them first and the intended check would
// go untested.
INSTANTIATE_TEST_SUITE_P(
    Tables, Dropped,
    testing::Values(DropCase{"SdtCrcFails",
                             [] {
                                 Bytes s = GoodSdt();
                                 s[14] ^= 0x01;
                                 return s;
                             }},
                    DropCase{"SdtCutShort",
                             [] {
                                 Bytes s = GoodSdt();
                                 s.pop_back();
                                 return s;
                             }},
                    DropCase{"SdtServiceLoopPastTheEnd",
                             [] {
                                 Bytes s = GoodSdt();
                                 // Service entries start after 11 header bytes; within an entry
                                 // come two bytes of id, one of flags and two holding status and
                                 // loop length, so offset 4 is the low length byte.
                                 s[11 + 4] += 40; // the first service's descriptors_loop_length
                                 return Resealed(s);
                             }},
                    DropCase{"SdtDescriptorPastItsLoop",
                             [] {
                                 Bytes s = GoodSdt();
                                 // One byte more is enough to push the descriptor past its loop,
                                 // while the loop itself still fits the section.
                                 s[11 + 5 + 1] += 1; // the first service descriptor's length
                                 return Resealed(s);
                             }},
                    DropCase{"SdtNotCurrent",
                             [] {
                                 Bytes s = GoodSdt();
                                 // Clears current_next_indicator, the lowest bit of this byte: a
                                 // table announced for later must not be taken as valid now.
                                 s[5] &= 0xFE;
                                 return Resealed(s);
                             }},
                    DropCase{"SdtWithoutSyntaxBit",
                             [] {
                                 Bytes s = GoodSdt();
                                 s[1] &= 0x7F;
                                 return Resealed(s);
                             }},
                    DropCase{"EitCrcFails",
                             [] {
                                 Bytes s = GoodEit();
                                 s[20] ^= 0x80;
                                 return s;
                             }},
                    DropCase{"EitCutInTheEvent",
                             [] {
                                 Bytes s = GoodEit();
                                 // Leaves 6 bytes after the 14 byte header, half of the 12 fixed
                                 // bytes an event needs before its descriptors. The CRC is already
                                 // cut off, so this is sealed directly instead of through
                                 // Resealed.
                                 s.resize(20);
                                 return TsSealSection(s);
                             }},
                    DropCase{"EitEventLoopPastTheEnd",
                             [] {
                                 Bytes s = GoodEit();
                                 // The loop now ends three bytes too far, which is still inside
                                 // the four CRC bytes. A bounds check against the whole section
                                 // would let it through; the end has to be measured without the
                                 // CRC.
                                 s[14 + 11] += 3;
                                 return Resealed(s);
                             }},
                    DropCase{"EitDescriptorPastItsLoop",
                             [] {
                                 return EitWith({{0x4D, 200, 'd', 'e', 'u'}});
                             }},
                    DropCase{"EitSchedule",
                             [] {
                                 Bytes s = GoodEit();
                                 // 0x50 is a schedule table, which has the same layout as
                                 // present/following, so only the table id tells them apart.
                                 s[0] = 0x50;
                                 return Resealed(s);
                             }},
                    DropCase{"TotCrcFails",
                             [] {
                                 Bytes s = SiTotSection(k20h15, {{"DEU", 60, k20h15, 120}});
                                 // Changes the first letter of the country code. Unlike the TDT,
                                 // the TOT carries a CRC, which has to catch this.
                                 s[12] ^= 0x01;
                                 return s;
                             }},
                    DropCase{"TotDescriptorPastItsLoop",
                             [] {
                                 Bytes s = SiTotSection(k20h15, {{"DEU", 60, k20h15, 120}});
                                 // The length of the first offset descriptor: 3 header bytes, 5 of
                                 // time and 2 of loop length come before its tag at 10.
                                 s[11] += 1;
                                 return Resealed(s);
                             }},
                    DropCase{"TdtCutShort",
                             [] {
                                 Bytes s = SiTdtSection(k20h15);
                                 s.pop_back();
                                 return s;
                             }},
                    DropCase{"TdtNotBcd",
                             [] {
                                 Bytes s = SiTdtSection(k20h15);
                                 // The hour byte, whose low digit A is no decimal digit. A TDT has
                                 // no CRC, so the section must not be resealed, and the digit
                                 // check is what has to refuse it.
                                 s[5] = 0x2A;
                                 return s;
                             }},
                    DropCase{"Nothing", [] { return Bytes{}; }},
                    DropCase{"HeaderOnly",
                             [] {
                                 return Bytes{0x4E, 0xF0, 0x00};
                             }}),
    [](const auto& info) { return info.param.name; });

TEST(Sdt, AServiceDescriptorWhoseNamesDoNotFitIsPassedOver) {
    Bytes s = GoodSdt();
    // In contrast to a descriptor that overruns its loop, which drops the whole table, bad lengths
    // inside a fitting descriptor cost only that service's names. The service itself and the one
    // after it stay.
    s[11 + 5 + 3] = 100; // the first service's provider_name_length, within a fitting descriptor
    s = Resealed(s);
    const std::optional<TsSdt> sdt = TsParseSdt(s.data(), s.size());
    ASSERT_TRUE(sdt);
    ASSERT_EQ(sdt->services.size(), 2u);
    EXPECT_EQ(sdt->services[0].serviceId, 1);
    EXPECT_EQ(sdt->services[0].name, "");
    EXPECT_EQ(sdt->services[1].name, "Zwei");
}

TEST(Eit, AnEventWithAllItsTexts) {
    // 0xC8 is a diaeresis in the default table and comes before its letter, so 0xC8 followed by u
    // must turn into a single ü.
    SiEvent e{0x1234,
              k20h15,
              5400,
              4,
              "deu",
              "Tatort",
              "Kommissar M\xC8uller ermittelt",
              {"\005Erster Teil \xDC", "\005, zweiter Teil"},
              {{"Regie", "Anna"}, {"Darsteller", "Bert"}},
              {0x11, 0xB3},
              {{"DEU", 9}}};
    const Bytes s = SiEitSection(0x6D66, 0, e, true, 3, 0x0441, 1);
    const std::optional<TsEit> eit = TsParseEitPf(s.data(), s.size());
    ASSERT_TRUE(eit);
    EXPECT_TRUE(eit->actual);
    EXPECT_EQ(eit->serviceId, 0x6D66);
    EXPECT_EQ(eit->transportStreamId, 0x0441);
    EXPECT_EQ(eit->originalNetworkId, 1);
    EXPECT_EQ(eit->version, 3);
    EXPECT_EQ(eit->section, 0);
    ASSERT_EQ(eit->events.size(), 1u);
    const TsEvent& ev = eit->events[0];
    EXPECT_EQ(ev.eventId, 0x1234);
    EXPECT_EQ(ev.start, k20h15);
    EXPECT_EQ(ev.duration, 5400);
    EXPECT_EQ(ev.runningStatus, 4);
    EXPECT_EQ(ev.language, "deu");
    EXPECT_EQ(ev.title, "Tatort");
    EXPECT_EQ(ev.shortText, "Kommissar Müller ermittelt");
    EXPECT_EQ(ev.extendedText, "Erster Teil Ü, zweiter Teil") << "one text, one table";
    ASSERT_EQ(ev.items.size(), 2u);
    EXPECT_EQ(ev.items[0].description, "Regie");
    EXPECT_EQ(ev.items[0].text, "Anna");
    EXPECT_EQ(ev.items[1].description, "Darsteller");
    // The event carries two genres, 0x11 and 0xB3; the name is that of the first.
    EXPECT_EQ(ev.GenreName(), "Krimi/Thriller");
    // A rating from 1 to 15 stands for the age less 3, so 9 means 12 years. The country is matched
    // whatever its case, and one without a rating gives 0.
    EXPECT_EQ(ev.MinimumAge("deu"), 12);
    EXPECT_EQ(ev.MinimumAge(), 12);
    EXPECT_EQ(ev.MinimumAge("AUT"), 0);

    // A section without an event is a valid answer, that nothing is announced, and must stay
    // distinguishable from the empty optional returned for a damaged one.
    const Bytes none = SiEitSection(0x6D66, 1, std::nullopt, false);
    const std::optional<TsEit> following = TsParseEitPf(none.data(), none.size());
    ASSERT_TRUE(following);
    EXPECT_FALSE(following->actual);
    EXPECT_EQ(following->section, 1);
    EXPECT_TRUE(following->events.empty());
}

TEST(Eit, ExtendedDescriptorsJoinInTheirNumberedOrder) {
    // Descriptors arrive as 1, 0, 2 with a short event between. An item without a description
    // continues the item before it, so sorting has to come before joining: "Bert, " arrives first
    // but belongs after "Anna, " from number 0.
    const TsEvent e = OnlyEvent(EitWith({
        ExtendedEvent(1, 2, "deu", {{"", "Bert, "}}, "Teil zwei, "),
        ShortEvent("deu", "Titel", ""),
        ExtendedEvent(0, 2, "deu", {{"Darsteller", "Anna, "}}, "Teil eins, "),
        ExtendedEvent(2, 2, "deu", {{"", "Carla"}, {"Regie", "Dora"}}, "Teil drei"),
    }));
    EXPECT_EQ(e.extendedText, "Teil eins, Teil zwei, Teil drei");
    ASSERT_EQ(e.items.size(), 2u);
    EXPECT_EQ(e.items[0].description, "Darsteller");
    EXPECT_EQ(e.items[0].text, "Anna, Bert, Carla") << "items without description go on";
    EXPECT_EQ(e.items[1].description, "Regie");
    EXPECT_EQ(e.items[1].text, "Dora");
}

TEST(Eit, TheGermanTextsWhereThereAreSeveralLanguages) {
    // German comes second here and must still win over the first language. Both codes in use, ger
    // and deu, count as German, in upper case too.
    const TsEvent e = OnlyEvent(EitWith({
        ShortEvent("eng", "News", "Headlines"),
        ExtendedEvent(0, 0, "eng", {}, "In English"),
        ShortEvent("ger", "Nachrichten", "Schlagzeilen"),
        ExtendedEvent(0, 0, "GER", {}, "Auf Deutsch"),
    }));
    EXPECT_EQ(e.language, "ger");
    EXPECT_EQ(e.title, "Nachrichten");
    EXPECT_EQ(e.shortText, "Schlagzeilen");
    EXPECT_EQ(e.extendedText, "Auf Deutsch");

    // Without German, the short and the extended texts fall back independently: the title is the
    // first one, French, while the extended text is Italian.
    const TsEvent f = OnlyEvent(EitWith({
        ShortEvent("fre", "Journal", ""),
        ShortEvent("eng", "News", ""),
        ExtendedEvent(0, 0, "ita", {}, "Soltanto italiano"),
    }));
    EXPECT_EQ(f.title, "Journal") << "the first";
    EXPECT_EQ(f.extendedText, "Soltanto italiano") << "the only extended language";
}

TEST(Eit, DescriptorsWhoseFieldsDoNotFitArePassedOver) {
    Bytes badShort = ShortEvent("deu", "Titel", "Text");
    badShort[2 + 3] = 60; // event_name_length past the descriptor
    Bytes badItems = ExtendedEvent(0, 1, "deu", {{"Regie", "Anna"}}, "Falsch");
    badItems[2 + 4] = 90; // length_of_items past the descriptor
    // The broken descriptors come ahead of good ones, so an early stop would lose the later texts.
    // Extended number 1 is used even though number 0 was unusable. Genres take two bytes each and
    // ratings four: of three genre bytes the first pair counts, and three rating bytes give none.
    const TsEvent e = OnlyEvent(EitWith({
        badShort, ShortEvent("deu", "Titel", "Gut"), badItems,
        ExtendedEvent(1, 1, "deu", {}, "Richtig"),
        Descriptor(0x54, {0x23, 0x00, 0x14}), // a half genre at the end
        Descriptor(0x55, {'D', 'E', 'U'}),    // a rating cut short
    }));
    EXPECT_EQ(e.title, "Titel");
    EXPECT_EQ(e.shortText, "Gut");
    EXPECT_EQ(e.extendedText, "Richtig");
    EXPECT_TRUE(e.items.empty());
    ASSERT_EQ(e.genres.size(), 1u);
    EXPECT_EQ(e.GenreName(), "Dokumentation");
    EXPECT_TRUE(e.ratings.empty());
}

TEST(Eit, UndefinedTimes) {
    Bytes s = GoodEit();
    // The event starts at 14 with a two byte id, so its start time fills 16 to 20 and the duration
    // 21 to 23. All ones means an undefined start. Neither bad field may cost the event its title.
    std::fill(s.begin() + 16, s.begin() + 21, 0xFF); // start_time
    s[21] = 0x1A;                                    // duration hours not BCD
    const TsEvent e = OnlyEvent(Resealed(s));
    EXPECT_EQ(e.start, kTsNoTime);
    EXPECT_EQ(e.duration, -1);
    EXPECT_EQ(e.title, "Tatort");
}

TEST(Eit, TextsAreCutToTheirLimits) {
    // The euro sign is one byte of the default table and three of UTF-8.
    std::vector<Bytes> descriptors = {ShortEvent("deu", std::string(250, '\xA4'), "")};
    // Uses all 16 descriptor numbers, for 16 * 200 * 3 = 9600 bytes of UTF-8.
    for (int i = 0; i < 16; ++i) {
        descriptors.push_back(ExtendedEvent(i, 15, "deu", {}, std::string(200, '\xA4')));
    }
    const TsEvent e = OnlyEvent(EitWith(descriptors));
    // Rounding down to a multiple of three checks that the cut never splits a character: a limit
    // of 100 bytes would leave 99, or 33 euro signs.
    EXPECT_EQ(e.title.size(), kTsNameMax / 3 * 3);
    EXPECT_EQ(e.extendedText.size(), kTsExtendedTextMax / 3 * 3);
    EXPECT_EQ(e.extendedText.substr(0, 6), "€€");
}

TEST(Genres, GermanNamesOfTheContentNibbles) {
    // A second nibble without its own name falls back to the group's name, as 0x1D and 0x1F do to
    // that of 0x10. Group 0xB has a name for 0xB3 but none to fall back on, so 0xBF is empty.
    const std::vector<std::pair<std::uint8_t, std::string_view>> cases = {
        {0x10, "Film/Drama"},
        {0x11, "Krimi/Thriller"},
        {0x14, "Komödie"},
        {0x1F, "Film/Drama"},
        {0x1D, "Film/Drama"},
        {0x20, "Nachrichten/Aktuelles"},
        {0x43, "Fußball"},
        {0x55, "Zeichentrick/Puppen"},
        {0x91, "Natur/Tiere/Umwelt"},
        {0xA5, "Kochen"},
        {0xB3, "Live"},
        {0xBF, ""},
        {0x00, ""},
        {0xC0, ""},
        {0xF0, ""},
    };
    for (const auto& [code, name] : cases) {
        // The cast to int makes a failure print the code as a hex number; a std::uint8_t would be
        // printed as a character.
        EXPECT_EQ(TsGenreName(code >> 4, code & 0x0F), name) << std::hex << int{code};
    }
}

TEST(Time, TdtAndTot) {
    // EN 300 468 Annex C: 93/10/13 12:45:00 is 0xC079124500.
    const Bytes annex = {0x70, 0x70, 0x05, 0xC0, 0x79, 0x12, 0x45, 0x00};
    const std::optional<TsBroadcastTime> t = TsParseTime(annex.data(), annex.size());
    ASSERT_TRUE(t);
    EXPECT_FALSE(t->tot);
    // 0xC079 is Modified Julian Date 49273, which is 8686 days after 1970-01-01 (40587). 8686 *
    // 86400 + 45900 seconds for 12:45 gives 750516300.
    EXPECT_EQ(t->utc, 750516300);

    const std::int64_t change = k20h15 + 3600;
    // The second entry has negative offsets, to check that the sign reaches both the current and
    // the next one.
    const Bytes tot = SiTotSection(k20h15, {{"DEU", 60, change, 120}, {"BRA", -180, 0, -120}});
    const std::optional<TsBroadcastTime> o = TsParseTime(tot.data(), tot.size());
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->tot);
    EXPECT_EQ(o->utc, k20h15);
    ASSERT_EQ(o->offsets.size(), 2u);
    EXPECT_EQ(o->offsets[0].country, "DEU");
    EXPECT_EQ(o->offsets[0].offsetMinutes, 60);
    EXPECT_EQ(o->offsets[0].timeOfChange, change);
    // The new offset holds from the very second of the change; one second earlier the old one
    // still applies.
    EXPECT_EQ(o->offsets[0].OffsetAt(change - 1), 60);
    EXPECT_EQ(o->offsets[0].OffsetAt(change), 120);
    EXPECT_EQ(o->offsets[1].offsetMinutes, -180);
    EXPECT_EQ(o->offsets[1].nextOffsetMinutes, -120);
}

} // namespace
