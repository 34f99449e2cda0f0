// Recordings made by ffmpeg at test time (clock jumps forward and back, a wrap, a second service
// and a programme guide, a cut mid-packet) and real broadcast clips: the length, what opening
// reads, and a presented stream whose clock runs on without jumps.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "lavf_keyframes.h"
#include "memory_recording.h"
#include "presented_stream.h"
#include "recordings.h"
#include "ts_packet.h"
#include "ts_packet_walker.h"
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
    EXPECT_LE(atOpen,
              r.openBudget > 0 ? r.openBudget : (r.join > 0 ? kOpenBudgetWithJump : kOpenBudget));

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
    if (r.name == "two_services.trp" || r.name == "other_pids.trp") {
        // The other service blanked; the second half's streams on the PIDs of the first.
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

} // namespace

namespace {

// A read after a seek presents the bytes that reading from the start does: everywhere near the
// places where the packet grid breaks (cuts, splices, damage), and at a sample of the rest.
TEST_P(Recording, PresentsTheSameBytesAfterASeekAsInOneRead) {
    const std::unique_ptr<TsSource> source = TsSource::Open(GetParam().Path());
    ASSERT_NE(source, nullptr);
    const std::vector<std::uint8_t> whole = ReadPresented(*source, 1 << 20);
    ASSERT_EQ(static_cast<std::int64_t>(whole.size()), source->Size());
    const std::vector<std::uint8_t> file = ReadFile(GetParam().Path());

    std::vector<std::int64_t> breaks = {0, static_cast<std::int64_t>(file.size())};
    std::vector<bool> packetStart(file.size());
    TsPacketWalker walker(file.data(), file.size(), 0, true);
    for (std::int64_t last = -1; walker.Next(); last = walker.Offset()) {
        packetStart[static_cast<std::size_t>(walker.Offset())] = true;
        if (last >= 0 && walker.Offset() != last + static_cast<std::int64_t>(kTsPacketSize)) {
            breaks.push_back(last);
            breaks.push_back(walker.Offset());
        }
    }
    // And where sync bytes 188 apart line up inside payloads: a walk that starts there may take
    // them for packets.
    for (std::size_t k = 0; k + 2 * kTsPacketSize < file.size(); ++k) {
        if (!packetStart[k] && file[k] == kTsSyncByte && file[k + kTsPacketSize] == kTsSyncByte &&
            file[k + 2 * kTsPacketSize] == kTsSyncByte) {
            breaks.push_back(static_cast<std::int64_t>(k));
        }
    }
    std::vector<std::int64_t> offsets;
    for (const std::int64_t b : breaks) {
        for (std::int64_t o = b - 1200; o < b + 1200; ++o) {
            offsets.push_back(o);
        }
    }
    for (std::int64_t o = 0; o < static_cast<std::int64_t>(file.size()); o += 7919) {
        offsets.push_back(o);
    }
    int differing = 0;
    std::uint8_t buf[700];
    for (const std::int64_t o : offsets) {
        if (o < 0 || o >= static_cast<std::int64_t>(whole.size())) {
            continue;
        }
        source->Seek(o);
        const std::int64_t got = source->Read(reinterpret_cast<char*>(buf), sizeof buf);
        ASSERT_GT(got, 0) << "at " << o;
        if (!std::equal(buf, buf + got, whole.begin() + o)) {
            ++differing;
        }
    }
    std::printf("[ %-26s] %zu places where the grid breaks or seems to, %zu seek positions, %d "
                "differ\n",
                GetParam().name.c_str(), breaks.size() - 2, offsets.size(), differing);
    EXPECT_EQ(differing, 0);
}

} // namespace

TEST_P(Recording, FindsTheKeyframeBeforeATargetAsTheDemuxerFlagsThem) {
    const TestRecording& r = GetParam();
    const std::unique_ptr<TsSource> source = TsSource::Open(r.Path());
    ASSERT_NE(source, nullptr);
    std::int64_t lastDts = 0;
    const std::vector<TsKeyframe> truth = LavfKeyframes(*source, &lastDts);
    if (truth.empty()) {
        // Sound alone.
        EXPECT_FALSE(source->KeyframeBefore(TsClockWrap(std::int64_t{1} << 32)).has_value());
        return;
    }
    EXPECT_NE(source->VideoStreamType(), 0);
    // Either side of a clock jump, on the presented timeline.
    std::vector<std::int64_t> nearJump;
    if (r.join > 0) {
        const std::int64_t join = truth.front().pts + std::llround(r.join * kTsClockHz);
        for (const double s : {-0.3, -0.02, 0.02, 0.1, 0.5}) {
            nearJump.push_back(join + std::llround(s * kTsClockHz));
        }
    }
    ExpectKeyframesFound(*source, truth, lastDts, nearJump);
}

// Once the index of the whole file is complete it takes the analysis' place: the length of the
// pictures, a presented clock as continuous as before, and the keyframes the demuxer flags, found
// without a read.
TEST_P(Recording, TakesTheIndexOnceItIsComplete) {
    const TestRecording& r = GetParam();
    const std::unique_ptr<TsSource> source = TsSource::Open(r.Path());
    ASSERT_NE(source, nullptr);
    const double analysed = source->Duration();
    source->StartIndex();
    if (r.name == "other_pids.trp") {
        // The service moves to other PIDs at the join: the analysis presents it alone.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_FALSE(source->IndexComplete());
        EXPECT_EQ(source->Index(), nullptr);
        return;
    }
    for (int i = 0; i < 3000 && !source->IndexComplete(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(source->IndexComplete());
    const std::shared_ptr<const TsIndex> index = source->Index();
    std::printf("[ %-26s] Duration %.3f s by the analysis, %.3f s by the index (%zu pieces, %zu "
                "pictures), truth %.3f s\n",
                r.name.c_str(), analysed, source->Duration(), index->Pieces().size(),
                index->Pictures().Size(), m_truth);
    // Where the truth is the clock's span, the pictures' may differ from it as the analysis' does.
    EXPECT_NEAR(source->Duration(), m_truth, r.truth > 0 ? 1e-9 : 0.5);
    EXPECT_EQ(ScanPresented(ReadPresented(*source, 65536 + 17)).ContinuityFault(1.0), "");

    std::int64_t lastDts = 0;
    const std::vector<TsKeyframe> truth = LavfKeyframes(*source, &lastDts);
    if (truth.empty()) {
        return; // sound alone
    }
    std::vector<std::int64_t> nearJump;
    if (r.join > 0) {
        const std::int64_t join = truth.front().pts + std::llround(r.join * kTsClockHz);
        for (const double s : {-0.3, -0.02, 0.02, 0.1, 0.5}) {
            nearJump.push_back(join + std::llround(s * kTsClockHz));
        }
    }
    const std::uint64_t read = source->BytesRead();
    ExpectKeyframesFound(*source, truth, lastDts, nearJump);
    EXPECT_EQ(source->BytesRead(), read) << "the keyframes come from the index";
}

namespace {

INSTANTIATE_TEST_SUITE_P(Timeline, Recording, testing::ValuesIn(TestRecordings()),
                         [](const auto& info) { return TestName(info.param); });

} // namespace

namespace {

// Bytes lost mid-packet shift the packet grid: a copy with a dozen such losses presents the same
// bytes after a seek to anywhere near them as when read from the start.
TEST(DamagedRecording, PresentsTheSameBytesAfterASeekNearTheDamage) {
    std::vector<TestRecording> recordings = {{"whole.ts"}, {"bbc_news_mpeg2_dvbsub.trp", true}};
    for (const TestRecording& r : recordings) {
        if (!r.Missing().empty()) {
            std::printf("skipped: %s\n", r.Missing().c_str());
            continue;
        }
        std::vector<std::uint8_t> bytes = ReadFile(r.Path());
        std::vector<std::int64_t> cuts;
        std::uint64_t seed = 5;
        for (int k = 0; k < 12; ++k) {
            seed = seed * 6364136223846793005u + 1442695040888963407u;
            const std::int64_t at =
                100000 + static_cast<std::int64_t>((seed >> 20) % (bytes.size() - 200000));
            const std::int64_t n = 1 + static_cast<std::int64_t>((seed >> 8) % 186);
            bytes.erase(bytes.begin() + at, bytes.begin() + at + n);
            cuts.push_back(at);
        }
        const auto source = TsSource::FromReader(std::make_unique<MemoryRecording>(bytes));
        const std::vector<std::uint8_t> whole = ReadPresented(*source, 1 << 20);
        ASSERT_EQ(whole.size(), bytes.size());
        int differing = 0;
        int positions = 0;
        std::uint8_t buf[700];
        for (const std::int64_t cut : cuts) {
            for (std::int64_t o = cut - 1500; o < cut + 1500; ++o) {
                source->Seek(o);
                const std::int64_t got = source->Read(reinterpret_cast<char*>(buf), sizeof buf);
                ASSERT_GT(got, 0);
                ++positions;
                differing += std::equal(buf, buf + got, whole.begin() + o) ? 0 : 1;
            }
        }
        std::printf("[ %-26s] %d of %d seek positions near the damage differ\n", r.name.c_str(),
                    differing, positions);
        EXPECT_EQ(differing, 0) << r.name;
    }
}

} // namespace
