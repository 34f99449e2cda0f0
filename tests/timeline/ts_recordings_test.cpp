// Recordings made by ffmpeg at test time (clock jumps forward and back, a wrap, a second service
// and a programme guide, a cut mid-packet) and real broadcast clips: the length, what opening
// reads, and a presented stream whose clock runs on without jumps.
#include <gtest/gtest.h>

#include <cstdio>

#include "memory_recording.h"
#include "presented_stream.h"
#include "recordings.h"
#include "ts_packet.h"
#include "ts_source.h"

namespace {

constexpr std::uint64_t kOpenBudget = 2u << 20;
constexpr std::uint64_t kOpenBudgetWithJump = 3u << 20;

using Recording = RecordingTest;

TEST_P(Recording, HasItsTrueLengthAndPresentsOneServiceOnAContinuousClock) {
    const TestRecording& r = GetParam();
    const std::vector<std::uint8_t> file = ReadFile(r.Path());
    const double truth = m_truth;
    ASSERT_GT(truth, 0);

    std::string error;
    const std::unique_ptr<TsSource> source = TsSource::Open(r.Path(), &error);
    ASSERT_NE(source, nullptr) << error;
    const std::uint64_t atOpen = source->BytesRead();
    std::printf("[ %-26s] Duration %.3f s, truth %.3f s, %.2f MB read at open of %.2f MB\n",
                r.name.c_str(), source->Duration(), truth, static_cast<double>(atOpen) / (1 << 20),
                static_cast<double>(file.size()) / (1 << 20));
    EXPECT_NEAR(source->Duration(), truth, 0.5);
    EXPECT_LE(atOpen, r.openBudget > 0 ? r.openBudget
                                       : (r.join > 0 ? kOpenBudgetWithJump : kOpenBudget));

    // Odd-sized reads, so that reads begin and end inside packets.
    const PresentedStream presented = ScanPresented(ReadPresented(*source, 65536 + 17));
    EXPECT_EQ(presented.ContinuityFault(1.0), "");
    ASSERT_FALSE(presented.patPrograms.empty());
    for (const int programs : presented.patPrograms) {
        EXPECT_EQ(programs, 1) << "the PAT lists the played service alone";
    }
    for (const std::uint16_t table : {0x10, 0x12, 0x14}) {
        EXPECT_EQ(presented.pids.count(table), 0u)
            << "PID " << table << " (NIT, EIT, TDT/TOT) blanked";
    }
    if (r.name == "two_services.trp") {
        EXPECT_EQ(presented.pids,
                  (std::set<std::uint16_t>{0x0000, 0x0011, 0x0100, 0x0101, 0x1000}));
    }
    // The presented clock spans the length (less the bytes before the first and after the last
    // sample): the PCR, or where there is none the first PID's timestamps.
    const std::vector<PresentedStream::Stamp>& clock =
        presented.pcrs.empty() ? presented.stamps : presented.pcrs;
    ASSERT_FALSE(clock.empty());
    std::int64_t first = -1;
    std::int64_t last = -1;
    for (const PresentedStream::Stamp& p : clock) {
        if (p.pid == clock.front().pid) {
            first = first < 0 ? p.value : first;
            last = p.value;
        }
    }
    EXPECT_NEAR(static_cast<double>(TsClockWrap(last - first)) / kTsClockHz, source->Duration(),
                0.5);
}

INSTANTIATE_TEST_SUITE_P(Timeline, Recording, testing::ValuesIn(TestRecordings()),
                         [](const auto& info) { return TestName(info.param); });

} // namespace
