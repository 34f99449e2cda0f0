// The timeline built at open, on recordings made in memory: which jumps are found, the length,
// and what finding them costs in bytes read.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "presented_stream.h"
#include "synthetic_recording.h"
#include "ts_analyzer.h"
#include "ts_packet.h"
#include "ts_source.h"

namespace {

constexpr std::int64_t kMB = 1 << 20;
constexpr std::int64_t kGB = std::int64_t{1} << 30;
constexpr std::int64_t kSecond = kTsClockHz;

// Packet index at `seconds` into a stream of the default 500000 bytes per second.
std::int64_t PacketAt(double seconds) {
    return static_cast<std::int64_t>(seconds * 500000 / kTsPacketSize);
}

struct Case {
    std::string name;
    SyntheticLayout layout;
    std::size_t segments;  // jumps found, plus one
    std::int64_t maxBytes; // read at open
    int maxReads = 1000;
};

SyntheticLayout Layout(std::int64_t size) {
    SyntheticLayout s;
    s.size = size;
    return s;
}

std::vector<Case> Cases() {
    std::vector<Case> cases;
    const auto add = [&cases](std::string name, SyntheticLayout layout, std::size_t segments,
                              std::int64_t maxBytes, int maxReads = 1000) {
        cases.push_back({std::move(name), std::move(layout), segments, maxBytes, maxReads});
    };
    add("Plain60s", Layout(30 * kMB), 1, 2 * kMB);
    add("Plain4GB", Layout(4 * kGB), 1, 2 * kMB);
    {
        SyntheticLayout s = Layout(4 * kGB);
        const double seconds = static_cast<double>(s.size) / s.bytesPerSecond;
        s.jumps = {{PacketAt(seconds * 0.21), 49000 * kSecond},
                   {PacketAt(seconds * 0.5), -3000 * kSecond},
                   {PacketAt(seconds * 0.77), kTsClockModulus / 2}};
        add("ThreeJumpsIn4GB", s, 4, 8 * kMB, 80);
    }
    {
        SyntheticLayout s = Layout(30 * kMB);
        s.jumps = {{PacketAt(30), 49000 * kSecond}};
        add("ForwardJump", s, 2, 4 * kMB);
    }
    {
        // Back by less than the recording lasts: the clock over the whole file still advances.
        SyntheticLayout s = Layout(30 * kMB);
        s.jumps = {{PacketAt(33), -20 * kSecond}};
        add("ShortBackwardJump", s, 2, 4 * kMB);
    }
    {
        SyntheticLayout s = Layout(30 * kMB);
        s.firstClock = kTsClockModulus - 24 * kSecond;
        add("WrapIsNoJump", s, 1, 2 * kMB);
    }
    {
        SyntheticLayout s = Layout(30 * kMB);
        s.jumps = {{PacketAt(0.3), 5000 * kSecond}};
        add("JumpInTheFirstBytes", s, 2, 3 * kMB);
    }
    {
        SyntheticLayout s = Layout(30 * kMB);
        s.jumps = {{PacketAt(60.2), 5000 * kSecond}};
        add("JumpInTheLastBytes", s, 2, 3 * kMB);
    }
    {
        // Throughout, every 50th PCR far off and snapping back; in the head two damaged values
        // in a row that agree with each other, flagged as errors, and a burst of two unflagged.
        SyntheticLayout s = Layout(30 * kMB);
        using D = SyntheticLayout::Damage;
        s.farEvery = 50;
        s.damaged = {
            {1200, D::ErrorFlag}, {1240, D::ErrorFlag}, {1600, D::FarClock}, {1640, D::FarClock}};
        add("DamagedValuesAreIgnored", s, 1, 2 * kMB);
    }
    {
        SyntheticLayout s = Layout(30 * kMB);
        s.withPcr = false;
        s.jumps = {{PacketAt(30), 2000 * kSecond}};
        add("NoPcrUsesAudioPts", s, 2, 4 * kMB);
    }
    {
        SyntheticLayout s = Layout(30 * kMB + 100);
        s.garbageBefore = 1000;
        add("CutAtBothEnds", s, 1, 2 * kMB);
    }
    add("Tiny", Layout(50000), 1, 50000);
    {
        // No clock to speak of: what opening may cost is capped, whatever the size.
        SyntheticLayout s = Layout(4 * kGB);
        s.noiseClock = true;
        add("NoiseClockIn4GB", s, 0, 26 * kMB, 300);
    }
    {
        SyntheticLayout s = Layout(4 * kGB);
        s.jumpEvery = PacketAt(2);
        add("JumpEvery2sIn4GB", s, 0, 26 * kMB, 300);
    }
    return cases;
}

class AnalyzerCase : public testing::TestWithParam<Case> {};

TEST_P(AnalyzerCase, FindsTheJumpsAndTheLengthWithinItsReadBudget) {
    const Case& c = GetParam();
    SyntheticRecording recording(c.layout);
    const TsAnalysis analysis = TsAnalyzer(recording).Run();
    ASSERT_TRUE(analysis.hasService);
    EXPECT_EQ(analysis.service.number, 1) << "the first service with video, not the radio";
    if (c.segments > 0) {
        EXPECT_EQ(analysis.timeline.Segments().size(), c.segments);
        EXPECT_NEAR(analysis.timeline.Duration(), recording.TrueDuration(), 0.5);
    } else {
        EXPECT_LE(analysis.timeline.Duration(), 1.5 * recording.TrueDuration())
            << "no more than the bytes hold";
    }
    EXPECT_LE(static_cast<std::int64_t>(recording.BytesRead()), c.maxBytes);
    EXPECT_LE(recording.Reads(), c.maxReads);
    std::printf("[ %-24s] %.3f s (true %.3f s), %zu segments, %.2f MB in %d reads\n",
                c.name.c_str(), analysis.timeline.Duration(), recording.TrueDuration(),
                analysis.timeline.Segments().size(),
                static_cast<double>(recording.BytesRead()) / kMB, recording.Reads());
}

INSTANTIATE_TEST_SUITE_P(Synthetic, AnalyzerCase, testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

// The presented clock follows the bytes: at every PCR it is the playback time of that byte (the
// synthetic stream runs at a constant rate), whichever window of the stream is read.
TEST(PresentedClock, FollowsTheBytesAcrossJumpsAndWrapsInAnyWindow) {
    SyntheticLayout layout = Layout(4 * kGB);
    layout.firstClock = kTsClockModulus - 600 * kSecond;
    const double seconds = static_cast<double>(layout.size) / layout.bytesPerSecond;
    // Each jump just after a PCR, so that PES headers on the new clock come before the next PCR.
    const auto afterPcr = [](std::int64_t packet) { return packet / 200 * 200 + 1; };
    layout.jumps = {{afterPcr(PacketAt(seconds * 0.3)), 49000 * kSecond},
                    {afterPcr(PacketAt(seconds * 0.6)), -7000 * kSecond}};
    auto owned = std::make_unique<SyntheticRecording>(layout);
    const SyntheticRecording& recording = *owned;
    const std::unique_ptr<TsSource> source = TsSource::FromReader(std::move(owned));
    ASSERT_NEAR(source->Duration(), recording.TrueDuration(), 0.5);

    const std::int64_t windows[] = {0, layout.jumps[0].packet * 188 - 300000,
                                    layout.jumps[1].packet * 188 - 1000000 + 77,
                                    layout.size - 1000001};
    std::int64_t origin = -1;
    for (const std::int64_t from : windows) {
        std::vector<std::uint8_t> bytes(1000000);
        source->Seek(from);
        std::size_t at = 0;
        while (at < bytes.size()) {
            const std::int64_t got =
                source->Read(reinterpret_cast<char*>(bytes.data() + at),
                             std::min<std::size_t>(65536 + 13, bytes.size() - at));
            ASSERT_GT(got, 0);
            at += static_cast<std::size_t>(got);
        }
        // Parse from the first packet boundary in the window.
        const std::size_t skip = static_cast<std::size_t>((188 - from % 188) % 188);
        const std::vector<std::uint8_t> packets(bytes.begin() + static_cast<std::ptrdiff_t>(skip),
                                                bytes.end());
        const PresentedStream presented = ScanPresented(packets);
        EXPECT_EQ(presented.ContinuityFault(0.2), "") << "window at " << from;
        std::size_t tvPcrs = 0;
        for (const PresentedStream::Stamp& pcr : presented.pcrs) {
            if (pcr.pid != 0x100) {
                continue;
            }
            ++tvPcrs;
            const double t =
                static_cast<double>(from + static_cast<std::int64_t>(skip) + pcr.offset) /
                layout.bytesPerSecond;
            const std::int64_t expectedOrigin =
                TsClockWrap(pcr.value - std::llround(t * kTsClockHz));
            if (origin < 0) {
                origin = expectedOrigin;
            }
            EXPECT_LT(std::abs(TsClockDiff(expectedOrigin, origin)), kSecond / 10)
                << "PCR at byte " << from + pcr.offset;
        }
        EXPECT_GT(tvPcrs, 10u);
        EXPECT_EQ(presented.pids.count(0x200), 0u) << "the radio service is blanked";
    }
}

} // namespace
