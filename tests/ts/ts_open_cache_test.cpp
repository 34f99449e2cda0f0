// What the open read, kept for the demuxer's open: the same bytes as the file, read from the file
// once, and let go of when the index starts.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "memory_recording.h"
#include "synthetic_recording.h"
#include "ts_open_cache.h"
#include "ts_source.h"

namespace {

std::vector<std::uint8_t> Pattern(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    }
    return bytes;
}

std::vector<std::uint8_t> Read(TsByteReader& reader, std::int64_t offset, std::size_t n) {
    std::vector<std::uint8_t> out(n);
    const std::int64_t got = reader.ReadAt(offset, out.data(), n);
    out.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, got)));
    return out;
}

std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& bytes, std::int64_t offset,
                                std::size_t n) {
    const auto from = static_cast<std::size_t>(offset);
    const std::size_t to = std::min(bytes.size(), from + n);
    return {bytes.begin() + static_cast<std::ptrdiff_t>(from),
            bytes.begin() + static_cast<std::ptrdiff_t>(to)};
}

} // namespace

TEST(TsOpenCache, AnswersWhatWasReadFromMemoryAndReadsOnlyTheRest) {
    const std::vector<std::uint8_t> bytes = Pattern(1 << 20);
    MemoryRecording file(bytes);
    TsOpenCache cache(file);
    // The open: the head in chunks one after the other, a probe inside, the tail.
    for (std::int64_t at = 0; at < 96 * 1024; at += 32 * 1024) {
        ASSERT_EQ(Read(cache, at, 32 * 1024), Slice(bytes, at, 32 * 1024));
    }
    ASSERT_EQ(Read(cache, 500000, 4096), Slice(bytes, 500000, 4096));
    ASSERT_EQ(Read(cache, (1 << 20) - 10000, 20000), Slice(bytes, (1 << 20) - 10000, 20000));
    // The recording ends 4000 bytes before the file: those may be filled in yet.
    cache.Seal(0, (1 << 20) - 4000);
    EXPECT_EQ(cache.Kept(), 96u * 1024 + 4096 + 6000);

    // The demuxer's reads, cut otherwise: from memory where kept, the rest from the file, and
    // that kept too, so that no byte is read twice.
    const struct {
        std::int64_t offset;
        std::size_t n;
        std::uint64_t fromFile;
    } reads[] = {
        {0, 2048, 0},                                           // inside the head
        {1000, 90 * 1024, 0},                                   // across the head's chunks
        {90 * 1024, 10 * 1024, 4 * 1024},                       // past the head's end
        {499000, 2048, 1000},                                   // into the probe from before it
        {500100, 100, 0},                                       // inside the probe
        {(1 << 20) - 5000, 9000, 4000},                         // the tail, short at the end
        {(1 << 20) - 5000, 9000, 4000},                         // past the recording: never kept
        {700000, 8192, 8192},                                   // never read
        {700000, 8192, 0},                                      // read just now
        {90000, 420000, 499000 - 100 * 1024 + 510000 - 504096}, // from the head over the probe
        {0, 520000, 520000 - 510000}, // all of that again, and a little more
    };
    for (const auto& r : reads) {
        const std::uint64_t before = file.BytesRead();
        EXPECT_EQ(Read(cache, r.offset, r.n), Slice(bytes, r.offset, r.n)) << "at " << r.offset;
        EXPECT_EQ(file.BytesRead() - before, r.fromFile) << "at " << r.offset;
    }

    // Let go of: every read is the file's.
    cache.Drop();
    EXPECT_EQ(cache.Kept(), 0u);
    const std::uint64_t before = file.BytesRead();
    EXPECT_EQ(Read(cache, 0, 2048), Slice(bytes, 0, 2048));
    EXPECT_EQ(file.BytesRead() - before, 2048u);
}

TEST(TsOpenCache, KeepsNoMoreThanItsBound) {
    const std::vector<std::uint8_t> bytes = Pattern(TsOpenCache::kMaxBytes + (1 << 20));
    MemoryRecording file(bytes);
    TsOpenCache cache(file);
    constexpr std::size_t kChunk = 1 << 20;
    for (std::int64_t at = 0; at < static_cast<std::int64_t>(bytes.size()); at += kChunk) {
        ASSERT_EQ(Read(cache, at, kChunk), Slice(bytes, at, kChunk));
    }
    EXPECT_LE(cache.Kept(), TsOpenCache::kMaxBytes);
    // What was not kept is read again, right.
    const std::int64_t last = static_cast<std::int64_t>(bytes.size()) - 100;
    const std::uint64_t before = file.BytesRead();
    EXPECT_EQ(Read(cache, last, 100), Slice(bytes, last, 100));
    EXPECT_EQ(file.BytesRead() - before, 100u);
}

// Through a source: the demuxer's open reads the recording's head again and costs no read; what
// it is given is what it would be given from the file.
TEST(TsOpenCache, TheDemuxersFirstReadsCostNothingAfterTheOpen) {
    SyntheticLayout layout;
    layout.size = 64 << 20;
    auto recording = std::make_unique<SyntheticRecording>(layout);
    const std::unique_ptr<TsSource> source = TsSource::FromReader(std::move(recording));
    ASSERT_TRUE(source);
    const std::uint64_t opened = source->BytesRead();
    ASSERT_GT(opened, 0u);

    std::vector<char> head(256 * 1024);
    ASSERT_EQ(source->Seek(0), 0);
    ASSERT_EQ(source->Read(head.data(), head.size()), static_cast<std::int64_t>(head.size()));
    EXPECT_EQ(source->BytesRead(), opened) << "the head was read twice";

    // The same bytes from another source on the same layout that keeps nothing (its index has
    // started, which lets go of what the open kept).
    const std::unique_ptr<TsSource> other =
        TsSource::FromReader(std::make_unique<SyntheticRecording>(layout));
    other->StartIndex();
    other->Cancel();
    std::vector<char> again(head.size());
    ASSERT_EQ(other->Seek(0), 0);
    ASSERT_EQ(other->Read(again.data(), again.size()), static_cast<std::int64_t>(again.size()));
    EXPECT_EQ(head, again);
}

// A share that fails: a read that what was kept only begins is a failure, not a short read, which
// the demuxer would take for the recording's end.
TEST(TsOpenCache, AFailedReadFailsWhateverWasKeptBeforeIt) {
    class Failing final : public TsByteReader {
      public:
        explicit Failing(TsByteReader& file) : m_file(file) {}
        std::int64_t Size() const override { return m_file.Size(); }
        std::int64_t ReadAt(std::int64_t offset, std::uint8_t* buf, std::size_t n) override {
            return failing ? -1 : m_file.ReadAt(offset, buf, n);
        }
        bool failing = false;

      private:
        TsByteReader& m_file;
    };
    const std::vector<std::uint8_t> bytes = Pattern(1 << 20);
    MemoryRecording file(bytes);
    Failing share(file);
    TsOpenCache cache(share);
    ASSERT_EQ(Read(cache, 0, 65536), Slice(bytes, 0, 65536));
    share.failing = true;
    std::vector<std::uint8_t> out(8192);
    EXPECT_EQ(cache.ReadAt(60000, out.data(), out.size()), -1);
    EXPECT_EQ(cache.ReadAt(65536, out.data(), out.size()), -1);
    // What lies within what was kept still reads.
    EXPECT_EQ(Read(cache, 1000, 4096), Slice(bytes, 1000, 4096));
}
