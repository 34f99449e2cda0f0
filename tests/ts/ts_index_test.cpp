// The index of a whole recording: pieces and length exact to the tick on recordings whose byte
// rate wanders, presented timestamps that run on across every jump, keyframes on both sides of
// each, the same index however the bytes are cut, junk left out, and the thread that builds it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "memory_recording.h"
#include "presented_stream.h"
#include "synthetic_recording.h"
#include "ts_analyzer.h"
#include "ts_fields.h"
#include "ts_index_run.h"
#include "ts_indexer.h"
#include "ts_packet_walker.h"
#include "ts_source.h"
#include "ts_wait_clock.h"
#include "vbr_recording.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

constexpr std::int64_t kSecond = kTsClockHz;

// The index of `bytes` fed in pieces of `chunk` bytes (0: whole), or of sizes drawn from
// [1, chunk] where `random` is given.
std::shared_ptr<const TsIndex> IndexOf(const Bytes& bytes, std::size_t chunk = 0,
                                       std::mt19937* random = nullptr,
                                       TsPacketObserver* observer = nullptr) {
    MemoryRecording recording(bytes);
    TsIndexer indexer(TsAnalyzer(recording).Run(), observer);
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t n = chunk == 0 ? bytes.size() : chunk;
        if (random) {
            n = 1 + (*random)() % chunk;
        }
        n = std::min(n, bytes.size() - at);
        indexer.Feed(bytes.data() + at, n);
        at += n;
    }
    return indexer.Snapshot(true);
}

// The presented pictures of the video (0x100): PTS and DTS in file order.
struct Presented {
    std::vector<TsPicture> pictures;
    std::vector<std::int64_t> pcrs;
    std::vector<std::int64_t> audio;
};

Presented ScanPictures(const Bytes& bytes) {
    Presented out;
    TsPacketWalker walker(bytes.data(), bytes.size(), 0, true);
    while (walker.Next()) {
        const TsPacket p = walker.Packet();
        if (p.PcrOffset()) {
            out.pcrs.push_back(TsPacket::ReadPcrBase(walker.Data() + p.PcrOffset()));
        }
        if (!p.PtsOffset()) {
            continue;
        }
        const std::int64_t pts = TsPacket::ReadTimestamp(walker.Data() + p.PtsOffset());
        if (p.Pid() == 0x100) {
            const std::int64_t dts =
                p.DtsOffset() ? TsPacket::ReadTimestamp(walker.Data() + p.DtsOffset()) : pts;
            out.pictures.push_back({walker.Offset(), pts, dts, false});
        } else if (p.Pid() == 0x101) {
            out.audio.push_back(pts);
        }
    }
    return out;
}

// Waits (up to a minute) for the source's index to complete.
bool AwaitIndex(const TsSource& source) {
    for (int i = 0; i < 6000 && !source.IndexComplete(); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    return source.IndexComplete();
}

VbrLayout Pieces(std::vector<VbrLayout::Piece> pieces, double audioLead = 0.2) {
    VbrLayout layout;
    layout.pieces = std::move(pieces);
    layout.audioLead = audioLead;
    return layout;
}

struct JumpCase {
    std::string name;
    VbrLayout layout;
};

void PrintTo(const JumpCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<JumpCase> JumpCases() {
    std::vector<JumpCase> cases;
    for (const double jump : {1.0, -1.0, 5.0, -5.0, 20.0, -20.0, 60.0, -60.0}) {
        const std::string sign = jump > 0 ? "Plus" : "Minus";
        cases.push_back({sign + std::to_string(static_cast<int>(std::abs(jump))),
                         Pieces({{20, 0}, {20, jump}})});
    }
    cases.push_back({"Minus5AudioAhead", Pieces({{20, 0}, {20, -5}}, 0.8)});
    cases.push_back({"Plus1AudioAhead", Pieces({{20, 0}, {20, 1}}, 0.8)});
    cases.push_back({"ThreePieces", Pieces({{60, 0}, {60, 2}, {60, 3}})});
    VbrLayout repeated = Pieces({{20, 0}, {20, 1}, {20, -1}});
    repeated.countersRepeatAtJoins = true;
    cases.push_back({"CountersRepeatedAtTheJoins", repeated});
    std::vector<VbrLayout::Piece> ten = {{6, 0}};
    for (const double jump : {1.0, -1.0, 5.0, -5.0, 20.0, -20.0, 60.0, -60.0, 0.5}) {
        ten.push_back({6, jump});
    }
    cases.push_back({"TenPieces", Pieces(ten)});
    return cases;
}

class TsIndexJumps : public testing::TestWithParam<JumpCase> {};

TEST_P(TsIndexJumps, LengthPositionsAndKeyframesAreExactAcrossEveryJump) {
    const VbrRecording r = MakeVbrRecording(GetParam().layout);
    const std::int64_t frame = r.frameTicks;

    const std::shared_ptr<const TsIndex> index = IndexOf(r.bytes);
    ASSERT_TRUE(index->Usable());
    EXPECT_EQ(index->Pieces().size(), GetParam().layout.pieces.size());
    EXPECT_EQ(index->LengthTicks(), r.lengthTicks);
    EXPECT_EQ(index->FrameTicks(), frame);
    EXPECT_EQ(index->Pictures().Size(), r.pictures.size());

    std::atomic<int> told{0};
    const auto source = TsSource::FromReader(std::make_unique<MemoryRecording>(r.bytes));
    const double analysed = source->Duration();
    source->StartIndex([&told] { ++told; });
    ASSERT_TRUE(AwaitIndex(*source));
    EXPECT_DOUBLE_EQ(source->Duration(), static_cast<double>(r.lengthTicks) / kSecond)
        << "the analysis said " << analysed;
    EXPECT_EQ(told, std::abs(analysed - source->Duration()) >= 0.01 ? 1 : 0);

    // Every picture is presented at its place on the playback timeline, and so are the PCRs and
    // the sound around it.
    const Presented presented = ScanPictures(ReadPresented(*source, 1 << 20));
    ASSERT_EQ(presented.pictures.size(), r.pictures.size());
    const std::int64_t origin = presented.pictures.front().pts;
    for (std::size_t i = 0; i < r.pictures.size(); ++i) {
        ASSERT_EQ(TsClockDiff(presented.pictures[i].pts, origin), r.pictures[i].position)
            << "picture " << i << " of piece " << r.pictures[i].piece;
        if (i > 0) {
            ASSERT_EQ(TsClockDiff(presented.pictures[i].dts, presented.pictures[i - 1].dts), frame)
                << "picture " << i;
        }
    }
    for (std::size_t i = 1; i < presented.pcrs.size(); ++i) {
        const std::int64_t step = TsClockDiff(presented.pcrs[i], presented.pcrs[i - 1]);
        ASSERT_TRUE(step >= 0 && step <= kSecond / 5) << "PCR " << i << " steps " << step;
    }
    for (std::size_t i = 1; i < presented.audio.size(); ++i) {
        const std::int64_t step = TsClockDiff(presented.audio[i], presented.audio[i - 1]);
        ASSERT_TRUE(step > 0 && step <= 2160) << "audio PTS " << i << " steps " << step;
    }

    // Where in the recording a byte lies, for what the index saw of the reception.
    for (std::size_t i = 0; i < r.pictures.size(); i += 97) {
        EXPECT_NEAR(source->Index()->PositionAt(r.pictures[i].offset),
                    static_cast<double>(r.pictures[i].position) / kSecond, 4.0 * frame / kSecond)
            << "picture " << i;
    }

    // On both sides of each join, the keyframe is the last I picture shown at or before the
    // target, found without a read.
    const std::uint64_t read = source->BytesRead();
    for (const std::int64_t join : r.joins) {
        for (const std::int64_t at :
             {join - frame, join - 1, join, join + frame / 2, join + 5 * frame}) {
            const VbrPicture* expected = nullptr;
            for (const VbrPicture& p : r.pictures) {
                if (p.keyframe && p.position <= at &&
                    (!expected || p.position > expected->position)) {
                    expected = &p;
                }
            }
            ASSERT_NE(expected, nullptr);
            const auto start = source->KeyframeBefore(TsClockWrap(origin + at));
            ASSERT_TRUE(start.has_value()) << "at " << at;
            EXPECT_EQ(TsClockDiff(start->keyframe.pts, origin), expected->position) << "at " << at;
            EXPECT_EQ(start->keyframe.offset, expected->offset) << "at " << at;
            EXPECT_TRUE(start->pictureAfter);
        }
    }
    EXPECT_EQ(source->BytesRead(), read);
}

INSTANTIATE_TEST_SUITE_P(Vbr, TsIndexJumps, testing::ValuesIn(JumpCases()),
                         [](const testing::TestParamInfo<JumpCase>& info) {
                             return info.param.name;
                         });

// A recording with junk at both ends and inside, a packet cut short by a join, and a jump.
Bytes Damaged(const VbrRecording& r) {
    Bytes b = r.bytes;
    std::mt19937 random(5);
    Bytes garbage(5000);
    for (auto& x : garbage) {
        x = static_cast<std::uint8_t>(random());
    }
    b.erase(b.begin() + 3000000, b.begin() + 3000100);
    b.insert(b.begin() + 2000333, garbage.begin(), garbage.end());
    b.insert(b.begin() + 1000000, 100000, 0);
    b.insert(b.begin(), 777, 0);
    b.insert(b.end(), garbage.begin(), garbage.begin() + 1000);
    return b;
}

TEST(TsIndexer, GivesTheSameIndexHoweverTheBytesAreCut) {
    const Bytes bytes = Damaged(MakeVbrRecording(Pieces({{10, 0}, {10, -3}})));
    const std::shared_ptr<const TsIndex> whole = IndexOf(bytes);
    EXPECT_EQ(whole->Pieces().size(), 2u);
    EXPECT_GT(whole->Reception().skippedBytes, 100000);
    std::mt19937 random(9);
    EXPECT_TRUE(IndexOf(bytes, 1 << 20, &random)->SameAs(*whole)) << "up to a MB";
    EXPECT_TRUE(IndexOf(bytes, 1000, &random)->SameAs(*whole)) << "up to 1000 bytes";
    EXPECT_TRUE(IndexOf(bytes, 188)->SameAs(*whole)) << "packet by packet";
    EXPECT_TRUE(IndexOf(bytes, 187)->SameAs(*whole)) << "off the grid";

    // Snapshots taken on the way, at the end or not, change nothing of what follows.
    MemoryRecording recording(bytes);
    TsIndexer indexer(TsAnalyzer(recording).Run());
    for (std::size_t at = 0; at < bytes.size(); at += 300001) {
        indexer.Feed(bytes.data() + at, std::min<std::size_t>(300001, bytes.size() - at));
        const auto partial = indexer.Snapshot(at % 2 == 0);
        EXPECT_EQ(partial->IndexedBytes(), indexer.Fed());
    }
    EXPECT_TRUE(indexer.Snapshot(true)->SameAs(*whole));
}

TEST(TsIndexer, TakesARecordingWhoseLastPacketEndsAfterItsHeader) {
    // Cut four bytes into a video packet that says it has an adaptation field: the byte that
    // would give that field's length is not there.
    const VbrRecording r = MakeVbrRecording(Pieces({{10, 0}}));
    std::size_t at = r.bytes.size() - kTsPacketSize;
    while (TsReadPid(&r.bytes[at + 1]) != 0x100) {
        at -= kTsPacketSize;
    }
    Bytes b(r.bytes.begin(), r.bytes.begin() + static_cast<std::ptrdiff_t>(at + 4));
    b[at + 3] |= 0x30;
    // Fed whole, packet by packet and off the grid: the same index, of every byte.
    const std::shared_ptr<const TsIndex> whole = IndexOf(b);
    EXPECT_EQ(whole->IndexedBytes(), static_cast<std::int64_t>(b.size()));
    EXPECT_EQ(whole->Pieces().size(), 1u);
    EXPECT_TRUE(IndexOf(b, 188)->SameAs(*whole));
    EXPECT_TRUE(IndexOf(b, 187)->SameAs(*whole));
}

TEST(TsIndexer, LeavesOutWhatIsNoPacketAndSaysWhere) {
    const VbrRecording r = MakeVbrRecording(Pieces({{20, 0}}));
    std::mt19937 random(3);
    Bytes noise(1 << 20);
    for (auto& x : noise) {
        x = static_cast<std::uint8_t>(random());
    }
    const Bytes zeros(10 << 20, 0);
    // Before the recording, no more than the analysis looks through for its start.
    const Bytes someZeros(200 << 10, 0);
    const Bytes someNoise(noise.begin(), noise.begin() + (200 << 10));
    struct Junk {
        const char* name;
        std::size_t at; // where it goes into the recording
        const Bytes* bytes;
    };
    const std::size_t middle = r.bytes.size() / 2 / 188 * 188;
    for (const Junk& junk :
         {Junk{"zeros inside", middle, &zeros},
          Junk{"zeros inside, mid-packet", middle + 77, &zeros},
          Junk{"noise inside", middle, &noise}, Junk{"zeros before", 0, &someZeros},
          Junk{"noise before", 0, &someNoise}, Junk{"zeros after", r.bytes.size(), &zeros},
          Junk{"noise after", r.bytes.size(), &noise}}) {
        SCOPED_TRACE(junk.name);
        Bytes b = r.bytes;
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(junk.at), junk.bytes->begin(),
                 junk.bytes->end());
        const std::shared_ptr<const TsIndex> index = IndexOf(b);
        ASSERT_EQ(index->Pieces().size(), 1u);
        EXPECT_EQ(index->LengthTicks(), r.lengthTicks);
        // The junk is skipped (with the rest of a packet it cut, and a stray packet or two that
        // noise happens to look like).
        const TsReception& reception = index->Reception();
        ASSERT_FALSE(reception.skipped.empty());
        const std::int64_t size = static_cast<std::int64_t>(junk.bytes->size());
        EXPECT_NEAR(static_cast<double>(reception.skippedBytes), static_cast<double>(size),
                    2.0 * kTsPacketSize);
        const auto covers = [&](const TsSkippedBytes& s) {
            return s.offset <= static_cast<std::int64_t>(junk.at) + 2 * 188 &&
                   s.offset + s.length + 2 * 188 >= static_cast<std::int64_t>(junk.at) + size;
        };
        EXPECT_TRUE(std::any_of(reception.skipped.begin(), reception.skipped.end(), covers) ||
                    reception.skipped.size() > 1);

        // What the source says once the index is complete.
        const auto source = TsSource::FromReader(std::make_unique<MemoryRecording>(b));
        source->StartIndex();
        ASSERT_TRUE(AwaitIndex(*source));
        EXPECT_DOUBLE_EQ(source->Duration(), static_cast<double>(r.lengthTicks) / kSecond);
    }
}

TEST(TsIndexer, TakesLostPacketsAndAWrappingClockForNoJump) {
    VbrLayout layout = Pieces({{20, 0}});
    // Three lost video packets, the one at 1000 and those around 3000, whichever pictures
    // they start or belong to.
    layout.lostVideoPackets = {1000, 3000, 3001, 3002, 3003};
    layout.firstClock = kTsClockModulus - 7 * kSecond;
    const VbrRecording r = MakeVbrRecording(layout);
    const std::shared_ptr<const TsIndex> index = IndexOf(r.bytes);
    EXPECT_EQ(index->Pieces().size(), 1u);
    // A picture whose start was lost counts no more; the piece still spans the recording.
    EXPECT_EQ(index->LengthTicks(), r.lengthTicks);
    EXPECT_EQ(index->Reception().breakCount, 2u);
    EXPECT_TRUE(index->Reception().gaps.empty());
}

TEST(TsIndexer, TakesTheSoundWhereTheVideoNeverComes) {
    // The PMT names a video stream whose packets are all lost: its PID's become null packets.
    const VbrRecording r = MakeVbrRecording(Pieces({{20, 0}, {20, 5}}));
    Bytes b = r.bytes;
    for (std::size_t at = 0; at + kTsPacketSize <= b.size(); at += kTsPacketSize) {
        if (((b[at + 1] & 0x1F) << 8 | b[at + 2]) == 0x100) {
            b[at + 1] = 0x1F;
            b[at + 2] = 0xFF;
        }
    }
    const Presented sound = ScanPictures(b);
    const std::shared_ptr<const TsIndex> index = IndexOf(b);
    EXPECT_EQ(index->MainPid(), 0x101);
    EXPECT_EQ(index->Pieces().size(), 2u);
    EXPECT_EQ(index->FrameTicks(), 2160);
    EXPECT_EQ(index->LengthTicks(), static_cast<std::int64_t>(sound.audio.size()) * 2160);
}

// The demuxer reads on while the index completes and takes the analysis' place: afterwards it
// reads what a source whose index was complete before it read anything does.
TEST(TsIndexer, ReadsGoOnWhileTheIndexTakesOver) {
    const VbrRecording r = MakeVbrRecording(Pieces({{20, 0}, {20, 1}}));
    const auto settled = TsSource::FromReader(std::make_unique<MemoryRecording>(r.bytes));
    settled->StartIndex();
    ASSERT_TRUE(AwaitIndex(*settled));
    const Bytes expected = ReadPresented(*settled, 1 << 20);

    const auto source = TsSource::FromReader(std::make_unique<MemoryRecording>(r.bytes));
    source->StartIndex();
    for (int rounds = 0; rounds == 0 || !source->IndexComplete(); ++rounds) {
        ASSERT_EQ(ReadPresented(*source, 65536 + 7).size(), r.bytes.size());
    }
    EXPECT_EQ(ReadPresented(*source, 65536 + 7), expected);
}

// Time that stands still: the demuxer of these tests never idles.
class StillClock final : public TsWaitClock {
  public:
    Clock::time_point Now() const override { return {}; }
    void Sleep(Clock::duration) override {}
};

// Read at `offset` as the demuxer does; `reads` reads of `chunk` bytes, the first after a seek.
Bytes ReadAt(TsSource& source, std::int64_t offset, int reads, std::size_t chunk = 65536) {
    Bytes out(static_cast<std::size_t>(reads) * chunk);
    source.Seek(offset);
    std::size_t at = 0;
    for (int i = 0; i < reads; ++i) {
        const std::int64_t got = source.Read(reinterpret_cast<char*>(out.data() + at), chunk);
        at += static_cast<std::size_t>(std::max<std::int64_t>(got, 0));
    }
    out.resize(at);
    return out;
}

Bytes Slice(const Bytes& bytes, std::int64_t offset, std::size_t size) {
    const auto from = bytes.begin() + offset;
    return Bytes(from, from + static_cast<std::ptrdiff_t>(size));
}

// The index completes while the demuxer bisects the file for a seek: the presentation that the
// search goes by stays until it reads on from where it went (and what it holds there is
// presented alike), or until the player, about to seek, has the index present the recording.
TEST(TsIndexer, PresentsTheRecordingAnewOnlyWhereNoSeekOfTheDemuxersIsUnderWay) {
    // The analysis takes the step back of half a second for none, the index does not.
    const VbrRecording r = MakeVbrRecording(Pieces({{20, 0}, {20, -0.5}, {20, 1}}));
    const auto analysed = TsSource::FromReader(std::make_unique<MemoryRecording>(r.bytes));
    const Bytes before = ReadPresented(*analysed, 1 << 20);
    const auto indexed = TsSource::FromReader(std::make_unique<MemoryRecording>(r.bytes));
    indexed->StartIndex();
    ASSERT_TRUE(AwaitIndex(*indexed));
    const Bytes after = ReadPresented(*indexed, 1 << 20);
    const std::int64_t late = static_cast<std::int64_t>(r.bytes.size()) * 3 / 4;
    ASSERT_NE(Slice(before, late, 65536), Slice(after, late, 65536))
        << "the analysis presents the recording as the index does";

    for (const bool player : {false, true}) {
        SCOPED_TRACE(player ? "the player seeks" : "the demuxer reads on");
        const auto source = TsSource::FromReader(std::make_unique<MemoryRecording>(r.bytes),
                                                 std::make_shared<StillClock>());
        ReadAt(*source, late, 1);
        source->StartIndex();
        ASSERT_TRUE(AwaitIndex(*source));
        // The search: a seek, a read or two, another seek.
        const std::int64_t size = source->Size();
        for (const std::int64_t at : {size / 2, size * 3 / 4, size * 5 / 8, size * 11 / 16}) {
            EXPECT_EQ(ReadAt(*source, at, 2), Slice(before, at, 2 * 65536)) << "at " << at;
        }
        if (player) {
            source->PresentIndexNow();
            EXPECT_EQ(ReadAt(*source, late, 1), Slice(after, late, 65536));
            continue;
        }
        // Read on past the search's end where the presentations differ: the same presentation.
        EXPECT_EQ(ReadAt(*source, late, TsSource::kSettledReads + 4),
                  Slice(before, late, (TsSource::kSettledReads + 4) * 65536));
        // Where they agree (the first piece, before the step), after kSettledReads reads, the
        // index's.
        const Bytes early = ReadAt(*source, 0, TsSource::kSettledReads + 4);
        EXPECT_EQ(early, Slice(after, 0, early.size()));
        EXPECT_EQ(ReadAt(*source, late, 1), Slice(after, late, 65536));
    }
}

TEST(TsIndexer, ShowsTheServiceInformationToAnObserver) {
    class Tables final : public TsPacketObserver {
      public:
        bool Wants(std::uint16_t pid) const override { return pid == 0x11 || pid == 0x12; }
        void Packet(std::int64_t offset, const TsPacket& packet, const std::uint8_t*) override {
            EXPECT_GT(offset, last);
            last = offset;
            ++(packet.Pid() == 0x11 ? sdt : eit);
        }
        std::int64_t last = -1;
        std::int64_t sdt = 0;
        std::int64_t eit = 0;
    };
    const VbrRecording r = MakeVbrRecording(Pieces({{10, 0}, {10, 5}}));
    Tables tables;
    std::mt19937 random(1);
    IndexOf(r.bytes, 5000, &random, &tables);
    EXPECT_EQ(tables.sdt, r.sdtPackets);
    EXPECT_EQ(tables.eit, r.eitPackets);
}

// A recording that grows while it is read, as one still being written.
class GrowingRecording final : public TsByteReader {
  public:
    explicit GrowingRecording(Bytes all) : m_all(std::move(all)) {}
    void Grow(std::size_t to) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_size = std::min(to, m_all.size());
    }
    std::int64_t Size() const override {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<std::int64_t>(m_size);
    }
    std::int64_t ReadAt(std::int64_t offset, std::uint8_t* buf, std::size_t n) override {
        const std::lock_guard<std::mutex> lock(m_mutex);
        ++m_reads;
        if (offset < 0 || static_cast<std::size_t>(offset) >= m_size) {
            return 0;
        }
        const std::size_t take = std::min(n, m_size - static_cast<std::size_t>(offset));
        std::memcpy(buf, m_all.data() + offset, take);
        return static_cast<std::int64_t>(take);
    }
    int Reads() const {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_reads;
    }

  private:
    mutable std::mutex m_mutex;
    Bytes m_all;
    std::size_t m_size = 0;
    int m_reads = 0;
};

TsIndexRun::Pace Quick() {
    TsIndexRun::Pace pace;
    pace.chunk = 256 << 10;
    pace.bytesPerSecond = 0;
    pace.cpuShare = 0;
    pace.growingLook = 10ms;
    pace.quietLook = 10ms;
    pace.publishEvery = 0ms;
    return pace;
}

// Waits (up to a minute) for a complete index of `bytes` bytes.
std::shared_ptr<const TsIndex> AwaitComplete(const TsIndexRun& run, std::int64_t bytes) {
    for (int i = 0; i < 6000; ++i) {
        const auto index = run.Latest();
        if (index && index->Complete() && index->IndexedBytes() == bytes) {
            return index;
        }
        std::this_thread::sleep_for(10ms);
    }
    return nullptr;
}

TEST(TsIndexRun, IndexesOnAsTheFileGrows) {
    const VbrRecording r = MakeVbrRecording(Pieces({{10, 0}, {10, 5}, {10, -5}}));
    const Bytes& all = r.bytes;
    MemoryRecording whole(all);
    const TsAnalysis analysis = TsAnalyzer(whole).Run();
    GrowingRecording file(all);
    const std::size_t third = all.size() / 3 + 1001;
    file.Grow(third);
    std::vector<std::shared_ptr<const TsIndex>> told;
    std::mutex mutex;
    TsIndexRun run(
        file, analysis, nullptr,
        [&](const std::shared_ptr<const TsIndex>& index) {
            const std::lock_guard<std::mutex> lock(mutex);
            told.push_back(index);
        },
        Quick());
    const auto first = AwaitComplete(run, static_cast<std::int64_t>(third));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Pieces().size(), 1u);
    file.Grow(all.size());
    const auto last = AwaitComplete(run, static_cast<std::int64_t>(all.size()));
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(last->SameAs(*IndexOf(all)));
    EXPECT_EQ(last->LengthTicks(), r.lengthTicks);
    const std::lock_guard<std::mutex> lock(mutex);
    EXPECT_GE(told.size(), 2u);
}

TEST(TsIndexRun, WaitsForThePlayersReadsAndStopsAtOnce) {
    SyntheticLayout layout;
    layout.size = std::int64_t{4} << 30;
    SyntheticRecording synthetic(layout);
    const TsAnalysis analysis = TsAnalyzer(synthetic).Run();
    GrowingRecording small(Bytes(1 << 20, 0));
    {
        // While a read of the player's is under way, it reads nothing, not even what the file
        // grew by.
        TsIndexRun run(small, analysis, nullptr, nullptr, Quick());
        {
            const TsIndexRun::Foreground busy(&run);
            small.Grow(1 << 20);
            std::this_thread::sleep_for(50ms);
            EXPECT_EQ(small.Reads(), 0);
        }
        EXPECT_NE(AwaitComplete(run, 1 << 20), nullptr);
    }
    TsIndexRun run(synthetic, analysis, nullptr, nullptr, Quick());
    while (synthetic.Reads() < 3) {
        std::this_thread::sleep_for(1ms);
    }
    run.Cancel();
    const int atCancel = synthetic.Reads();
    for (int i = 0; i < 1000 && !run.Ended(); ++i) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(run.Ended());
    // The read under way ends; none starts after it.
    EXPECT_LE(synthetic.Reads(), atCancel + 1);
}

// Ten hours at 25 and at 50 pictures a second, sized as a statistical multiplex sends them (HD at
// 50: the same bytes a second in twice the pictures), in B-frame order: what the pictures take.
TEST(TsPictureStore, TenHoursTakeAtMostSixteenMegabytes) {
    for (const int fps : {25, 50}) {
        SCOPED_TRACE(fps);
        TsPictureStore store;
        std::mt19937 random(2);
        std::lognormal_distribution<double> size(std::log(fps == 25 ? 20000.0 : 25000.0), 0.8);
        const std::int64_t frame = kSecond / fps;
        std::int64_t offset = 0;
        const std::int64_t pictures = std::int64_t{10} * 3600 * fps;
        for (std::int64_t i = 0; i < pictures; ++i) {
            const int d = static_cast<int>(i % 12);
            const bool anchor = d % 3 == 0;
            const std::int64_t dts = kSecond + i * frame;
            store.Append(
                {offset, TsClockWrap(anchor ? dts + 3 * frame : dts), TsClockWrap(dts), d == 0});
            offset += static_cast<std::int64_t>(size(random) * (d == 0 ? 4 : 1)) / 188 * 188;
        }
        ASSERT_EQ(store.Size(), static_cast<std::size_t>(pictures));
        const TsPicture back = store.Back();
        EXPECT_EQ(back.dts, TsClockWrap(kSecond + (pictures - 1) * frame));
        EXPECT_LE(store.MemoryBytes(), std::size_t{16} << 20);
        RecordProperty("bytes_per_picture",
                       std::to_string(static_cast<double>(store.MemoryBytes()) /
                                      static_cast<double>(pictures)));
    }
}

} // namespace
