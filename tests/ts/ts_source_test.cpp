// Opening: what is refused, what is passed through unchanged, and robustness on damaged input.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "memory_recording.h"
#include "presented_stream.h"
#include "synthetic_recording.h"
#include "ts_packet.h"
#include "ts_packet_walker.h"
#include "ts_source.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class TempDir {
  public:
    TempDir() {
        char tmpl[] = "/tmp/vantiro-timeline-XXXXXX";
        m_path = ::mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(m_path); }
    const fs::path& path() const { return m_path; }

  private:
    fs::path m_path;
};

void WriteFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

Bytes Synthetic(std::int64_t size) {
    SyntheticLayout layout;
    layout.size = size;
    layout.jumps = {{size / 188 / 2, 49000 * kTsClockHz}};
    SyntheticRecording r(layout);
    Bytes bytes(static_cast<std::size_t>(size));
    r.ReadAt(0, bytes.data(), bytes.size());
    return bytes;
}

TEST(TsSourceOpen, RefusesWhatIsNoRegularFileWithoutBlocking) {
    TempDir dir;
    const fs::path directory = dir.path() / "x.trp";
    fs::create_directory(directory);
    const fs::path fifo = dir.path() / "fifo.trp";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path zero = dir.path() / "zero.trp";
    fs::create_symlink("/dev/zero", zero);
    for (const fs::path& path :
         {directory, fifo, zero, fs::path("/dev/null"), dir.path() / "missing.trp"}) {
        // A FIFO without a writer would block an open without O_NONBLOCK: the test would hang.
        std::string error;
        EXPECT_EQ(TsSource::Open(path, &error), nullptr) << path;
        EXPECT_FALSE(error.empty()) << path;
    }
}

TEST(TsSourceOpen, PresentsWhatIsNoTransportStreamUnchangedWithNoDuration) {
    TempDir dir;
    std::mt19937 random(7);
    Bytes noise(1 << 20);
    for (auto& b : noise) {
        b = static_cast<std::uint8_t>(random());
    }
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    png.insert(png.end(), noise.begin(), noise.begin() + 5000);
    const std::string playlist = "#EXTM3U\n#EXTINF:-1,x\nhttp://127.0.0.1:9/x.ts\n";
    const struct {
        const char* name;
        Bytes bytes;
    } files[] = {{"empty.trp", {}},
                 {"noise.trp", noise},
                 {"image.trp", png},
                 {"playlist.trp", Bytes(playlist.begin(), playlist.end())},
                 {"one_sync.trp", {0x47, 0x00, 0x00, 0x10}}};
    for (const auto& f : files) {
        const fs::path path = dir.path() / f.name;
        WriteFile(path, f.bytes);
        const std::unique_ptr<TsSource> source = TsSource::Open(path);
        ASSERT_NE(source, nullptr) << f.name;
        EXPECT_EQ(source->Duration(), 0.0) << f.name;
        EXPECT_EQ(source->Size(), static_cast<std::int64_t>(f.bytes.size())) << f.name;
        EXPECT_EQ(ReadPresented(*source, 4096), f.bytes) << f.name;
    }
}

TEST(TsSourceOpen, CountsEveryByteReadFromTheFile) {
    TempDir dir;
    const Bytes bytes = Synthetic(3 << 20);
    const fs::path path = dir.path() / "r.trp";
    WriteFile(path, bytes);
    const std::unique_ptr<TsSource> source = TsSource::Open(path);
    ASSERT_NE(source, nullptr);
    const std::uint64_t atOpen = source->BytesRead();
    EXPECT_GT(atOpen, 0u);
    EXPECT_LE(atOpen, bytes.size());
    // The demuxer's first reads may be answered by what the open read; the packets around the
    // bytes asked for are read too where they are not, to rewrite them whole, and the bytes that
    // decide where packets start.
    char buf[1000];
    source->Seek(500000);
    ASSERT_EQ(source->Read(buf, sizeof buf), static_cast<std::int64_t>(sizeof buf));
    EXPECT_LE(source->BytesRead(),
              atOpen + sizeof buf + kTsPacketSize + 2 * TsPacketWalker::kContext);
    // The index reads the whole file once, beside what was read before.
    const std::uint64_t beforeIndex = source->BytesRead();
    source->StartIndex();
    for (int i = 0; i < 500 && !source->IndexComplete(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(source->IndexComplete());
    EXPECT_GE(source->BytesRead(), beforeIndex + bytes.size());
}

// A file that another open writes to (a receiver recording) is told from a finished one, such as
// a copy just made: once loaded, the first is waited for at its end, the second ends there.
TEST(TsSourceOpen, TellsAFileBeingWrittenFromAFinishedOne) {
    TempDir dir;
    const fs::path path = dir.path() / "r.trp";
    WriteFile(path, Synthetic(1 << 20));
    const auto readToTheEnd = [](TsSource& source) {
        std::vector<char> buf(1 << 16);
        while (source.Read(buf.data(), buf.size()) > 0) {
        }
    };
    for (const bool written : {false, true}) {
        SCOPED_TRACE(written ? "being written" : "finished");
        std::ofstream writer;
        if (written) {
            writer.open(path, std::ios::binary | std::ios::app);
        }
        const std::unique_ptr<TsSource> source = TsSource::Open(path);
        ASSERT_NE(source, nullptr);
        readToTheEnd(*source);
        EXPECT_EQ(source->Loaded(), written);
    }
}

// Whatever the read pattern, the same byte is presented the same way: the demuxer reads
// overlapping ranges and seeks back and forth.
TEST(TsSourceRead, PresentsTheSameBytesWhateverTheReadPattern) {
    // Cut mid-packet, off the grid midway, and a start that is no packet.
    Bytes bytes = Synthetic(4 << 20);
    bytes.resize(bytes.size() - 100);
    bytes.insert(bytes.begin() + 3000000, 77, 0x47);
    bytes.insert(bytes.begin(), 333, 0x47);
    const auto source = TsSource::FromReader(std::make_unique<MemoryRecording>(bytes));
    const Bytes whole = ReadPresented(*source, 1 << 20);
    ASSERT_EQ(whole.size(), bytes.size());
    const PresentedStream presented = ScanPresented(whole);
    EXPECT_EQ(presented.pids.count(0x200), 0u) << "the radio service blanked, after the shift too";
    EXPECT_EQ(presented.ContinuityFault(1.0), "");
    std::mt19937 random(11);
    for (int i = 0; i < 300; ++i) {
        const std::int64_t at = static_cast<std::int64_t>(random() % bytes.size());
        const std::size_t n = 1 + random() % 5000;
        Bytes part(n);
        ASSERT_EQ(source->Seek(at), at);
        const std::int64_t got = source->Read(reinterpret_cast<char*>(part.data()), n);
        ASSERT_EQ(got, std::min<std::int64_t>(static_cast<std::int64_t>(n),
                                              static_cast<std::int64_t>(bytes.size()) - at));
        part.resize(static_cast<std::size_t>(got));
        ASSERT_TRUE(std::equal(part.begin(), part.end(), whole.begin() + at))
            << "at " << at << ", " << n;
    }
    source->Seek(static_cast<std::int64_t>(bytes.size()) + 10);
    char c;
    EXPECT_EQ(source->Read(&c, 1), 0);
    EXPECT_LT(source->Seek(-1), 0);
}

// Damaged recordings of all kinds open, read through and keep a sane length (the sanitizer build
// turns any read out of bounds into a failure).
TEST(TsSourceKeyframes, AreLookedForWithinABoundedReadWhereThereAreNone) {
    // 4 GB of video whose pictures never start: at the start, in the middle, at the end and past
    // it, each search gives up within its budget.
    SyntheticLayout layout;
    layout.size = std::int64_t{4} << 30;
    auto reader = std::make_unique<SyntheticRecording>(layout);
    const SyntheticRecording& file = *reader;
    const std::unique_ptr<TsSource> source = TsSource::FromReader(std::move(reader));
    EXPECT_EQ(source->VideoStreamType(), 0x02);
    for (const double seconds : {0.0, 1.0, 4000.0, file.TrueDuration(), 1e5}) {
        SCOPED_TRACE(seconds);
        const std::uint64_t bytes = source->BytesRead();
        const int reads = file.Reads();
        const std::int64_t target = layout.firstClock + std::llround(seconds * kTsClockHz);
        EXPECT_FALSE(source->KeyframeBefore(TsClockWrap(target)).has_value());
        EXPECT_LE(source->BytesRead() - bytes, TsSource::kKeyframeSearchBytes);
        EXPECT_LE(file.Reads() - reads, TsSource::kKeyframeSearchReads);
    }
}

TEST(TsSourceRead, SurvivesRandomAndDamagedInput) {
    const Bytes good = Synthetic(2 << 20);
    std::mt19937 random(3);
    for (int round = 0; round < 120; ++round) {
        Bytes b;
        switch (round % 4) {
        case 0: { // noise with sync bytes on a 188 grid, so that packets seem to start
            b.resize(1000 + random() % 400000);
            for (auto& x : b) {
                x = static_cast<std::uint8_t>(random());
            }
            for (std::size_t i = random() % 188; i < b.size(); i += 188) {
                b[i] = 0x47;
            }
            break;
        }
        case 1: { // a good recording with bytes flipped
            b = good;
            for (int k = 0; k < 2000; ++k) {
                b[random() % b.size()] ^= static_cast<std::uint8_t>(1 + random() % 255);
            }
            break;
        }
        case 2: { // a piece of a good one, cut anywhere
            const std::size_t from = random() % good.size();
            const std::size_t n = random() % (good.size() - from + 1);
            b.assign(good.begin() + static_cast<std::ptrdiff_t>(from),
                     good.begin() + static_cast<std::ptrdiff_t>(from + n));
            break;
        }
        default: { // a good one with packets dropped and duplicated, runs of garbage between
            for (std::size_t at = 0; at + 188 <= good.size(); at += 188) {
                const unsigned r = random() % 100;
                if (r < 3) {
                    continue;
                }
                const int copies = r < 6 ? 2 : 1;
                for (int c = 0; c < copies; ++c) {
                    b.insert(b.end(), good.begin() + static_cast<std::ptrdiff_t>(at),
                             good.begin() + static_cast<std::ptrdiff_t>(at + 188));
                }
                if (r == 99) {
                    b.insert(b.end(), random() % 300, static_cast<std::uint8_t>(random()));
                }
            }
            break;
        }
        }
        const auto source = TsSource::FromReader(std::make_unique<MemoryRecording>(b));
        const double d = source->Duration();
        EXPECT_TRUE(std::isfinite(d) && d >= 0 && d < 1000) << "round " << round << ": " << d;
        EXPECT_EQ(ReadPresented(*source, 1 + random() % 70000).size(), b.size())
            << "round " << round;
    }
}

} // namespace
