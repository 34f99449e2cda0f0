// Recordings with junk before or after their packets (a capture that starts mid-stream, the zeros
// of a pre-allocated file, a damaged end), made in memory: the length of their pictures at open,
// within the open budget, and the recording's bytes alone presented to the demuxer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "presented_stream.h"
#include "synthetic_recording.h"
#include "ts_analyzer.h"
#include "ts_packet.h"
#include "ts_packet_span.h"
#include "ts_source.h"

namespace {

constexpr std::int64_t kMB = 1 << 20;
constexpr std::int64_t kGB = std::int64_t{1} << 30;

struct JunkCase {
    std::string name;
    std::int64_t packets; // bytes of the recording
    std::int64_t before = 0;
    std::int64_t after = 0;
    bool zeros = true; // else noise
    // Zeros over the recording's packets from this far into them on (-1: none).
    std::int64_t holeAt = -1;
    std::int64_t holeSize = 0;
};

std::vector<JunkCase> JunkCases() {
    return {
        {"Zeros4MBAfter", 30 * kMB, 0, 4 * kMB},
        {"Zeros1GBAfter", 30 * kMB, 0, kGB},
        {"Zeros100GBAfter", 30 * kMB, 0, 100 * kGB},
        {"Noise10MBAfter", 10 * kMB, 0, 10 * kMB, false},
        // Shorter than the head: the junk after it is read at the start.
        {"ZerosAfterAMegabyte", kMB, 0, kGB},
        {"Noise2MBBefore", 30 * kMB, 2 * kMB, 0, false},
        {"Zeros40MBBefore", 30 * kMB, 40 * kMB, 0},
        {"Noise6KBBefore", 30 * kMB, 6000, 0, false},
        {"Noise2MBBeforeAnd100GBAfter", 30 * kMB, 2 * kMB, 100 * kGB, false},
        // Zeros inside too, where a look may land: the packets past them are not cut off.
        {"ZerosInsideAndAfter", 60 * kMB, 0, kGB, true, 20 * kMB, 8 * kMB},
        {"ZerosInsideNearTheEndAndAfter", 60 * kMB, 0, 100 * kGB, true, 56 * kMB, 2 * kMB},
        {"NoiseBeforeAndZerosInside", 30 * kMB, 2 * kMB, 0, false, kMB, kMB},
    };
}

class JunkTest : public testing::TestWithParam<JunkCase> {};

TEST_P(JunkTest, OpensWithThePicturesLengthAndPresentsTheRecordingAlone) {
    const JunkCase& c = GetParam();
    SyntheticLayout layout;
    layout.size = c.before + c.packets + c.after;
    layout.garbageBefore = c.before;
    layout.garbageAfter = c.after;
    layout.zeroGarbage = c.zeros;
    layout.holeAt = c.holeAt < 0 ? -1 : c.before + c.holeAt;
    layout.holeSize = c.holeSize;
    auto owned = std::make_unique<SyntheticRecording>(layout);
    const SyntheticRecording& file = *owned;
    const std::unique_ptr<TsSource> source = TsSource::FromReader(std::move(owned));
    std::printf("[ %-30s] %.3f s (true %.3f s), %.2f MB in %d reads at open\n", c.name.c_str(),
                source->Duration(), file.TrueDuration(),
                static_cast<double>(source->BytesRead()) / kMB, file.Reads());
    EXPECT_TRUE(source->IsTransportStream());
    EXPECT_NEAR(source->Duration(), file.TrueDuration(), 0.05);
    EXPECT_LE(file.Reads(), TsAnalyzer::kMaxReads);
    EXPECT_LE(source->BytesRead(), TsAnalyzer::kMaxBytes);
    // A last packet cut short is presented whole, the junk's first bytes completing it.
    const std::int64_t packet = static_cast<std::int64_t>(kTsPacketSize);
    const std::int64_t end =
        std::min(c.packets + c.after, (c.packets + packet - 1) / packet * packet);
    ASSERT_EQ(source->Size(), end);

    // The first presented byte is the first packet's: the television PCR of packet 40 is at
    // its place, with its clock.
    std::vector<std::uint8_t> head(kMB);
    ASSERT_EQ(source->Seek(0), 0);
    ASSERT_EQ(source->Read(reinterpret_cast<char*>(head.data()), head.size()), kMB);
    const PresentedStream presented = ScanPresented(head);
    EXPECT_EQ(presented.ContinuityFault(0.2), "");
    ASSERT_FALSE(presented.pcrs.empty());
    EXPECT_EQ(presented.pcrs.front().pid, 0x100);
    EXPECT_EQ(presented.pcrs.front().offset, 40 * static_cast<std::int64_t>(kTsPacketSize));
    EXPECT_EQ(presented.pcrs.front().value, file.ClockAt(40));

    // The last bytes presented are the last packet's; nothing follows.
    std::vector<char> tail(10000);
    source->Seek(end - 1000);
    EXPECT_EQ(source->Read(tail.data(), tail.size()), 1000);
    const std::int64_t lastPacket = (c.packets - 1) / packet * packet;
    EXPECT_EQ(tail[static_cast<std::size_t>(lastPacket - (end - 1000))], 0x47);
    EXPECT_EQ(source->Read(tail.data(), tail.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Synthetic, JunkTest, testing::ValuesIn(JunkCases()),
                         [](const auto& info) { return info.param.name; });

TEST(Junk, ATerabyteOfZerosOrNoiseIsRefusedAfterAFewSmallReads) {
    for (const bool zeros : {true, false}) {
        SCOPED_TRACE(zeros ? "zeros" : "noise");
        SyntheticLayout layout;
        layout.size = std::int64_t{1} << 40;
        layout.garbageBefore = layout.size;
        layout.zeroGarbage = zeros;
        auto owned = std::make_unique<SyntheticRecording>(layout);
        const SyntheticRecording& file = *owned;
        const std::unique_ptr<TsSource> source = TsSource::FromReader(std::move(owned));
        EXPECT_EQ(source->Duration(), 0.0);
        if (zeros) {
            EXPECT_FALSE(source->IsTransportStream());
        }
        EXPECT_EQ(source->Size(), layout.size) << "what is no recording is presented unchanged";
        EXPECT_LE(file.Reads(), 16);
        EXPECT_LE(file.BytesRead(), std::uint64_t{2} << 20);
    }
}

// Packets (sync bytes on a 188-byte grid) in [from, to) of a file of zeros, with zeros over
// [holeFrom, holeTo) too; records where each read was.
struct SpanFile {
    std::int64_t size = 0;
    std::int64_t from = 0;
    std::int64_t to = 0;
    std::int64_t holeFrom = -1;
    std::int64_t holeTo = -1;
    std::vector<std::int64_t> reads;

    TsPacketSpan Span() {
        return TsPacketSpan(
            [this](std::int64_t offset, std::size_t n, std::vector<std::uint8_t>* buf) {
                reads.push_back(offset);
                for (std::int64_t at = offset; at < offset + static_cast<std::int64_t>(n); ++at) {
                    const bool packets = at >= from && at < to && (at < holeFrom || at >= holeTo);
                    buf->push_back(!packets                           ? 0
                                   : (at - from) % kTsPacketSize == 0 ? kTsSyncByte
                                                                      : 0xAA);
                }
                return true;
            },
            size);
    }
};

// Wherever a look of a search lands inside the packets, zeros there (junk inside the recording)
// do not make the search cut off the packets past them.
TEST(PacketSpan, JunkInsideWhereALookLandsCutsNoPacketsOff) {
    constexpr std::int64_t kHole = 64 << 10;
    const std::int64_t packets = 60 * kMB / kTsPacketSize * kTsPacketSize;
    // The end of 60 MB of packets followed by zeros to 1 GB, the tail's last megabyte known to
    // hold none; the start of the same after 40 MB of zeros.
    for (const bool start : {false, true}) {
        SCOPED_TRACE(start ? "start" : "end");
        SpanFile file;
        file.size = start ? 200 * kMB : kGB;
        file.from = start ? 40 * kMB : 0;
        file.to = file.from + packets;
        const auto search = [&] {
            return start ? file.Span().FindStart(kMB) : file.Span().FindEnd(0, kGB - kMB);
        };
        const std::int64_t truth = start ? file.from : file.to;
        ASSERT_EQ(search(), truth);
        std::vector<std::int64_t> landed;
        for (const std::int64_t at : file.reads) {
            if (at - file.from >= 4 * kHole && file.to - at >= 4 * kHole) {
                landed.push_back(at);
            }
        }
        EXPECT_FALSE(landed.empty());
        for (const std::int64_t at : landed) {
            file.holeFrom = at - kHole / 2;
            file.holeTo = at + kHole / 2;
            file.reads.clear();
            // A start looked for in vain (the look that was to find the packets landed in the
            // zeros) leaves the file as it is.
            const std::int64_t found = search();
            EXPECT_TRUE(found == truth || (start && found < 0))
                << "zeros at " << file.holeFrom << ": " << found;
        }
    }
}

} // namespace
