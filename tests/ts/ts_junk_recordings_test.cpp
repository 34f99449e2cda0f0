// Recordings made by ffmpeg with junk before or after them (a capture that starts mid-stream, the
// zeros of a pre-allocated file, a damaged end), and short pieces of multiplexes of many services:
// at open, the length of the played service's pictures as ffprobe gives it; presented, the
// recording's own bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "memory_recording.h"
#include "presented_stream.h"
#include "recordings.h"
#include "ts_analyzer.h"
#include "ts_source.h"

namespace {

constexpr std::int64_t kMB = 1 << 20;
constexpr std::int64_t kGB = std::int64_t{1} << 30;
// Two pictures at 25 fps.
constexpr double kTwoFrames = 0.08;

// ffprobe's length of the first video stream, the played service's; -1 where it gives none.
double FfprobeVideoSeconds(const std::string& path) {
    const std::string command = "ffprobe -v quiet -select_streams v:0 -show_entries "
                                "stream=duration -of csv=p=0 '" +
                                path + "'";
    double seconds = -1;
    if (FILE* out = ::popen(command.c_str(), "r")) {
        if (std::fscanf(out, "%lf", &seconds) != 1) {
            seconds = -1;
        }
        ::pclose(out);
    }
    return seconds;
}

// A recording's bytes with junk (zeros, or noise) before and after them, made as they are read;
// counts the reads.
class Padded final : public TsByteReader {
  public:
    Padded(const std::vector<std::uint8_t>& bytes, std::int64_t before, std::int64_t after,
           bool zeros)
        : m_bytes(bytes), m_before(before), m_after(after), m_zeros(zeros) {}

    std::int64_t Size() const override {
        return m_before + static_cast<std::int64_t>(m_bytes.size()) + m_after;
    }
    std::int64_t ReadAt(std::int64_t offset, std::uint8_t* buf, std::size_t n) override {
        ++reads;
        const std::int64_t end = std::min(Size(), offset + static_cast<std::int64_t>(n));
        for (std::int64_t at = offset; at < end; ++at) {
            const std::int64_t in = at - m_before;
            buf[at - offset] =
                in >= 0 && in < static_cast<std::int64_t>(m_bytes.size())
                    ? m_bytes[static_cast<std::size_t>(in)]
                : m_zeros ? 0
                          : static_cast<std::uint8_t>(
                                (static_cast<std::uint64_t>(at) * 0x9E3779B97F4A7C15u) >> 56);
        }
        return std::max<std::int64_t>(0, end - offset);
    }
    int reads = 0;

  private:
    const std::vector<std::uint8_t>& m_bytes;
    std::int64_t m_before;
    std::int64_t m_after;
    bool m_zeros;
};

struct PadCase {
    std::string recording;
    std::int64_t before;
    std::int64_t after;
    bool zeros;
};

TEST(JunkAroundRecordings, OpenWithTheirPicturesLengthAndPresentTheRecordingAlone) {
    const std::vector<PadCase> cases = {
        {"whole.ts", 0, 10 * kMB, false},
        {"whole.ts", 0, 30 * kMB, true},
        {"whole.ts", 0, kGB, true},
        {"whole.ts", 2 * kMB, 0, false},
        {"whole.ts", 2 * kMB, 100 * kGB, true},
        {"two_services.trp", 2 * kMB, 0, false},
        {"multiplex8.trp", 2 * kMB, 0, false},
        {"multiplex8.trp", 3 * kMB, 10 * kMB, true},
    };
    for (const PadCase& c : cases) {
        const TestRecording r{c.recording};
        if (!r.Missing().empty()) {
            GTEST_SKIP() << r.Missing();
        }
        SCOPED_TRACE(c.recording + ", " + std::to_string(c.before) + " bytes of " +
                     (c.zeros ? "zeros" : "noise") + " before, " + std::to_string(c.after) +
                     " after");
        const std::vector<std::uint8_t> bytes = ReadFile(r.Path());
        const auto clean = TsSource::FromReader(std::make_unique<MemoryRecording>(bytes));
        auto owned = std::make_unique<Padded>(bytes, c.before, c.after, c.zeros);
        const Padded& padded = *owned;
        const auto source = TsSource::FromReader(std::move(owned));
        const double pictures = FfprobeVideoSeconds(r.Path());
        std::printf("[ %-18s %5lld MB before, %6lld MB after] %.3f s (ffprobe %.3f s), %.2f MB "
                    "in %d reads at open\n",
                    c.recording.c_str(), static_cast<long long>(c.before / kMB),
                    static_cast<long long>(c.after / kMB), source->Duration(), pictures,
                    static_cast<double>(source->BytesRead()) / kMB, padded.reads);
        ASSERT_TRUE(source->IsTransportStream());
        EXPECT_DOUBLE_EQ(source->Duration(), clean->Duration());
        EXPECT_NEAR(source->Duration(), pictures, kTwoFrames);
        EXPECT_LE(padded.reads, TsAnalyzer::kMaxReads);
        EXPECT_LE(source->BytesRead(), TsAnalyzer::kMaxBytes);
        ASSERT_EQ(source->Size(), static_cast<std::int64_t>(bytes.size()));
        const std::vector<std::uint8_t> presented = ReadPresented(*clean, 1 << 20);
        EXPECT_TRUE(ReadPresented(*source, 65536 + 17) == presented);
        // A keyframe two thirds in is found where the demuxer reads it.
        const PresentedStream stream = ScanPresented(presented);
        ASSERT_FALSE(stream.stamps.empty());
        const std::int64_t target = stream.stamps[stream.stamps.size() * 2 / 3].value;
        const std::optional<TsSeekStart> expected = clean->KeyframeBefore(target);
        const std::optional<TsSeekStart> found = source->KeyframeBefore(target);
        ASSERT_TRUE(expected.has_value());
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->keyframe.offset, expected->keyframe.offset);
        EXPECT_EQ(found->keyframe.pts, expected->keyframe.pts);
    }
}

// On disk, with the file reader's own reads: 100 GB of a sparse file's zeros after a minute.
TEST(JunkAroundRecordings, ASparseTailOf100GBIsNoPartOfTheRecording) {
    const TestRecording r{"whole.ts"};
    if (!r.Missing().empty()) {
        GTEST_SKIP() << r.Missing();
    }
    const JunkCopy copy(r.Path(), 0, 100 * kGB);
    ASSERT_FALSE(copy.Path().empty());

    const std::unique_ptr<TsSource> source = TsSource::Open(copy.Path());
    const auto clean = TsSource::Open(r.Path());
    ASSERT_NE(source, nullptr);
    ASSERT_NE(clean, nullptr);
    EXPECT_DOUBLE_EQ(source->Duration(), clean->Duration());
    EXPECT_LE(source->BytesRead(), TsAnalyzer::kMaxBytes);
    EXPECT_EQ(source->Size(), static_cast<std::int64_t>(std::filesystem::file_size(r.Path())));
    EXPECT_TRUE(ReadPresented(*source, 1 << 20) == ReadPresented(*clean, 1 << 20));
    char c = 0;
    EXPECT_EQ(source->Read(&c, 1), 0) << "the demuxer ends with the pictures";
}

// A short piece of a multiplex lasts as long as the played service's pictures in it: in the
// first MiB of twenty services they lag the clock by most of its span.
TEST(MultiplexPieces, LastAsLongAsThePlayedServicesPictures) {
    for (const std::string name :
         {"multiplex20_first_mib.trp", "multiplex20.trp", "multiplex8.trp"}) {
        const TestRecording r{name};
        if (!r.Missing().empty()) {
            GTEST_SKIP() << r.Missing();
        }
        const auto source = TsSource::Open(r.Path());
        ASSERT_NE(source, nullptr);
        const double pictures = FfprobeVideoSeconds(r.Path());
        std::printf("[ %-26s] %.3f s, ffprobe %.3f s\n", name.c_str(), source->Duration(),
                    pictures);
        EXPECT_NEAR(source->Duration(), pictures, kTwoFrames) << name;
    }
}

} // namespace
