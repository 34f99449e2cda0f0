// What a PMT entry's descriptors say of a stream (language, audio description, hard of hearing,
// teletext), the PMT's stream loop read against the lengths it gives, and the subtitle pages found
// in teletext packets by their page headers.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "teletext_recording.h"
#include "ts_packet.h"
#include "ts_pmt.h"
#include "ts_section.h"
#include "ts_stream_descriptors.h"
#include "ts_teletext_headers.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Hex(const std::string& hex) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

} // namespace

TEST(StreamDescriptors, SayTheLanguageAndWhomTheStreamIsFor) {
    const struct {
        const char* what;
        const char* esInfo; ///< hex
        const char* lang;
        bool description;
        bool receiverMix;
        bool hardOfHearing;
        bool teletext;
    } cases[] = {
        {"German main mix", "0a0464657500", "deu", false, false, false, false},
        {"audio_type 3: visual impaired commentary", "0a0464657503", "deu", true, false, false,
         false},
        {"audio_type 2 is for the hard of hearing, no description", "0a0464657502", "deu", false,
         false, false, false},
        // A French broadcaster's description: ISO 639 names "qad", the supplementary audio
        // descriptor (a complete mix, editorial classification 1) French.
        {"supplementary audio: description", "5201030a04716164007f0506856672617a0280d2", "fra",
         true, false, false, false},
        {"supplementary audio: the description alone, to be mixed", "0a04656e67007f050605656e67",
         "eng", true, true, false, false},
        // A British broadcaster's main mix: editorial classification 0, no language.
        {"supplementary audio: main", "0a04656e67007f020682", "eng", false, false, false, false},
        {"two languages: the first", "0a0864657500656e6703", "deu", true, false, false, false},
        {"DVB subtitles for the hard of hearing", "59086672612400010001", "fra", false, false, true,
         false},
        {"DVB subtitles", "59086465751400010001", "deu", false, false, false, false},
        {"teletext", "5605656e671001", "eng", false, false, false, true},
        {"a language that is no code", "0a04000000030", "", true, false, false, false},
        // Cut short inside the second descriptor: the first counts, nothing beyond is read.
        {"cut short", "0a04646575037f0506", "deu", true, false, false, false},
        {"none", "", "", false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes info = Hex(c.esInfo);
        TsStream stream;
        ReadStreamDescriptors(info.data(), info.size(), &stream);
        EXPECT_EQ(stream.lang, c.lang);
        EXPECT_EQ(stream.audioDescription, c.description);
        EXPECT_EQ(stream.receiverMix, c.receiverMix);
        EXPECT_EQ(stream.hearingImpaired, c.hardOfHearing);
        EXPECT_EQ(stream.teletext, c.teletext);
    }
}

TEST(PmtReader, TrustsNoLengthThatRunsPastWhatItIsPartOf) {
    using Kind = TsStream::Kind;
    struct Stream {
        std::uint16_t pid;
        Kind kind;
        const char* lang;
        int teletextPage; ///< its first teletext page; 0 for none
    };
    const struct {
        const char* what;
        const char* info; ///< hex: program_info_length and the program info
        const char* loop; ///< hex: the stream loop
        std::vector<Stream> streams;
    } cases[] = {
        {"H.264 video, and AC-3 in private data",
         "f000",
         "1be100f000"
         "06e101f009"
         "6a0100"
         "0a0464657500",
         {{0x100, Kind::Video, "", 0}, {0x101, Kind::Audio, "deu", 0}}},
        {"program info running past the CRC: no streams", "f0ff", "1be100f000", {}},
        {"ES_info running past the CRC: the streams before it",
         "f000",
         "1be100f000"
         "06e101f0ff6a0100",
         {{0x100, Kind::Video, "", 0}}},
        // A teletext descriptor whose length would take it into the next entry: the next
        // entry's own teletext descriptor is the only one.
        {"a descriptor running past its ES_info",
         "f000",
         "06e101f008"
         "0a0464657500"
         "5608"
         "06e102f007"
         "5605656e671001",
         {{0x101, Kind::Other, "deu", 0}, {0x102, Kind::Other, "eng", 801}}},
        {"an entry cut short before the CRC",
         "f000",
         "1be100f0001be1",
         {{0x100, Kind::Video, "", 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Program 1, version 0, PCR on 0x100.
        const Bytes s = TsSealSection(Hex(std::string("02b0000001c10000e100") + c.info + c.loop));
        const std::optional<TsPmt> pmt = TsReadPmt(s);
        ASSERT_TRUE(pmt.has_value());
        EXPECT_EQ(pmt->programNumber, 1);
        EXPECT_EQ(pmt->pcrPid, 0x100);
        ASSERT_EQ(pmt->entries.size(), c.streams.size());
        std::size_t at = pmt->infoEnd;
        for (std::size_t i = 0; i < c.streams.size(); ++i) {
            const TsPmtEntry& e = pmt->entries[i];
            EXPECT_EQ(e.stream.pid, c.streams[i].pid);
            EXPECT_EQ(e.stream.kind, c.streams[i].kind);
            EXPECT_EQ(e.stream.lang, c.streams[i].lang);
            EXPECT_EQ(e.stream.teletext, c.streams[i].teletextPage != 0);
            EXPECT_EQ(e.teletextPages.empty() ? 0 : e.teletextPages[0].page,
                      c.streams[i].teletextPage);
            // The entries follow each other: the demuxer's PMT is made of their bytes.
            EXPECT_EQ(e.begin, at);
            at = e.end;
        }
        EXPECT_LE(at, s.size() - 4);
    }
    EXPECT_FALSE(TsReadPmt(Bytes(15, 0)).has_value());
}

namespace {

// The subtitle pages TsTeletextHeaders finds in `packets`, watching the writer's PID.
std::set<int> SubtitlePagesIn(const Bytes& packets) {
    TsTeletextHeaders headers({kTeletextPid});
    for (std::size_t at = 0; at + kTsPacketSize <= packets.size(); at += kTsPacketSize) {
        headers.Feed(TsPacket(packets.data() + at, kTsPacketSize), packets.data() + at);
    }
    headers.Finish();
    const auto found = headers.SubtitlePages().find(kTeletextPid);
    return found == headers.SubtitlePages().end() ? std::set<int>{} : found->second;
}

Bytes Pages(const std::vector<SentTeletextPage>& pages) {
    Bytes packets;
    std::uint8_t continuity = 0;
    std::int64_t pts = 90000;
    for (const SentTeletextPage& page : pages) {
        const Bytes pes = TeletextPackets(continuity, pts += 18000, page);
        packets.insert(packets.end(), pes.begin(), pes.end());
    }
    return packets;
}

} // namespace

TEST(TeletextHeaders, FindThePagesTheTeletextMarksAsSubtitles) {
    const SentTeletextPage index{100, false, "INDEX", 4};
    const SentTeletextPage subtitle{150, true, "UNTERTITEL"};
    const SentTeletextPage magazineEight{888, true, "UNTERTITEL"};
    EXPECT_EQ(SubtitlePagesIn(Pages({index, subtitle, index, magazineEight, subtitle})),
              (std::set<int>{150, 888}));
    EXPECT_EQ(SubtitlePagesIn(Pages({index})), std::set<int>{});

    // The header's first byte (the page's units) comes with a bit flipped: that header is not
    // believed, the next copy is.
    Bytes damaged = Pages({subtitle});
    // PES header (9 + 0x24 bytes) and data identifier, then the data unit: id, length, field,
    // framing code and two address bytes before the page number.
    const std::size_t units = 4 + 9 + 0x24 + 1 + 2 + 2 + 2;
    damaged[units] ^= 0x01;
    EXPECT_EQ(SubtitlePagesIn(damaged), std::set<int>{});
    const Bytes again = Pages({subtitle});
    damaged.insert(damaged.end(), again.begin(), again.end());
    EXPECT_EQ(SubtitlePagesIn(damaged), std::set<int>{150});

    // Those the PMT does not announce are added, in the language it gives their magazine.
    TsTeletextHeaders headers({kTeletextPid});
    const Bytes both =
        Pages({subtitle, magazineEight, {801, true, "SUBTITLES"}, {150, true, "UNTERTITEL"}});
    for (std::size_t at = 0; at + kTsPacketSize <= both.size(); at += kTsPacketSize) {
        headers.Feed(TsPacket(both.data() + at, kTsPacketSize), both.data() + at);
    }
    headers.Finish();
    std::vector<TsTeletextPage> pages = {
        {kTeletextPid, "deu", TsTeletextPage::Kind::Initial, 100},
        {kTeletextPid, "eng", TsTeletextPage::Kind::Subtitle, 888}};
    headers.AddUnannounced({}, &pages);
    ASSERT_EQ(pages.size(), 4u);
    EXPECT_EQ(pages[2].page, 150);
    EXPECT_EQ(pages[2].lang, "deu");
    EXPECT_EQ(pages[3].page, 801);
    EXPECT_EQ(pages[3].lang, "eng");
    EXPECT_TRUE(pages[3].IsSubtitle());

    // A packet lost from a PES packet takes that PES packet with it, as the next one shows.
    Bytes lost = Pages({subtitle, index});
    lost.erase(lost.begin() + kTsPacketSize, lost.begin() + 2 * kTsPacketSize);
    EXPECT_EQ(SubtitlePagesIn(lost), std::set<int>{});
}
