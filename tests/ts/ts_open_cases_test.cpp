// Opening recordings made in memory, against their true length and their true presented clock:
// high byte rates over long spans, small and large clock jumps anywhere, regular jumps, and reads
// that fail; and what opening them reads, never above the analyzer's fixed bound.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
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

// A recording at `mbit` Mbit/s of `bytes` bytes, with PCRs and frames as often as broadcasters
// send them (every 30 and 40 ms).
SyntheticLayout AtRate(double mbit, std::int64_t bytes) {
    SyntheticLayout s;
    s.size = bytes;
    s.bytesPerSecond = mbit * 1e6 / 8;
    s.pcrEvery = std::max(40, static_cast<int>(s.bytesPerSecond * 0.03 / kTsPacketSize));
    s.pesEvery = std::max(100, static_cast<int>(s.bytesPerSecond * 0.04 / kTsPacketSize));
    return s;
}

std::int64_t PacketAt(const SyntheticLayout& s, double fraction) {
    return static_cast<std::int64_t>(static_cast<double>(s.size) * fraction) /
           static_cast<std::int64_t>(kTsPacketSize);
}

// Fails the reads that touch [from, to): those that start before it return the bytes up to it,
// the others -1; with `from` at 0 every read fails. Counts every attempt.
class FailingReader final : public TsByteReader {
  public:
    FailingReader(std::unique_ptr<SyntheticRecording> inner, std::int64_t from, std::int64_t to)
        : m_inner(std::move(inner)), m_from(from), m_to(to) {}
    std::int64_t Size() const override { return m_inner->Size(); }
    std::int64_t ReadAt(std::int64_t offset, std::uint8_t* buf, std::size_t n) override {
        ++m_attempts;
        const std::int64_t end = offset + static_cast<std::int64_t>(n);
        if (end <= m_from || offset >= m_to) {
            return m_inner->ReadAt(offset, buf, n);
        }
        if (offset >= m_from) {
            return -1;
        }
        return m_inner->ReadAt(offset, buf, static_cast<std::size_t>(m_from - offset));
    }
    int m_attempts = 0;

  private:
    std::unique_ptr<SyntheticRecording> m_inner;
    std::int64_t m_from;
    std::int64_t m_to;
};

// Every television PCR presented in the `length` bytes from `from` on is the playback time of its
// byte (the synthetic stream runs at a constant rate), within `slack` seconds, on one origin.
std::string PresentedClockFault(TsSource& source, const SyntheticLayout& layout, std::int64_t from,
                                std::int64_t length, double slack) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    source.Seek(from);
    for (std::size_t at = 0; at < bytes.size();) {
        const std::int64_t got = source.Read(reinterpret_cast<char*>(bytes.data() + at),
                                             std::min<std::size_t>(65536 + 13, bytes.size() - at));
        if (got <= 0) {
            return "read failed at " + std::to_string(from + static_cast<std::int64_t>(at));
        }
        at += static_cast<std::size_t>(got);
    }
    const std::size_t skip = static_cast<std::size_t>((188 - from % 188) % 188);
    const PresentedStream presented = ScanPresented(
        std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(skip), bytes.end()));
    const std::string fault = presented.ContinuityFault(0.2);
    if (!fault.empty()) {
        return fault;
    }
    std::int64_t origin = -1;
    int pcrs = 0;
    for (const PresentedStream::Stamp& pcr : presented.pcrs) {
        if (pcr.pid != 0x100) {
            continue;
        }
        ++pcrs;
        const std::int64_t offset = from + static_cast<std::int64_t>(skip) + pcr.offset;
        const double t = static_cast<double>(offset) / layout.bytesPerSecond;
        const std::int64_t at = TsClockWrap(pcr.value - std::llround(t * kTsClockHz));
        origin = origin < 0 ? at : origin;
        if (std::abs(TsClockDiff(at, origin)) > slack * kTsClockHz) {
            return "PCR at byte " + std::to_string(offset) + " is " +
                   std::to_string(TsClockDiff(at, origin) / double(kTsClockHz)) + " s off";
        }
    }
    return pcrs > 2 ? "" : "no PCR presented";
}

struct OpenCase {
    std::string name;
    SyntheticLayout layout;
    std::int64_t failFrom = -1; // reads touching [failFrom, failTo) fail
    std::int64_t failTo = -1;
    double slack = 0.05; // seconds the length may be off
};

std::vector<OpenCase> Cases() {
    std::vector<OpenCase> cases;
    for (const double mbit : {12.0, 20.0, 60.0}) {
        cases.push_back({"Plain4GBAt" + std::to_string(int(mbit)) + "Mbit", AtRate(mbit, 4 * kGB)});
    }
    cases.push_back({"Plain100GBAt20Mbit", AtRate(20, 100 * kGB)});
    {
        // Three pauses of 5 s and a step back of a minute: the jumps a dropout leaves.
        SyntheticLayout s = AtRate(20, 100 * kGB);
        s.jumps = {{PacketAt(s, 0.11), 5 * kSecond},
                   {PacketAt(s, 0.5), -60 * kSecond},
                   {PacketAt(s, 0.77), 5 * kSecond}};
        cases.push_back({"ThreeJumpsIn100GBAt20Mbit", s});
    }
    {
        SyntheticLayout s = AtRate(20, 4 * kGB);
        s.jumps = {{PacketAt(s, 0.11), 5 * kSecond},
                   {PacketAt(s, 0.5), -60 * kSecond},
                   {PacketAt(s, 0.77), 5 * kSecond}};
        cases.push_back({"ThreeJumpsIn4GBAt20Mbit", s});
    }
    {
        SyntheticLayout s = AtRate(60, 4 * kGB);
        s.jumps = {{PacketAt(s, 0.3), kSecond}, {PacketAt(s, 0.6), 20 * kSecond}};
        cases.push_back({"TwoJumpsIn4GBAt60Mbit", s});
    }
    // Each jump at the start, in the middle and near the end of 20 minutes at 20 Mbit/s.
    for (const int seconds : {1, 5, 20, 60, -5, -60}) {
        for (const double at : {0.04, 0.5, 0.97}) {
            SyntheticLayout s = AtRate(20, std::int64_t{3000} * kMB);
            s.jumps = {{PacketAt(s, at), seconds * kSecond}};
            const std::string sign = seconds < 0 ? "Minus" : "Plus";
            cases.push_back({"Jump" + sign + std::to_string(std::abs(seconds)) + "sAt" +
                                 std::to_string(int(at * 100)) + "Percent",
                             s});
        }
    }
    {
        // Seven hours at 4 Mbit/s whose clock jumps an hour on every quarter of an hour.
        SyntheticLayout s = AtRate(4, static_cast<std::int64_t>(7 * 3600 * 500000.0));
        s.jumpEvery = static_cast<std::int64_t>(900 * s.bytesPerSecond / kTsPacketSize);
        cases.push_back({"HourJumpEveryQuarterOver7Hours", s, -1, -1, 1.0});
    }
    {
        // A bad sector in the last 4 KB, and a megabyte of them in the middle.
        SyntheticLayout s = AtRate(20, 4 * kGB);
        cases.push_back({"BadSectorAtTheEnd", s, s.size - 4096, s.size, 0.5});
        cases.push_back({"BadMegabyteInTheMiddle", s, s.size / 2, s.size / 2 + kMB});
        // A share that drops after the first megabytes: nothing further comes.
        cases.push_back({"ShareDropsAfterTheHead", s, 8 * kMB, s.size, 1.0});
        SyntheticLayout t = AtRate(20, std::int64_t{1} << 40);
        // Over five days, what a second of clock tells of the rate leaves seconds open.
        cases.push_back({"ShareDropsAfterTheHeadOf1TB", t, 8 * kMB, t.size, 5.0});
    }
    return cases;
}

class OpenCaseTest : public testing::TestWithParam<OpenCase> {};

TEST_P(OpenCaseTest, HasTheTrueLengthAndClockWithinTheReadBound) {
    const OpenCase& c = GetParam();
    auto synthetic = std::make_unique<SyntheticRecording>(c.layout);
    const SyntheticRecording& recording = *synthetic;
    const double truth = recording.TrueDuration();
    auto failing = std::make_unique<FailingReader>(std::move(synthetic), c.failFrom, c.failTo);
    const FailingReader& reader = *failing;
    const std::unique_ptr<TsSource> source = TsSource::FromReader(std::move(failing));
    const std::uint64_t atOpen = source->BytesRead();
    const int reads = reader.m_attempts;
    std::printf("[ %-32s] %.3f s (true %.3f s), %.2f MB in %d reads at open\n", c.name.c_str(),
                source->Duration(), truth, static_cast<double>(atOpen) / kMB, reads);
    EXPECT_NEAR(source->Duration(), truth, c.slack);
    EXPECT_LE(reads, TsAnalyzer::kMaxReads);
    EXPECT_LE(atOpen, TsAnalyzer::kMaxBytes);

    if (c.failFrom >= 0) {
        return; // the presented bytes are checked where they can be read
    }
    // Through every jump, and at the start and the end.
    std::vector<std::int64_t> windows = {0, c.layout.size - 3 * kMB};
    for (const SyntheticLayout::Jump& j : c.layout.jumps) {
        windows.push_back(j.packet * static_cast<std::int64_t>(kTsPacketSize) - kMB);
    }
    for (const std::int64_t from : windows) {
        EXPECT_EQ(
            PresentedClockFault(*source, c.layout, std::max<std::int64_t>(0, from), 2 * kMB, 0.1),
            "")
            << "window at " << from;
    }
}

INSTANTIATE_TEST_SUITE_P(Synthetic, OpenCaseTest, testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

} // namespace
