// A recording still being written, read at its end as the demuxer reads it: playback waits at the
// live edge for as long as the writer pauses (up to TsSource::kLiveEdgeWait, or until the writer
// closes the file) and goes on when more comes; Cancel ends the wait. On a clock of the test's, so
// that minutes pass at once.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "memory_recording.h"
#include "presented_stream.h"
#include "synthetic_recording.h"
#include "ts_packet.h"
#include "ts_source.h"
#include "ts_wait_clock.h"

namespace {

using namespace std::chrono_literals;
using Clock = TsWaitClock::Clock;
constexpr std::int64_t kMB = 1 << 20;

// Time that passes only while the source sleeps; `onSleep` sees each sleep.
class ManualClock final : public TsWaitClock {
  public:
    Clock::time_point Now() const override { return m_now; }
    void Sleep(Clock::duration duration) override {
        m_now += duration;
        if (onSleep) {
            onSleep();
        }
    }
    void Advance(Clock::duration duration) { m_now += duration; }
    Clock::duration Elapsed() const { return m_now - Clock::time_point{}; }
    std::function<void()> onSleep;

  private:
    Clock::time_point m_now{};
};

// A recording being written: of `bytes`, the size each step gives from its time on, zeros past
// what it has written (-1: all of it) where the file is allocated ahead, and whether a writer
// has it open.
class GrowingReader final : public TsByteReader {
  public:
    struct Step {
        Clock::duration at;
        std::int64_t size;
        std::int64_t written = -1;
        TsWriting writing = TsWriting::Unknown;
    };
    GrowingReader(std::vector<std::uint8_t> bytes, std::vector<Step> steps,
                  std::shared_ptr<const ManualClock> clock)
        : m_bytes(std::move(bytes)), m_steps(std::move(steps)), m_clock(std::move(clock)) {}

    std::int64_t Size() const override { return Now().size; }
    TsWriting Writing() const override { return Now().writing; }
    std::int64_t ReadAt(std::int64_t offset, std::uint8_t* buf, std::size_t n) override {
        const Step now = Now();
        if (offset < 0 || offset >= now.size) {
            return 0;
        }
        const std::int64_t take =
            std::min<std::int64_t>(static_cast<std::int64_t>(n), now.size - offset);
        const std::int64_t written = now.written < 0 ? now.size : now.written;
        for (std::int64_t i = 0; i < take; ++i) {
            buf[i] = offset + i < written ? m_bytes[static_cast<std::size_t>(offset + i)] : 0;
        }
        return take;
    }

  private:
    Step Now() const {
        Step now{0s, 0};
        for (const Step& s : m_steps) {
            if (m_clock->Elapsed() >= s.at) {
                now = s;
            }
        }
        return now;
    }

    std::vector<std::uint8_t> m_bytes;
    std::vector<Step> m_steps;
    std::shared_ptr<const ManualClock> m_clock;
};

std::vector<std::uint8_t> Recording(std::int64_t size) {
    SyntheticLayout layout;
    layout.size = size;
    SyntheticRecording r(layout);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    r.ReadAt(0, bytes.data(), bytes.size());
    return bytes;
}

// Reads on as the demuxer does until a read reports the end.
std::vector<std::uint8_t> ReadToTheEnd(TsSource& source) {
    std::vector<std::uint8_t> out;
    std::vector<char> buf(65536 + 13);
    for (std::int64_t n; (n = source.Read(buf.data(), buf.size())) > 0;) {
        out.insert(out.end(), buf.begin(), buf.begin() + n);
    }
    return out;
}

// 3 MB at open, a megabyte more each second to 6 MB, then `pause`, then a megabyte a second to
// 12 MB. The demuxer starts reading a second after the open, having seen the first growth.
std::vector<GrowingReader::Step> WriterPausing(Clock::duration pause) {
    std::vector<GrowingReader::Step> steps;
    Clock::duration at = 0s;
    for (std::int64_t mb = 3; mb <= 12; ++mb) {
        steps.push_back({at, mb * kMB});
        at += mb == 6 ? pause : Clock::duration(1s);
    }
    return steps;
}

struct PauseCase {
    std::string name;
    Clock::duration pause;
};

class LiveEdge : public testing::TestWithParam<PauseCase> {};

TEST_P(LiveEdge, WaitsThroughTheWritersPauseAndReadsTheRecordingToItsEnd) {
    const Clock::duration pause = GetParam().pause;
    const std::vector<std::uint8_t> bytes = Recording(12 * kMB);
    auto clock = std::make_shared<ManualClock>();
    const auto source = TsSource::FromReader(
        std::make_unique<GrowingReader>(bytes, WriterPausing(pause), clock), clock);
    EXPECT_NEAR(source->Duration(), 3 * kMB / 500000.0, 0.05);
    clock->Advance(1s);
    const std::vector<std::uint8_t> read = ReadToTheEnd(*source);

    const Clock::duration lastGrowth = 8s + pause;
    ASSERT_EQ(read.size(), bytes.size());
    const auto whole = TsSource::FromReader(std::make_unique<MemoryRecording>(bytes));
    EXPECT_TRUE(read == ReadPresented(*whole, 1 << 20)) << "presented as when read whole";
    EXPECT_TRUE(*source->Grown());
    // The end is reported once the file has not grown for the bound, and no later.
    EXPECT_GE(clock->Elapsed(), lastGrowth + TsSource::kLiveEdgeWait);
    EXPECT_LT(clock->Elapsed(), lastGrowth + TsSource::kLiveEdgeWait + 1s);
}

INSTANTIATE_TEST_SUITE_P(Pauses, LiveEdge,
                         testing::Values(PauseCase{"FourSeconds", 4s}, PauseCase{"OneMinute", 60s},
                                         PauseCase{"JustUnderTheBound",
                                                   TsSource::kLiveEdgeWait - 1s}),
                         [](const auto& info) { return info.param.name; });

TEST(LiveEdge, EndsWhereTheWriterPausedLongerThanTheBound) {
    const std::vector<std::uint8_t> bytes = Recording(12 * kMB);
    auto clock = std::make_shared<ManualClock>();
    const auto source = TsSource::FromReader(
        std::make_unique<GrowingReader>(bytes, WriterPausing(TsSource::kLiveEdgeWait + 1s), clock),
        clock);
    clock->Advance(1s);
    EXPECT_EQ(ReadToTheEnd(*source).size(), static_cast<std::size_t>(6 * kMB));
    EXPECT_LT(clock->Elapsed(), 3s + TsSource::kLiveEdgeWait + 1s);
}

TEST(LiveEdge, AFileNeverSeenGrowingEndsAtOnce) {
    auto clock = std::make_shared<ManualClock>();
    const auto source = TsSource::FromReader(
        std::make_unique<GrowingReader>(Recording(3 * kMB),
                                        std::vector<GrowingReader::Step>{{0s, 3 * kMB}}, clock),
        clock);
    EXPECT_EQ(ReadToTheEnd(*source).size(), static_cast<std::size_t>(3 * kMB));
    EXPECT_EQ(clock->Elapsed(), Clock::duration::zero());
    EXPECT_FALSE(*source->Grown());
}

// The writer has the file open at the open and pauses a minute before it writes on, a megabyte
// a second, then closes it: while the demuxer opens the file (before Loaded()) its end is
// reported at once; once loaded, it is waited at, and read on to the end, which is reported as
// soon as the writer has closed the file.
TEST(LiveEdge, AFileBeingWrittenIsWaitedForOnceLoadedAndEndsWhenItsWriterCloses) {
    const std::vector<std::uint8_t> bytes = Recording(12 * kMB);
    auto clock = std::make_shared<ManualClock>();
    std::vector<GrowingReader::Step> steps = {{0s, 3 * kMB, -1, TsWriting::Yes}};
    for (std::int64_t mb = 4; mb <= 12; ++mb) {
        steps.push_back({std::chrono::seconds(56 + mb), mb * kMB, -1, TsWriting::Yes});
    }
    steps.push_back({70s, 12 * kMB, -1, TsWriting::No});
    const auto source =
        TsSource::FromReader(std::make_unique<GrowingReader>(bytes, steps, clock), clock);

    EXPECT_EQ(ReadToTheEnd(*source).size(), static_cast<std::size_t>(3 * kMB));
    EXPECT_EQ(clock->Elapsed(), Clock::duration::zero()) << "the open waited";
    // The demuxer's probe seeks back to the start: it reads on by itself.
    source->Seek(0);
    EXPECT_FALSE(source->Loaded());

    const std::vector<std::uint8_t> read = ReadToTheEnd(*source);
    const auto whole = TsSource::FromReader(std::make_unique<MemoryRecording>(bytes));
    EXPECT_TRUE(read == ReadPresented(*whole, 1 << 20)) << "presented as when read whole";
    EXPECT_TRUE(*source->Grown());
    EXPECT_GE(clock->Elapsed(), 70s);
    EXPECT_LT(clock->Elapsed(), 70s + 2s) << "not ended when the writer closed the file";
}

// Where a read reported the end of a file being written before the load and the demuxer did
// not seek since, it asks for a seek; a file no one writes to ends at once, loaded or not.
TEST(LiveEdge, AnEndReportedWhileLoadingAsksForASeekOnlyWhereAWriterHasTheFile) {
    for (const TsWriting writing : {TsWriting::Yes, TsWriting::No, TsWriting::Unknown}) {
        SCOPED_TRACE(static_cast<int>(writing));
        auto clock = std::make_shared<ManualClock>();
        const std::vector<GrowingReader::Step> steps = {{0s, 3 * kMB, -1, writing}};
        const auto source = TsSource::FromReader(
            std::make_unique<GrowingReader>(Recording(3 * kMB), steps, clock), clock);
        EXPECT_EQ(ReadToTheEnd(*source).size(), static_cast<std::size_t>(3 * kMB));
        EXPECT_EQ(source->Loaded(), writing == TsWriting::Yes);
        if (writing != TsWriting::Yes) {
            source->Seek(0);
            EXPECT_EQ(ReadToTheEnd(*source).size(), static_cast<std::size_t>(3 * kMB));
        }
        EXPECT_EQ(clock->Elapsed(), Clock::duration::zero());
    }
}

TEST(LiveEdge, AFileAllocatedAheadIsPresentedToItsPacketsThenAsItGrows) {
    // At open 10 MB written of 14 MB; a second later 20 MB, all written.
    const std::vector<std::uint8_t> bytes = Recording(20 * kMB);
    auto clock = std::make_shared<ManualClock>();
    const std::vector<GrowingReader::Step> steps = {{0s, 14 * kMB, 10 * kMB}, {1s, 20 * kMB}};
    const auto source =
        TsSource::FromReader(std::make_unique<GrowingReader>(bytes, steps, clock), clock);
    // The last packet cut short by the zeros is presented whole.
    EXPECT_EQ(source->Size(), (10 * kMB / kTsPacketSize + 1) * kTsPacketSize);
    EXPECT_NEAR(source->Duration(), 10 * kMB / 500000.0, 0.05);
    clock->Advance(1s);
    const std::vector<std::uint8_t> read = ReadToTheEnd(*source);
    const auto whole = TsSource::FromReader(std::make_unique<MemoryRecording>(bytes));
    EXPECT_TRUE(read == ReadPresented(*whole, 1 << 20));
    EXPECT_EQ(source->Size(), 20 * kMB);
}

TEST(LiveEdge, CancelEndsTheWaitAtOnceAndLaterReadsDoNotWait) {
    const std::vector<std::uint8_t> bytes = Recording(12 * kMB);
    auto clock = std::make_shared<ManualClock>();
    const auto source = TsSource::FromReader(
        std::make_unique<GrowingReader>(bytes, WriterPausing(60s), clock), clock);
    // A second into the pause, Stop cancels the stream.
    int sleeps = 0;
    Clock::duration cancelledAt{};
    clock->onSleep = [&] {
        if (clock->Elapsed() >= 4s && sleeps++ == 0) {
            cancelledAt = clock->Elapsed();
            source->Cancel();
        }
    };
    clock->Advance(1s);
    EXPECT_EQ(ReadToTheEnd(*source).size(), static_cast<std::size_t>(6 * kMB));
    EXPECT_EQ(clock->Elapsed(), cancelledAt);
    char c = 0;
    source->Seek(12 * kMB);
    EXPECT_EQ(source->Read(&c, 1), 0);
    EXPECT_EQ(clock->Elapsed(), cancelledAt);
}

} // namespace
