// The packet layer: clock fields, packets cut short, finding packets, PSI sections across packets.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ts_packet.h"
#include "ts_packet_walker.h"
#include "ts_section.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A video packet with a PCR in its adaptation field and a PES header with PTS and DTS.
Bytes PcrAndPesPacket() {
    // The layout other tests count on: a 4-byte header, the adaptation field from byte 4, the PCR
    // at 6 to 11, the PES header from 12, the PTS at 21 and the DTS at 26 to 30. The 0xAA fill is
    // payload.
    Bytes p(kTsPacketSize, 0xAA);
    // 0x41 sets the payload start flag and, with the 0x00 after it, PID 0x100. 0x30 announces
    // adaptation field and payload. The field length 7 covers the flags byte and six PCR bytes, so
    // the payload begins at 4 + 1 + 7 = 12.
    const std::uint8_t head[] = {0x47, 0x41, 0x00, 0x30, 7, 0x10, 0, 0, 0, 0, 0x7E, 0x55};
    std::memcpy(p.data(), head, sizeof head);
    // 0xC0 announces both timestamps, and the header length 10 is their two times five bytes. The
    // high half of 0x31 and 0x11 is the prefix of the PTS and of the DTS; the low bits set to 1
    // are markers.
    const std::uint8_t pes[] = {0, 0, 1, 0xE0, 0,    0, 0x80, 0xC0, 10, 0x31,
                                0, 1, 0, 1,    0x11, 0, 1,    0,    1};
    std::memcpy(p.data() + 12, pes, sizeof pes);
    return p;
}

TEST(TsClock, TimestampsRoundTripModulo33BitsAndKeepTheirMarkers) {
    // Values on both sides of the range: the last three are the largest clock value, one that
    // wraps to 5, and a negative one that wraps to the largest. 2^32 + 7 needs the 33rd bit, which
    // a 32-bit step would lose.
    const std::int64_t values[] = {
        0, 1, 90000, (std::int64_t{1} << 32) + 7, kTsClockModulus - 1, kTsClockModulus + 5, -1};
    for (const std::int64_t v : values) {
        Bytes p = PcrAndPesPacket();
        std::uint8_t* pts = p.data() + 12 + 9;
        TsPacket::WriteTimestamp(pts, v);
        EXPECT_EQ(TsPacket::ReadTimestamp(pts), TsClockWrap(v)) << v;
        EXPECT_EQ(pts[0] >> 4, 3) << "the PTS_DTS prefix";
        EXPECT_TRUE((pts[0] & 1) && (pts[2] & 1) && (pts[4] & 1)) << "marker bits";

        std::uint8_t* pcr = p.data() + 6;
        pcr[4] = 0x7E; // reserved bits and the top of the 27 MHz extension
        pcr[5] = 0x55;
        // The base's lowest bit shares byte 4 with the reserved bits and the extension, so the
        // write has to merge there. That is why the check below masks with 0x7F.
        TsPacket::WritePcrBase(pcr, v);
        EXPECT_EQ(TsPacket::ReadPcrBase(pcr), TsClockWrap(v)) << v;
        EXPECT_EQ(pcr[4] & 0x7F, 0x7E) << "extension kept";
        EXPECT_EQ(pcr[5], 0x55) << "extension kept";
    }
}

TEST(TsClock, DifferencesTakeTheShortWayRoundTheWrap) {
    // Plain subtraction would give 10 less a whole modulus; the nearer way is ten ticks forward
    // across the wrap.
    EXPECT_EQ(TsClockDiff(5, kTsClockModulus - 5), 10);
    EXPECT_EQ(TsClockDiff(kTsClockModulus - 5, 5), -10);
    EXPECT_EQ(TsClockDiff(90000, 0), 90000);
    // More than one modulus below zero, so adding the modulus once would still leave -1.
    EXPECT_EQ(TsClockWrap(-kTsClockModulus - 1), kTsClockModulus - 1);
}

TEST(TsPacketFields, AreFoundInAWholePacketAndOnlyWhereTheyFitInACutOne) {
    const Bytes p = PcrAndPesPacket();
    const TsPacket whole(p.data(), p.size());
    ASSERT_TRUE(whole.Valid());
    EXPECT_EQ(whole.Pid(), 0x100);
    EXPECT_TRUE(whole.PayloadStart());
    EXPECT_EQ(whole.PcrOffset(), 6u);
    EXPECT_EQ(whole.PtsOffset(), 21u);
    EXPECT_EQ(whole.DtsOffset(), 26u);
    for (std::size_t n = 0; n <= p.size(); ++n) {
        // A copy of exactly n bytes, so that a read past them is caught by the sanitizers.
        const Bytes cut(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(n));
        const TsPacket t(cut.data(), cut.size());
        EXPECT_EQ(t.Valid(), n >= 4);
        // Offset 0 stands for "not there", which is unambiguous since byte 0 is the sync byte.
        EXPECT_TRUE(t.PcrOffset() == 0 || t.PcrOffset() + 6 <= n) << n;
        EXPECT_TRUE(t.PtsOffset() == 0 || t.PtsOffset() + 5 <= n) << n;
        EXPECT_TRUE(t.DtsOffset() == 0 || t.DtsOffset() + 5 <= n) << n;
        // The DTS ends at byte 30, so 31 bytes are the fewest that hold it.
        EXPECT_EQ(t.DtsOffset() != 0, n >= 31) << n;
    }
}

TEST(TsPacketFields, DamagedPesHeadersYieldNoTimestamps) {
    // Each row overwrites one byte of the intact packet. Offsets count from the packet's start, so
    // 14 is the last byte of the start code at 12, and 23 is the third byte of the PTS.
    const struct {
        const char* what;
        std::size_t at;
        std::uint8_t value;
    } damage[] = {
        {"start code", 14, 0x02},     {"padding stream", 15, 0xBE},
        {"no '10' marker", 18, 0x40}, {"header too short for PTS and DTS", 20, 4},
        {"PTS marker bit", 23, 0x00}, {"DTS prefix", 26, 0x21},
    };
    for (const auto& d : damage) {
        Bytes p = PcrAndPesPacket();
        p[d.at] = d.value;
        const TsPacket t(p.data(), p.size());
        EXPECT_EQ(t.DtsOffset(), 0u) << d.what;
        // The PCR lies ahead of the PES header, so damage there must not hide it.
        EXPECT_EQ(t.PcrOffset(), 6u) << d.what;
    }
}

TEST(TsCrc, MatchesTheMpeg2CheckValue) {
    const char* digits = "123456789";
    EXPECT_EQ(TsCrc32(reinterpret_cast<const std::uint8_t*>(digits), 9), 0x0376E6E7u);
}

// A PMT section long enough to need two packets, and a short section after it in the second.
struct SplitSections {
    Bytes pmt;
    Bytes first;
    Bytes second;
};

SplitSections MakeSplit() {
    SplitSections s;
    // The length byte is still 0 here; the section is sealed only after the stream entries are in.
    s.pmt = {0x02, 0xB0, 0, 0x00, 0x01, 0xC1, 0, 0, 0xE1, 0x00, 0xF0, 0x00};
    for (int i = 0; i < 40; ++i) { // 40 streams of 5 bytes: 200 bytes
        const std::uint8_t entry[] = {0x06, static_cast<std::uint8_t>(0xE1),
                                      static_cast<std::uint8_t>(i), 0xF0, 0x00};
        s.pmt.insert(s.pmt.end(), entry, entry + 5);
    }
    s.pmt = TsSealSection(s.pmt);
    const Bytes tail =
        TsSealSection({0x02, 0xB0, 0, 0x00, 0x02, 0xC1, 0, 0, 0xE2, 0x00, 0xF0, 0x00});
    // PID 0x1000 with the start flag, continuity 0 and a zero pointer: the section begins at once.
    // These 5 bytes and 183 of the section fill the packet.
    s.first = {0x47, 0x50, 0x00, 0x10, 0x00};
    s.first.insert(s.first.end(), s.pmt.begin(), s.pmt.begin() + 183);
    // The pointer skips the rest of the first section: 12 + 200 bytes and a 4-byte CRC make 216,
    // less 183 leaves 33.
    s.second = {0x47, 0x50, 0x00, 0x11, static_cast<std::uint8_t>(s.pmt.size() - 183)};
    s.second.insert(s.second.end(), s.pmt.begin() + 183, s.pmt.end());
    s.second.insert(s.second.end(), tail.begin(), tail.end());
    // 0xFF where a table id would stand means that no further section follows.
    s.second.resize(kTsPacketSize, 0xFF);
    return s;
}

std::vector<Bytes> Feed(const std::vector<Bytes>& packets) {
    // One assembler sees all packets of a call, since it must carry an unfinished section from one
    // to the next.
    TsSectionAssembler assembler;
    std::vector<Bytes> out;
    for (const Bytes& p : packets) {
        assembler.Feed(TsPacket(p.data(), p.size()), p.data(), &out);
    }
    return out;
}

TEST(TsSections, AreReassembledAcrossPacketsAndSeveralPerPacket) {
    const SplitSections s = MakeSplit();
    const std::vector<Bytes> out = Feed({s.first, s.second});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], s.pmt);
    EXPECT_EQ(out[1][4], 0x02) << "the program number of the second section";
}

TEST(TsSections, ALostPacketOrABadCrcDropsTheSection) {
    SplitSections s = MakeSplit();
    Bytes skipped = s.second;
    skipped[3] = 0x12; // continuity 2 after 0: one packet lost
    // The second packet's pointer still tells where a new section begins, so the tail survives the
    // loss.
    EXPECT_EQ(Feed({s.first, skipped}).size(), 1u) << "only the section starting after the loss";
    Bytes corrupt = s.first;
    // Byte 35 of the section, among the stream entries. Its length stays intact, so the section is
    // completed and only the CRC gives it away.
    corrupt[40] ^= 0x01;
    EXPECT_EQ(Feed({corrupt, s.second}).size(), 1u) << "only the section with a good CRC";
}

TEST(TsSections, ASinglePacketCarriesItsSectionAfterAZeroPointer) {
    const Bytes section =
        TsSealSection({0x00, 0xB0, 0, 0x00, 0x01, 0xC1, 0, 0, 0x00, 0x01, 0xF0, 0x00});
    const Bytes packet = TsSectionAssembler::SinglePacket(0x0000, 9, section);
    ASSERT_EQ(packet.size(), kTsPacketSize);
    EXPECT_EQ(packet[3], 0x19);
    EXPECT_EQ(Feed({packet}), std::vector<Bytes>{section});
    // One payload byte goes to the pointer, so 183 is the most a single packet holds; a longer
    // section yields an empty result.
    EXPECT_TRUE(TsSectionAssembler::SinglePacket(0x0000, 0, Bytes(184, 0)).empty());
}

} // namespace

namespace {

Bytes Packets(int n) {
    Bytes out;
    for (int i = 0; i < n; ++i) {
        Bytes p(kTsPacketSize, 0xAA);
        p[0] = 0x47;
        p[1] = 0x01;
        p[2] = static_cast<std::uint8_t>(i);
        p[3] = 0x10;
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

std::vector<std::int64_t> Starts(const Bytes& b, bool atEof, int hint = -1) {
    std::vector<std::int64_t> out;
    // The buffer is said to start at file offset 1000, so a walker that confused file and buffer
    // offsets would fail here.
    TsPacketWalker walker(b.data(), b.size(), 1000, atEof, hint);
    while (walker.Next()) {
        out.push_back(walker.Offset() - 1000);
    }
    return out;
}

TEST(TsPacketWalker, FindsPacketsAcrossCutsGarbageAndStraySyncBytes) {
    const Bytes three = Packets(3);
    // The last 100 bytes of a packet come first, so the first whole one starts at 100.
    Bytes mid = Bytes(three.begin() + 88, three.begin() + 188);
    mid.insert(mid.end(), three.begin(), three.end());
    Bytes cut = Packets(4);
    cut.resize(3 * kTsPacketSize + 50);
    Bytes stray = Packets(1);
    // The next real packet starts at 188 + 77 = 265, off the first one's grid.
    stray.insert(stray.end(), 77, 0x47);
    const Bytes more = Packets(3);
    stray.insert(stray.end(), more.begin(), more.end());

    using Starts_ = std::vector<std::int64_t>;
    EXPECT_EQ(Starts(three, true), (Starts_{0, 188, 376}));
    EXPECT_EQ(Starts(mid, true), (Starts_{100, 288, 476})) << "a start mid-packet";
    EXPECT_EQ(Starts(cut, true), (Starts_{0, 188, 376, 564})) << "the last packet cut short";
    EXPECT_EQ(Starts(cut, false), (Starts_{0, 188, 376})) << "the rest is yet to be read";
    // Out of lock, a packet followed by garbage cannot be told from garbage; on the hinted grid
    // it can. Either way the 0x47 run after it is no packet.
    EXPECT_EQ(Starts(stray, true), (Starts_{265, 453, 641})) << "0x47 bytes after a packet";
    // The hint is a file offset modulo 188: 1000 % 188 = 60 is the grid of the packet at buffer
    // offset 0.
    EXPECT_EQ(Starts(stray, true, 1000 % 188), (Starts_{0, 265, 453, 641})) << "hinted";
    // A hint off the grid is given up for the real one.
    EXPECT_EQ(Starts(mid, true, (1000 + 7) % 188), (Starts_{100, 288, 476}));
    EXPECT_TRUE(Starts(Bytes(1000, 0x00), true).empty());
}

} // namespace
