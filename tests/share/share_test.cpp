// The share that tests of recordings on a network share read through: the source folder passed
// through byte for byte; reads delayed, held, failed and recovered as the test says while
// lookups keep answering; and no mount or process left behind, whatever the reads are doing.

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "test_share.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

/// The time something that is to happen may take at the most.
constexpr auto kLong = 5s;
/// After this, a read that is to wait has not been answered (it is held or delayed far longer).
constexpr auto kStillWaiting = 100ms;
/// A delay no test waits out.
constexpr int kEndlessMs = 60'000;

using Bytes = std::vector<char>;

Bytes Pattern(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (char& byte : bytes) {
        byte = static_cast<char>(random());
    }
    return bytes;
}

Bytes Slice(const Bytes& bytes, std::size_t offset, std::size_t size) {
    return Bytes(bytes.begin() + offset, bytes.begin() + offset + size);
}

/// What a read returned: its bytes, or the errno it failed with.
struct ReadResult {
    Bytes bytes;
    int error = 0;
};

ReadResult ReadAt(int fd, off_t offset, std::size_t size) {
    ReadResult result;
    result.bytes.resize(size);
    const ssize_t n = pread(fd, result.bytes.data(), size, offset);
    if (n < 0) {
        result.error = errno;
        result.bytes.clear();
    } else {
        result.bytes.resize(static_cast<std::size_t>(n));
    }
    return result;
}

/// Opens, reads once, closes: in a thread of its own, so that the test can watch it wait.
std::future<ReadResult> ReadInBackground(const std::string& path, off_t offset, std::size_t size) {
    return std::async(std::launch::async, [=] {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return ReadResult{{}, errno};
        }
        ReadResult result = ReadAt(fd, offset, size);
        close(fd);
        return result;
    });
}

bool Waiting(std::future<ReadResult>& read) {
    return read.wait_for(kStillWaiting) == std::future_status::timeout;
}

bool Answered(std::future<ReadResult>& read) {
    return read.wait_for(kLong) == std::future_status::ready;
}

using Reads = std::vector<std::future<ReadResult>>;
constexpr std::size_t kReadSize = 4096;

/// Stalls the share and starts `count` reads of `path`, `every` bytes apart; returns once the
/// share holds them all.
void StartHeldReads(TestShare& share, const std::string& path, int count, std::size_t every,
                    Reads& reads) {
    share.Stall();
    for (int i = 0; i < count; ++i) {
        reads.push_back(ReadInBackground(path, static_cast<off_t>(i * every), kReadSize));
    }
    ASSERT_TRUE(share.WaitForHeldReads(count, kLong));
}

/// Each of the reads StartHeldReads() started is answered, with the bytes it asked for.
void ExpectAnswered(Reads& reads, const Bytes& source, std::size_t every) {
    for (std::size_t i = 0; i < reads.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(Answered(reads[i]));
        const ReadResult read = reads[i].get();
        EXPECT_EQ(read.error, 0);
        EXPECT_EQ(read.bytes, Slice(source, i * every, kReadSize));
    }
}

class File {
  public:
    explicit File(const std::string& path) : m_fd(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~File() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    int Fd() const { return m_fd; }

  private:
    int m_fd;
};

class ShareTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        if (!TestShare::Available(&why)) {
            GTEST_SKIP() << why;
        }
        std::string folder = (fs::temp_directory_path() / "vantiro-share-test.XXXXXX").string();
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        m_source = folder;
    }
    void TearDown() override {
        if (!m_source.empty()) {
            fs::remove_all(m_source);
        }
    }

    /// Writes `bytes` as `name` (which may name folders) into the source folder.
    void Put(const std::string& name, const Bytes& bytes) {
        const fs::path path = fs::path(m_source) / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    /// Puts a recording of `size` bytes of its own into the source folder as recording.trp.
    Bytes PutRecording(std::size_t size) {
        Bytes bytes = Pattern(size, 1);
        Put("recording.trp", bytes);
        return bytes;
    }

    std::string m_source;
};

/// The whole file, read as a player does: in reads of 64 KiB.
Bytes ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    Bytes bytes;
    char chunk[65536];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        bytes.insert(bytes.end(), chunk, chunk + in.gcount());
    }
    return bytes;
}

TEST_F(ShareTest, PassesFilesThroughByteForByte) {
    // Sizes around none of the kernel's request sizes, and one larger than its largest (1 MiB).
    constexpr std::size_t kLargest = 1 << 20;
    const std::vector<std::pair<std::string, Bytes>> files{
        {"empty.trp", {}},
        {"one byte.trp", Pattern(1, 1)},
        {"recording.trp", Pattern(2 * kLargest + 1000, 2)},
        {"folder/inner.trp", Pattern(4096, 3)},
    };
    for (const auto& [name, bytes] : files) {
        Put(name, bytes);
    }
    for (const int delayMs : {0, 5}) {
        SCOPED_TRACE("delay " + std::to_string(delayMs) + " ms");
        TestShare share(m_source, delayMs);
        for (const auto& [name, bytes] : files) {
            SCOPED_TRACE(name);
            EXPECT_EQ(fs::file_size(share.PathOf(name)), bytes.size());
            EXPECT_EQ(ReadWhole(share.PathOf(name)), bytes);
        }
        // A read over a request boundary, and one that takes several requests.
        const Bytes& recording = files[2].second;
        const File file(share.PathOf("recording.trp"));
        EXPECT_EQ(ReadAt(file.Fd(), kLargest - 10, 20).bytes, Slice(recording, kLargest - 10, 20));
        EXPECT_EQ(ReadAt(file.Fd(), 1000, 2 * kLargest).bytes,
                  Slice(recording, 1000, 2 * kLargest));
    }
}

TEST_F(ShareTest, ListsTheSourceAsItIsNow) {
    Put("a.trp", Pattern(10, 1));
    Put("folder/b.trp", Pattern(20, 2));
    TestShare share(m_source);

    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(share.Path())) {
        names.insert(entry.path().filename().string() + (entry.is_directory() ? "/" : ""));
    }
    EXPECT_EQ(names, (std::set<std::string>{"a.trp", "folder/"}));
    EXPECT_TRUE(fs::is_regular_file(share.PathOf("folder/b.trp")));

    // A recording still being written grows on the share as it grows at the source.
    const Bytes grown = Pattern(5000, 3);
    Put("growing.trp", Slice(grown, 0, 1000));
    EXPECT_EQ(fs::file_size(share.PathOf("growing.trp")), 1000u);
    const File file(share.PathOf("growing.trp"));
    Put("growing.trp", grown);
    struct stat st = {};
    ASSERT_EQ(fstat(file.Fd(), &st), 0);
    EXPECT_EQ(st.st_size, 5000);
    EXPECT_EQ(fs::file_size(share.PathOf("growing.trp")), 5000u);
    EXPECT_EQ(ReadAt(file.Fd(), 900, 4100).bytes, Slice(grown, 900, 4100));
}

TEST_F(ShareTest, IsReadOnly) {
    const Bytes bytes = Pattern(100, 1);
    Put("a.trp", bytes);
    TestShare share(m_source);

    for (const int flags : {O_WRONLY, O_RDWR, O_WRONLY | O_TRUNC}) {
        SCOPED_TRACE(flags);
        errno = 0;
        EXPECT_EQ(open(share.PathOf("a.trp").c_str(), flags), -1);
        EXPECT_EQ(errno, EROFS);
    }
    errno = 0;
    EXPECT_EQ(open(share.PathOf("new.trp").c_str(), O_WRONLY | O_CREAT, 0644), -1);
    EXPECT_EQ(errno, EROFS);
    EXPECT_EQ(ReadWhole(m_source + "/a.trp"), bytes);
    EXPECT_FALSE(fs::exists(m_source + "/new.trp"));
}

TEST_F(ShareTest, StalledReadsWaitForReleaseWhileLookupsAnswer) {
    // More held reads than libfuse has worker threads by default.
    constexpr int kReaders = 16;
    constexpr std::size_t kEvery = 65536;
    const Bytes bytes = PutRecording(kReaders * kEvery);
    // Before the share: when a check fails, the share lets the reads go before they are waited
    // for.
    Reads reads;
    std::future<std::uintmax_t> size;
    TestShare share(m_source);

    ASSERT_NO_FATAL_FAILURE(
        StartHeldReads(share, share.PathOf("recording.trp"), kReaders, kEvery, reads));
    EXPECT_TRUE(Waiting(reads.front()));
    size = std::async(std::launch::async,
                      [&] { return fs::file_size(share.PathOf("recording.trp")); });
    ASSERT_EQ(size.wait_for(kLong), std::future_status::ready) << "a lookup waits for held reads";
    EXPECT_EQ(size.get(), bytes.size());
    EXPECT_EQ(share.HeldReads(), kReaders);

    share.Release();
    ExpectAnswered(reads, bytes, kEvery);
    EXPECT_EQ(share.HeldReads(), 0);
}

TEST_F(ShareTest, ReleasedReadsAreNotHeldByTheNextStall) {
    constexpr int kReaders = 8;
    constexpr std::size_t kEvery = 8192;
    const Bytes bytes = PutRecording(kReaders * kEvery);
    Reads released;
    std::future<ReadResult> next;
    TestShare share(m_source);

    ASSERT_NO_FATAL_FAILURE(
        StartHeldReads(share, share.PathOf("recording.trp"), kReaders, kEvery, released));
    // Stalled again at once, before the released reads are likely to have gone on.
    share.Release();
    share.Stall();
    ExpectAnswered(released, bytes, kEvery);

    next = ReadInBackground(share.PathOf("recording.trp"), 100, kReadSize);
    ASSERT_TRUE(share.WaitForHeldReads(1, kLong));
    EXPECT_TRUE(Waiting(next));
    share.Release();
    ASSERT_TRUE(Answered(next));
    EXPECT_EQ(next.get().bytes, Slice(bytes, 100, kReadSize));
}

TEST_F(ShareTest, DelaysReadsAsLongAsTheDelayInForce) {
    const Bytes bytes = PutRecording(100000);
    for (const bool fromStart : {true, false}) {
        SCOPED_TRACE(fromStart ? "delay given at mounting" : "delay set while mounted");
        std::future<ReadResult> read;
        TestShare share(m_source, fromStart ? kEndlessMs : 0);
        if (!fromStart) {
            share.SetDelayMs(kEndlessMs);
        }
        read = ReadInBackground(share.PathOf("recording.trp"), 1000, 4096);
        ASSERT_TRUE(share.WaitForPendingReads(1, kLong));
        EXPECT_TRUE(Waiting(read));
        EXPECT_EQ(share.HeldReads(), 0);

        // A shorter delay counts for the read that waits already.
        share.SetDelayMs(0);
        ASSERT_TRUE(Answered(read));
        EXPECT_EQ(read.get().bytes, Slice(bytes, 1000, 4096));
        EXPECT_EQ(share.PendingReads(), 0);
    }
}

TEST_F(ShareTest, FailsReadsThatReachAnOffset) {
    const Bytes bytes = Pattern(300000, 1);
    const Bytes shorter = Pattern(50000, 2);
    Put("recording.trp", bytes);
    Put("shorter.trp", shorter);
    constexpr std::size_t kFrom = 100000;
    TestShare share(m_source);
    share.FailFrom(kFrom);

    struct Case {
        const char* what;
        bool inShorter;
        std::size_t offset;
        std::size_t size;
        bool fails;
    };
    const Case cases[] = {
        {"the start", false, 0, 4096, false},
        {"up to the byte before", false, kFrom - 4096, 4096, false},
        {"over the offset by one byte", false, kFrom - 1, 2, true},
        {"from the offset", false, kFrom, 4096, true},
        {"far past it", false, 250000, 4096, true},
        {"past the end of a file that ends before it", true, 40000, 65536, false},
    };
    const File recording(share.PathOf("recording.trp"));
    const File shorterFile(share.PathOf("shorter.trp"));
    const auto check = [&](bool failing) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const Bytes& source = c.inShorter ? shorter : bytes;
            const ReadResult read = ReadAt(c.inShorter ? shorterFile.Fd() : recording.Fd(),
                                           static_cast<off_t>(c.offset), c.size);
            if (failing && c.fails) {
                EXPECT_EQ(read.error, EIO);
            } else {
                EXPECT_EQ(read.error, 0);
                EXPECT_EQ(read.bytes,
                          Slice(source, c.offset, std::min(c.size, source.size() - c.offset)));
            }
        }
    };
    {
        SCOPED_TRACE("failing");
        check(true);
    }
    share.Recover();
    {
        SCOPED_TRACE("recovered");
        check(false);
    }
}

TEST_F(ShareTest, FailsEveryReadUntilItRecovers) {
    const Bytes bytes = PutRecording(100000);
    TestShare share(m_source);
    const File file(share.PathOf("recording.trp"));

    share.FailFrom(50000);
    share.FailNow();
    EXPECT_EQ(ReadAt(file.Fd(), 0, 4096).error, EIO);
    EXPECT_EQ(ReadAt(file.Fd(), 60000, 4096).error, EIO);
    // Lookups and opens still answer.
    EXPECT_EQ(fs::file_size(share.PathOf("recording.trp")), bytes.size());
    const File opened(share.PathOf("recording.trp"));
    ASSERT_GE(opened.Fd(), 0);
    EXPECT_EQ(ReadAt(opened.Fd(), 0, 4096).error, EIO);

    // Recovering ends the failure from an offset too.
    share.Recover();
    EXPECT_EQ(ReadAt(file.Fd(), 0, 4096).bytes, Slice(bytes, 0, 4096));
    EXPECT_EQ(ReadAt(file.Fd(), 60000, 4096).bytes, Slice(bytes, 60000, 4096));
    EXPECT_EQ(ReadAt(opened.Fd(), 96000, 8192).bytes, Slice(bytes, 96000, 4000));
}

TEST_F(ShareTest, HeldReadFailsWhenReleasedIntoAFailure) {
    const Bytes bytes = PutRecording(100000);
    std::future<ReadResult> read;
    TestShare share(m_source);

    share.Stall();
    read = ReadInBackground(share.PathOf("recording.trp"), 0, 4096);
    ASSERT_TRUE(share.WaitForHeldReads(1, kLong));
    share.FailNow();
    share.Release();
    ASSERT_TRUE(Answered(read));
    EXPECT_EQ(read.get().error, EIO);
}

TEST_F(ShareTest, GoesAwayWhateverItsReadsAreDoing) {
    const Bytes bytes = PutRecording(100000);
    enum class Reads { Held, Delayed, NoneButAFileOpen };
    for (const Reads reads : {Reads::Held, Reads::Delayed, Reads::NoneButAFileOpen}) {
        SCOPED_TRACE(static_cast<int>(reads));
        std::future<ReadResult> read;
        auto share = std::make_unique<TestShare>(m_source);
        const std::string path = share->Path();
        const File open(share->PathOf("recording.trp"));
        ASSERT_GE(open.Fd(), 0);
        if (reads == Reads::Held) {
            share->Stall();
        } else if (reads == Reads::Delayed) {
            share->SetDelayMs(kEndlessMs);
        }
        if (reads != Reads::NoneButAFileOpen) {
            read = ReadInBackground(share->PathOf("recording.trp"), 2000, 4096);
            ASSERT_TRUE(share->WaitForPendingReads(1, kLong));
        }

        share.reset();
        EXPECT_FALSE(TestShare::IsMounted(path));
        EXPECT_FALSE(fs::exists(fs::path(path).parent_path()));
        // The file system has ended and is reaped: this process has no child left.
        errno = 0;
        EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);
        if (read.valid()) {
            // Answered before the share went.
            ASSERT_TRUE(Answered(read));
            EXPECT_EQ(read.get().bytes, Slice(bytes, 2000, 4096));
        }
        EXPECT_NE(ReadAt(open.Fd(), 0, 10).error, 0) << "a file left open reads nothing more";
    }
}

} // namespace
