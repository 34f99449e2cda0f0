// Damaged and unusual tables: which service is played and what PAT and PMT the demuxer is shown.
// The recordings are the synthetic two-service stream (radio listed first, television with video
// 0x100 and PCR on it, PMT 0x1000) with some of its table packets replaced.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "memory_recording.h"
#include "presented_stream.h"
#include "synthetic_recording.h"
#include "ts_analyzer.h"
#include "ts_section.h"
#include "ts_source.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint16_t kTvPmt = 0x1000;
constexpr std::uint16_t kVideo = 0x100;
constexpr std::uint16_t kAudio = 0x101;

struct Es {
    std::uint8_t type;
    std::uint16_t pid;
};

// Writes a 12-byte head and five bytes per stream, with no program or ES descriptors. The length
// stays 0 and the CRC is absent until TsSealSection completes the section, so damage for a test
// has to be done to the returned bytes. A PID is 13 bits below three reserved bits that are set:
// 0x100 becomes 0xE1 0x00. Two streams make 12 + 2 * 5 + 4 = 26 bytes.
Bytes Pmt(std::uint16_t program, std::uint16_t pcr, const std::vector<Es>& streams) {
    Bytes s = {0x02,
               0xB0,
               0,
               static_cast<std::uint8_t>(program >> 8),
               static_cast<std::uint8_t>(program),
               0xC1,
               0,
               0,
               static_cast<std::uint8_t>(0xE0 | (pcr >> 8)),
               static_cast<std::uint8_t>(pcr),
               0xF0,
               0x00};
    for (const Es& e : streams) {
        s.insert(s.end(), {e.type, static_cast<std::uint8_t>(0xE0 | (e.pid >> 8)),
                           static_cast<std::uint8_t>(e.pid), 0xF0, 0x00});
    }
    return TsSealSection(s);
}

struct Program {
    std::uint16_t number;
    std::uint16_t pmtPid;
};

// Lists the programs in the order given, which matters to the tests on which service is chosen.
// Each takes four bytes, the PMT PID again below three set bits, so 0x1000 is written 0xF0 0x00.
// An empty list still gives a complete section of 8 + 4 bytes.
Bytes Pat(const std::vector<Program>& programs) {
    Bytes s = {0x00, 0xB0, 0, 0x00, 0x01, 0xC1, 0, 0};
    for (const Program& p : programs) {
        s.insert(s.end(),
                 {static_cast<std::uint8_t>(p.number >> 8), static_cast<std::uint8_t>(p.number),
                  static_cast<std::uint8_t>(0xE0 | (p.pmtPid >> 8)),
                  static_cast<std::uint8_t>(p.pmtPid)});
    }
    return TsSealSection(s);
}

// MPEG-2 video (type 0x02) with the PCR on it, and MPEG audio (type 0x03). The two CRC cases
// damage copies of this section.
const Bytes kGoodTvPmt = Pmt(1, kVideo, {{0x02, kVideo}, {0x03, kAudio}});

// The synthetic recording, with the section of each copy (0, 1, ...) of the tables on `pid`
// replaced by what `section` returns for it (nothing: the copy stays).
using Replacement = std::function<std::optional<Bytes>(int copy)>;
// Shared by Recording and by the duration check, which compares the analysis of the changed bytes
// with the true duration of the unchanged stream; both need the same layout. 4 MiB hold 22310
// whole packets.
SyntheticLayout Layout() {
    SyntheticLayout layout;
    layout.size = 4 << 20;
    return layout;
}

// Overwrites packets in place, so everything else keeps its offset. Only a packet in which a
// payload starts is replaced, and the new section has to fit into that one packet.
Bytes Recording(const std::vector<std::pair<std::uint16_t, Replacement>>& replacements) {
    const SyntheticLayout layout = Layout();
    SyntheticRecording r(layout);
    Bytes bytes(static_cast<std::size_t>(layout.size));
    r.ReadAt(0, bytes.data(), bytes.size());
    for (std::size_t at = 0; at + kTsPacketSize <= bytes.size(); at += kTsPacketSize) {
        const TsPacket packet(bytes.data() + at, kTsPacketSize);
        for (const auto& [pid, section] : replacements) {
            if (packet.Pid() != pid || !packet.PayloadStart()) {
                continue;
            }
            // The copy number comes from the packet's index, not from a count of tables: packets 0
            // to 999 belong to copy 0, packets 1000 to 1999 to copy 1. Tables on one PID within
            // the same thousand packets share a number and are replaced alike.
            const int copy = static_cast<int>(at / kTsPacketSize / 1000);
            if (const std::optional<Bytes> with = section(copy)) {
                // The header is new as well, with the copy number passed as the continuity
                // counter.
                const Bytes p =
                    TsSectionAssembler::SinglePacket(pid, static_cast<std::uint8_t>(copy), *with);
                std::copy(p.begin(), p.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
            }
        }
    }
    return bytes;
}

// The PMT sections presented on `pid`.
std::vector<Bytes> PresentedPmts(const Bytes& presented, std::uint16_t pid) {
    // Collects sections whether or not their CRC fits, so that the tests can judge what the
    // demuxer would see.
    std::vector<Bytes> out;
    for (std::size_t at = 0; at + kTsPacketSize <= presented.size(); at += kTsPacketSize) {
        const TsPacket p(presented.data() + at, kTsPacketSize);
        if (p.Pid() == pid && p.PayloadStart() && p.PayloadOffset() != 0) {
            // The section begins after the pointer field, the one byte at the start of the
            // payload, which is taken to be 0.
            const std::uint8_t* s = presented.data() + at + p.PayloadOffset() + 1;
            const std::size_t length = 3 + (((s[1] & 0x0F) << 8) | s[2]);
            // The section's own length may be damaged, so the copy is held to 183 bytes: 188 less
            // the packet header's 4 and the pointer field. A sound PMT of two streams gives length
            // 23 and so 26 bytes.
            out.emplace_back(s, s + std::min<std::size_t>(length, 183));
        }
    }
    return out;
}

struct TableCase {
    std::string name;
    std::vector<std::pair<std::uint16_t, Replacement>> replacements;
};

std::vector<TableCase> Cases() {
    // Damages copy 0 alone, so that later copies can still be read; `every` leaves no original
    // copy on the PID.
    const auto first = [](Bytes with) {
        return [with](int copy) { return copy == 0 ? std::optional<Bytes>(with) : std::nullopt; };
    };
    const auto every = [](Bytes with) {
        return [with](int) { return std::optional<Bytes>(with); };
    };
    // It names PID 0x555, so a reader that believed this copy would miss the video PID the test
    // expects. The bit is cleared after sealing, which means the CRC does not fit either.
    Bytes noSyntax = Pmt(1, 0x555, {{0x02, 0x555}});
    noSyntax[1] &= 0x7F;
    Bytes badCrc = kGoodTvPmt;
    badCrc[13] ^= 0x01; // the video PID, 0x101 in a copy whose CRC no longer fits
    // The content stays right and only the last CRC byte is inverted. Used for every copy, it
    // leaves the recording without a single PMT that passes its CRC, though all copies agree.
    Bytes wrongCrc = kGoodTvPmt;
    wrongCrc.back() ^= 0xFF;
    // The three cases on PID 0 put the PAT's own PID where a stream, the PCR or a PMT belongs. In
    // the last, the program concerned is listed before the television, so taking the first entry
    // would not do.
    return {
        {"FirstPmtWithoutSyntaxBit", {{kTvPmt, first(noSyntax)}}},
        {"FirstPmtFailsItsCrc", {{kTvPmt, first(badCrc)}}},
        {"EveryPmtCopyWithTheSameWrongCrc", {{kTvPmt, every(wrongCrc)}}},
        {"PatListsNoProgram", {{0x0000, every(Pat({}))}}},
        {"StreamOnPid0", {{kTvPmt, every(Pmt(1, kVideo, {{0x02, kVideo}, {0x03, 0}}))}}},
        {"PcrOnPid0", {{kTvPmt, every(Pmt(1, 0, {{0x02, kVideo}, {0x03, kAudio}}))}}},
        {"PmtOnPid0", {{0x0000, every(Pat({{3, 0x0000}, {2, 0x1100}, {1, kTvPmt}}))}}},
    };
}

class Tables : public testing::TestWithParam<TableCase> {};

TEST_P(Tables, PlayTheTelevisionServiceAndShowTheDemuxerItsOwnTablesAlone) {
    // The same bytes are used twice: first analysed directly, then played through a TsSource whose
    // output is scanned for the tables and PIDs a demuxer would meet.
    const Bytes file = Recording(GetParam().replacements);
    MemoryRecording reader(file);
    const TsAnalysis analysis = TsAnalyzer(reader).Run();
    ASSERT_TRUE(analysis.hasService);
    EXPECT_EQ(analysis.service.number, 1);
    EXPECT_EQ(analysis.service.pmtPid, kTvPmt);
    ASSERT_FALSE(analysis.service.streams.empty());
    EXPECT_EQ(analysis.service.streams[0].pid, kVideo);
    EXPECT_EQ(analysis.service.streams[0].kind, TsStream::Kind::Video);
    for (const TsStream& s : analysis.service.streams) {
        EXPECT_GE(s.pid, 0x10) << "no stream on the standard's PIDs";
    }
    // Replacing tables moves no clock, so the duration has to match the undamaged recording's,
    // even where the PMT names PID 0 for the PCR.
    EXPECT_NEAR(analysis.timeline.Duration(), SyntheticRecording(Layout()).TrueDuration(), 0.5);

    const auto source = TsSource::FromReader(std::make_unique<MemoryRecording>(file));
    const Bytes presented = ReadPresented(*source, 65536 + 7);
    const PresentedStream stream = ScanPresented(presented);
    ASSERT_FALSE(stream.patPrograms.empty());
    for (const int programs : stream.patPrograms) {
        EXPECT_EQ(programs, 1) << "the PAT lists the television service alone";
    }
    EXPECT_TRUE(stream.pids.count(kVideo)) << "its video is presented";
    const std::vector<Bytes> pmts = PresentedPmts(presented, kTvPmt);
    ASSERT_FALSE(pmts.empty());
    int good = 0;
    for (const Bytes& s : pmts) {
        // A CRC-32 taken over a section including its own CRC field comes to 0 when it fits. One
        // good copy is enough here; where every copy in the file has a wrong CRC, it cannot be one
        // passed on unchanged.
        good += (s[1] & 0x80) && TsCrc32(s.data(), s.size()) == 0 ? 1 : 0;
    }
    EXPECT_GT(good, 0) << "a PMT the demuxer takes";
}

// The names become part of the test names, so they have to be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Damaged, Tables, testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

} // namespace

namespace {

// Packets of a video stream 0x300 that carries no picture start (no sequence header), put in
// place of some of the television's video packets that hold neither a PCR nor a PES start.
void AddVideoWithoutPictures(Bytes* bytes) {
    for (std::size_t at = 0; at + kTsPacketSize <= bytes->size(); at += kTsPacketSize) {
        const std::size_t index = at / kTsPacketSize;
        const TsPacket packet(bytes->data() + at, kTsPacketSize);
        // At most one packet in a hundred is taken (index 50, 150, ...), which leaves the real
        // video most of its data. Packets with a PCR stay, as the timeline is read from them.
        if (index % 100 != 50 || packet.Pid() != kVideo || packet.PcrOffset()) {
            continue;
        }
        std::uint8_t* p = bytes->data() + at;
        std::fill(p, p + kTsPacketSize, 0x00);
        // 0x43 0x00 is the payload start flag with PID 0x300, and 0x10 an unscrambled packet with
        // payload alone. A video PES header without timestamps follows; the zeros after it can
        // form no start code, since that needs a 1.
        const std::uint8_t head[] = {
            0x47, 0x43, 0x00, static_cast<std::uint8_t>(0x10 | (index & 15)), 0, 0, 1, 0xE0, 0, 0,
            0x80, 0,    0};
        std::copy(std::begin(head), std::end(head), p);
    }
}

TEST(Pictures, AServiceWhoseVideoShowsAPictureIsPreferredToOneListedBefore) {
    // A third program, listed first, whose clear video never shows a picture start.
    Bytes file =
        Recording({{0x0000, [](int) {
                        return std::optional<Bytes>(Pat({{3, 0x1200}, {2, 0x1100}, {1, kTvPmt}}));
                    }}});
    AddVideoWithoutPictures(&file);
    // Its PCR PID is its own video, 0x300.
    const Bytes third = Pmt(3, 0x300, {{0x02, 0x300}});
    for (std::size_t at = 0; at + kTsPacketSize <= file.size(); at += kTsPacketSize) {
        // Its PMT in place of the radio's, on a PID of its own.
        const TsPacket packet(file.data() + at, kTsPacketSize);
        if (packet.Pid() == 0x1100 && packet.PayloadStart()) {
            // The radio's counter is kept, so the PMTs on 0x1200 count on as those on 0x1100 did.
            // Program 2 stays in the PAT but has no PMT left.
            const Bytes p = TsSectionAssembler::SinglePacket(0x1200, file[at + 3] & 15, third);
            std::copy(p.begin(), p.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
        }
    }
    MemoryRecording reader(file);
    const TsAnalysis analysis = TsAnalyzer(reader).Run();
    ASSERT_TRUE(analysis.hasService);
    EXPECT_EQ(analysis.service.number, 1) << "the service with a picture, not the first listed";
}

TEST(Pictures, OfTwoVideoStreamsTheOneWithoutPicturesIsLeftOut) {
    // The stream without pictures comes first in the PMT, so picking the first video entry would
    // choose wrongly.
    Bytes file = Recording({{kTvPmt, [](int) {
                                 return std::optional<Bytes>(Pmt(
                                     1, kVideo, {{0x02, 0x300}, {0x02, kVideo}, {0x03, kAudio}}));
                             }}});
    AddVideoWithoutPictures(&file);
    MemoryRecording reader(file);
    const TsAnalysis analysis = TsAnalyzer(reader).Run();
    ASSERT_TRUE(analysis.hasService);
    ASSERT_EQ(analysis.service.streams.size(), 2u);
    EXPECT_EQ(analysis.service.streams[0].pid, kVideo);

    const auto source = TsSource::FromReader(std::make_unique<MemoryRecording>(file));
    const Bytes presented = ReadPresented(*source, 65536);
    EXPECT_EQ(ScanPresented(presented).pids.count(0x300), 0u) << "its packets blanked";
    const std::vector<Bytes> pmts = PresentedPmts(presented, kTvPmt);
    ASSERT_FALSE(pmts.empty());
    for (const Bytes& s : pmts) {
        EXPECT_EQ(TsCrc32(s.data(), s.size()), 0u);
        // The recording's own PMT, with three streams, is 31 bytes long; 26 show that the entry of
        // 0x300 was taken out and the section sealed anew.
        EXPECT_EQ(s.size(), 12u + 2 * 5 + 4) << "two streams listed";
    }
}

} // namespace
