// The demuxer's reads through StreamReader, on a recording made in memory whose reads the test
// holds up, fails or changes: a read that the disk does not answer is given up at a cancel, and
// reading that fails or a file that changes ends the stream as its end would, whether the reads
// go through the reader's thread (a share) or are made on the demuxer's own (a local disk).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "stream_reader.h"
#include "ts_source.h"

namespace {

using namespace std::chrono_literals;

/// A source of `size` bytes of 'x' whose reads wait while the gate is closed, fail once told to,
/// and whose file can be said to have changed. On a local disk, a cancel ends a read's wait, as
/// it ends a real recording's at the end of what has been written so far.
class GatedSource final : public TsSource {
  public:
    GatedSource(std::int64_t size, std::atomic<bool>* gone, bool localDisk = false)
        : m_size(size), m_gone(gone), m_localDisk(localDisk) {}
    ~GatedSource() override { *m_gone = true; }

    std::int64_t Size() const override { return m_size; }
    std::int64_t Read(char* buf, std::uint64_t n) override {
        std::unique_lock lock(m_mutex);
        ++m_reads;
        m_reader = std::this_thread::get_id();
        m_cv.notify_all();
        m_cv.wait(lock, [this] { return m_open || m_cancelled; });
        if (m_cancelled) {
            return 0;
        }
        if (m_fail) {
            return -1;
        }
        const auto count = static_cast<std::int64_t>(
            std::min<std::uint64_t>(n, static_cast<std::uint64_t>(m_size - m_offset)));
        std::memset(buf, 'x', static_cast<std::size_t>(count));
        m_offset += count;
        return count;
    }
    std::int64_t Seek(std::int64_t offset) override { return m_offset = offset; }
    double Duration() const override { return 0; }
    std::uint64_t BytesRead() const override { return 0; }
    TsFileChange Changed() const override { return m_change; }
    bool OnLocalDisk() const override { return m_localDisk; }
    void Cancel() override {
        std::lock_guard lock(m_mutex);
        m_cancelled = m_localDisk;
        m_cv.notify_all();
    }

    void SetGate(bool open) {
        std::lock_guard lock(m_mutex);
        m_open = open;
        m_cv.notify_all();
    }
    void FailReads() { m_fail = true; }
    void SetChange(TsFileChange change) { m_change = change; }
    /// The thread that made the last read.
    std::thread::id Reader() {
        std::lock_guard lock(m_mutex);
        return m_reader;
    }
    /// Waits until the source has been asked for `count` reads in all.
    bool WaitForReads(int count) {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, 5s, [&] { return m_reads >= count; });
    }

  private:
    const std::int64_t m_size;
    std::atomic<bool>* m_gone;
    const bool m_localDisk;
    std::int64_t m_offset = 0;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = true;
    int m_reads = 0;
    bool m_cancelled = false;
    std::thread::id m_reader;
    std::atomic<bool> m_fail{false};
    std::atomic<TsFileChange> m_change{TsFileChange::None};
};

struct Stream {
    explicit Stream(bool localDisk = false) : localDisk(localDisk) {}

    bool localDisk;
    std::atomic<bool> gone{false};
    std::shared_ptr<GatedSource> source = std::make_shared<GatedSource>(1000, &gone, localDisk);
    std::shared_ptr<StreamHealth> health = std::make_shared<StreamHealth>();
    std::shared_ptr<StreamReader> reader = StreamReader::Start(source, health);
    char buf[400] = {};
};

/// On a share (false) or a local disk (true).
class StreamReaderOn : public testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(Disks, StreamReaderOn, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "LocalDisk" : "Share";
                         });

TEST_P(StreamReaderOn, ReadsAndSeeksAsTheSourceDoes) {
    Stream s(GetParam());
    ASSERT_TRUE(s.reader);
    EXPECT_EQ(s.reader->Size(), 1000);
    EXPECT_EQ(s.reader->Read(s.buf, 400), 400);
    EXPECT_EQ(s.buf[0], 'x');
    // A share's reads are made by the reader's thread; a local disk's by the demuxer's.
    EXPECT_EQ(s.source->Reader() == std::this_thread::get_id(), s.localDisk);
    EXPECT_EQ(s.reader->Seek(900), 900);
    EXPECT_EQ(s.reader->Read(s.buf, 400), 100);
    EXPECT_EQ(s.reader->Read(s.buf, 400), 0);
    EXPECT_FALSE(s.health->failed);
    EXPECT_FALSE(s.health->changed);
    EXPECT_EQ(s.health->Waiting(), StreamHealth::Clock::duration::zero());
}

TEST_P(StreamReaderOn, AReadThatWaitsEndsAtACancel) {
    // On a share, a read the disk does not answer; on a local disk, one waiting at the end of a
    // recording still being written, up to what has been written so far.
    Stream s(GetParam());
    s.source->SetGate(false);
    auto read = std::async(std::launch::async, [&] { return s.reader->Read(s.buf, 400); });
    ASSERT_TRUE(s.source->WaitForReads(1));
    EXPECT_EQ(read.wait_for(200ms), std::future_status::timeout) << "the read did not wait";
    EXPECT_GT(s.health->Waiting(), StreamHealth::Clock::duration::zero());
    s.reader->Cancel();
    ASSERT_EQ(read.wait_for(2s), std::future_status::ready) << "a cancel left the read waiting";
    EXPECT_EQ(read.get(), -1);
    EXPECT_EQ(s.reader->Read(s.buf, 400), -1);
    EXPECT_LT(s.reader->Seek(0), 0);
    EXPECT_EQ(s.health->Waiting(), StreamHealth::Clock::duration::zero());
    s.reader->Close();
    s.reader.reset();
    std::weak_ptr<GatedSource> source = s.source;
    s.source.reset();
    if (!s.localDisk) {
        // The demuxer lets go while the disk still holds the read: the source stays with the
        // thread that reads it, and goes once that read returns.
        EXPECT_FALSE(s.gone);
        source.lock()->SetGate(true);
    }
    for (int i = 0; i < 200 && !s.gone; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(s.gone);
}

TEST_P(StreamReaderOn, FailingReadsEndTheStreamAndAreTold) {
    Stream s(GetParam());
    EXPECT_EQ(s.reader->Read(s.buf, 400), 400);
    s.source->FailReads();
    EXPECT_EQ(s.reader->Read(s.buf, 400), 0);
    EXPECT_TRUE(s.health->failed);
    // Nothing more is asked of the disk.
    EXPECT_EQ(s.reader->Read(s.buf, 400), 0);
}

TEST_P(StreamReaderOn, AFileCutShorterReadsOnAndOneReplacedEnds) {
    {
        Stream s(GetParam());
        s.source->SetChange(TsFileChange::Shortened);
        EXPECT_EQ(s.reader->Read(s.buf, 400), 400);
        EXPECT_TRUE(s.health->changed);
    }
    {
        Stream s(GetParam());
        s.source->SetChange(TsFileChange::Replaced);
        EXPECT_EQ(s.reader->Read(s.buf, 400), 0);
        EXPECT_TRUE(s.health->changed);
        EXPECT_EQ(s.reader->Seek(0), 0);
        EXPECT_EQ(s.reader->Read(s.buf, 400), 0);
    }
}

TEST(StreamReader, OneStartedBeforeItsRecordingWaitsForItButAnswersTheOpensSeek) {
    Stream s;
    auto reader = StreamReader::Start(nullptr, s.health);
    ASSERT_TRUE(reader);
    // mpv's open asks whether the stream seeks, to its start: that must not wait for the
    // recording, or mpv's own start on the load waits with it.
    EXPECT_EQ(reader->Seek(0), 0);
    auto read = std::async(std::launch::async, [&] { return reader->Read(s.buf, 400); });
    auto size = std::async(std::launch::async, [&] { return reader->Size(); });
    EXPECT_EQ(read.wait_for(200ms), std::future_status::timeout) << "a read did not wait";
    EXPECT_EQ(size.wait_for(0ms), std::future_status::timeout) << "the size did not wait";
    EXPECT_TRUE(reader->Supply(s.source));
    ASSERT_EQ(read.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(read.get(), 400);
    EXPECT_EQ(s.buf[0], 'x');
    EXPECT_EQ(size.get(), 1000);
    EXPECT_EQ(reader->Seek(900), 900);
    EXPECT_EQ(reader->Read(s.buf, 400), 100);
    // It takes one recording, once.
    EXPECT_FALSE(reader->Supply(s.source));
    reader->Close();
}

TEST(StreamReader, OneWhoseRecordingNeverComesEndsAtOnceOrAtACancel) {
    {
        // Told that none comes: the stream is empty and cannot seek.
        auto reader = StreamReader::Start(nullptr, std::make_shared<StreamHealth>());
        char buf[16];
        auto read = std::async(std::launch::async, [&] { return reader->Read(buf, sizeof buf); });
        EXPECT_EQ(read.wait_for(100ms), std::future_status::timeout);
        EXPECT_TRUE(reader->Supply(nullptr));
        ASSERT_EQ(read.wait_for(2s), std::future_status::ready);
        EXPECT_EQ(read.get(), 0);
        EXPECT_LT(reader->Seek(100), 0);
        EXPECT_LT(reader->Size(), 0);
        reader->Close();
    }
    {
        // A stop while the recording is still being opened.
        auto reader = StreamReader::Start(nullptr, std::make_shared<StreamHealth>());
        char buf[16];
        auto read = std::async(std::launch::async, [&] { return reader->Read(buf, sizeof buf); });
        EXPECT_EQ(read.wait_for(100ms), std::future_status::timeout);
        reader->Cancel();
        ASSERT_EQ(read.wait_for(2s), std::future_status::ready) << "a cancel left the read waiting";
        EXPECT_EQ(read.get(), -1);
        EXPECT_LT(reader->Size(), 0);
        reader->Close();
        // Closed: what comes late is left with the caller.
        std::atomic<bool> gone{false};
        auto source = std::make_shared<GatedSource>(10, &gone);
        EXPECT_FALSE(reader->Supply(source));
        EXPECT_EQ(source.use_count(), 1);
    }
}

} // namespace
