/*
 * Runs the transport stream code on arbitrary bytes and checks with FUZZ_CHECK the properties that
 * must hold for whatever input comes. Where an entry point needs parameters, it draws them from
 * the front of the input, and what is left over serves as the recording, handed out by an
 * in-memory reader that can repeat it, surround it with junk and fail. Expected results come from
 * a second route to the same answer: another opening, other cuts of the data, another read order,
 * or a checksum. The entry points share no state. Draws are positional, so adding or reordering
 * one changes what an existing input means.
 */
#include "fuzz_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <chrono>
#include <thread>

#include "ts_analyzer.h"
#include "ts_clock_rule.h"
#include "ts_indexer.h"
#include "ts_packet.h"
#include "ts_pmt.h"
#include "ts_program_map.h"
#include "ts_section.h"
#include "ts_source.h"
#include "ts_timeline.h"

namespace {

// Takes values off the front of the input; zeros once it is used up.
class Input {
  public:
    Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    // Big-endian: bytes 01 02 give Bits(2) = 0x0102. Past the end zeros are shifted in, so a lone
    // 01 gives 0x0100 and a short input still yields every parameter.
    std::uint64_t Bits(int bytes) {
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) {
            v = (v << 8) | (m_at < m_size ? m_data[m_at++] : 0);
        }
        return v;
    }
    std::uint8_t Byte() { return static_cast<std::uint8_t>(Bits(1)); }
    // A positive rate over a wide range (1e-15 to 1e6), or 0.
    double Rate() {
        // The exponent is linear in v, which spreads the rates evenly over the magnitudes: 65535
        // gives 10^6, and 32768 about 10^-4.5.
        const std::uint64_t v = Bits(2);
        return v == 0 ? 0.0 : std::pow(10.0, -15.0 + 21.0 * static_cast<double>(v) / 65535.0);
    }
    // What the draws have left, not a copy. Take it after the last draw, since each draw moves it.
    // m_at stops at m_size, so RestSize() cannot wrap below zero.
    const std::uint8_t* Rest() const { return m_data + m_at; }
    std::size_t RestSize() const { return m_size - m_at; }

  private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

// Junk around the recording: bytes before and after the tiled input, zeros or noise.
struct Junk {
    std::int64_t before = 0;
    std::int64_t after = 0;
    bool noise = false;

    // Depends on the offset alone, so a byte read twice, or by a second reader with the same Junk,
    // is the same. The top byte of the product is used because the low one would repeat every 256
    // offsets.
    std::uint8_t At(std::int64_t offset) const {
        return noise ? static_cast<std::uint8_t>(
                           (static_cast<std::uint64_t>(offset) * 0x9E3779B97F4A7C15u) >> 56)
                     : 0;
    }
};

// The input's bytes repeated `copies` times between junk, with reads that fail from `failFrom` on
// (-1: none); counts attempts and bytes.
class TiledReader final : public TsByteReader {
  public:
    // Copies the data, so the reader does not depend on the caller's buffer. With no data the
    // tiled range is empty, every offset counts as junk, and ReadAt never divides by a length of
    // zero.
    TiledReader(const std::uint8_t* data, std::size_t size, std::int64_t copies,
                std::int64_t failFrom, Junk junk)
        : m_data(data, data + size), m_copies(size == 0 ? 0 : copies), m_failFrom(failFrom),
          m_junk(junk) {}
    std::int64_t Size() const override {
        return m_junk.before + static_cast<std::int64_t>(m_data.size()) * m_copies + m_junk.after;
    }
    // Gives a short count at the end of the file or at the failure point, and -1 only where the
    // read starts at or past that point. With m_failFrom 1000, 300 bytes asked at 900 give 100,
    // and the next read at 1000 gives -1.
    std::int64_t ReadAt(std::int64_t offset, std::uint8_t* buf, std::size_t n) override {
        ++m_reads;
        if (offset < 0) {
            return -1;
        }
        // Clamped to the file first, so a request that merely asks for more than the file holds
        // does not count as reaching a failure point at its end.
        std::int64_t end = std::min(Size(), offset + static_cast<std::int64_t>(n));
        if (m_failFrom >= 0 && end > m_failFrom) {
            if (offset >= m_failFrom) {
                return -1;
            }
            end = m_failFrom;
        }
        const std::int64_t len = static_cast<std::int64_t>(m_data.size());
        const std::int64_t tiles = m_junk.before + len * m_copies;
        for (std::int64_t at = offset; at < end;) {
            if (at < m_junk.before || at >= tiles) {
                buf[at - offset] = m_junk.At(at);
                ++at;
                continue;
            }
            // Copies up to the end of the current tile, then goes round. With tiles of 188 bytes
            // and no junk, 100 bytes at 180 come as 8 from the tile's end and 92 from the next
            // one's start.
            const std::int64_t within = (at - m_junk.before) % len;
            const std::int64_t take = std::min(tiles, end) - at;
            const std::int64_t n = std::min(take, len - within);
            std::memcpy(buf + (at - offset), m_data.data() + within, static_cast<std::size_t>(n));
            at += n;
        }
        // An offset past the end leaves `end` below it; that is a read of 0 bytes, not a negative
        // count.
        const std::int64_t got = std::max<std::int64_t>(0, end - offset);
        m_bytes += static_cast<std::uint64_t>(got);
        return got;
    }
    int m_reads = 0;
    std::uint64_t m_bytes = 0;

  private:
    std::vector<std::uint8_t> m_data;
    std::int64_t m_copies;
    std::int64_t m_failFrom;
    Junk m_junk;
};

// Seeks, then reads until n bytes are there or the source gives none. A failure and the end of the
// file both show as a shorter result, so callers must know which one to expect before they judge
// the length.
std::vector<std::uint8_t> ReadRange(TsSource& source, std::int64_t offset, std::size_t n) {
    std::vector<std::uint8_t> out(n);
    FUZZ_CHECK(source.Seek(offset) == offset);
    std::size_t at = 0;
    while (at < n) {
        const std::int64_t got = source.Read(reinterpret_cast<char*>(out.data() + at), n - at);
        if (got <= 0) {
            break;
        }
        FUZZ_CHECK(static_cast<std::size_t>(got) <= n - at);
        at += static_cast<std::size_t>(got);
    }
    out.resize(at);
    return out;
}

} // namespace

// Opens a tiled, possibly failing file as a source and compares what it reads against itself:
// again, in two pieces, and through a second source. The reader's counters show whether opening
// and the keyframe search keep to their budgets.
void CheckReader(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    const int tiling = in.Byte() % 41; // up to 2^40 copies
    // Values 0 to 19 leave one copy, 20 gives 2 and 40 gives 2^21, so a small input can stand for
    // a large file without the memory for it.
    const std::int64_t copies = tiling < 20 ? 1 : std::int64_t{1} << (tiling - 20 + 1);
    const std::uint8_t failing = in.Byte();
    struct Op {
        std::uint64_t offset;
        std::size_t length;
        std::size_t split;
    };
    std::vector<Op> ops(in.Byte() % 6);
    for (Op& op : ops) {
        op.offset = in.Bits(6);
        // Below 196608 bytes, which bounds the memory and time of each read.
        op.length = static_cast<std::size_t>(in.Bits(3) % (3 << 16));
        op.split = static_cast<std::size_t>(in.Bits(2));
    }
    // Junk before of up to 32 MB and after of up to 256 GB, on some inputs.
    const std::uint8_t junkSizes = in.Byte();
    Junk junk;
    // Low nibbles 12 to 15 give 2^10, 2^15, 2^20 and 2^25 bytes; the lower ones give none.
    junk.before =
        (junkSizes & 0x0F) < 12 ? 0 : std::int64_t{1} << (10 + 5 * ((junkSizes & 0x0F) - 12));
    // High nibbles 10 to 15 give 2^8 up to 2^33 bytes in steps of 2^5.
    junk.after = (junkSizes >> 4) < 10 ? 0 : std::int64_t{1} << (8 + 5 * ((junkSizes >> 4) - 10));
    junk.noise = in.Byte() % 2 == 1;
    // Must equal the reader's Size(), and must come after the last draw, because RestSize()
    // shrinks with each one.
    const std::int64_t fileSize =
        junk.before + static_cast<std::int64_t>(in.RestSize()) * copies + junk.after;
    // 200 fails from the first byte on, 228 from the middle (28/56), 255 from 55/56 of the file.
    const std::int64_t failFrom =
        failing < 200 ? -1 : fileSize * (failing - 200) / 56; // reads that fail from here on

    auto owned = std::make_unique<TiledReader>(in.Rest(), in.RestSize(), copies, failFrom, junk);
    // Taken before ownership moves to the source, so that the counters can still be read. It is
    // valid only as long as the source keeps the reader.
    const TiledReader& reader = *owned;
    const std::unique_ptr<TsSource> source = TsSource::FromReader(std::move(owned));
    // The reader is new, so its counters hold the cost of opening alone. These checks must stay
    // ahead of any other read.
    FUZZ_CHECK(reader.m_reads <= TsAnalyzer::kMaxReads);
    FUZZ_CHECK(reader.m_bytes <= TsAnalyzer::kMaxBytes);
    FUZZ_CHECK(source->BytesRead() == reader.m_bytes);
    const double duration = source->Duration();
    FUZZ_CHECK(std::isfinite(duration) && duration >= 0);
    // The recording: all of the file, or the part of it between junk before and after.
    const std::int64_t presented = source->Size();
    FUZZ_CHECK(presented >= 0 && presented <= fileSize);

    // The same recording opened again is seen the same way (on some inputs: opening may take
    // its whole budget).
    std::unique_ptr<TsSource> again;
    if (failing % 2 == 1) {
        again = TsSource::FromReader(
            std::make_unique<TiledReader>(in.Rest(), in.RestSize(), copies, failFrom, junk));
        FUZZ_CHECK(again->Duration() == duration);
        FUZZ_CHECK(again->Size() == presented);
    }

    // One keyframe search on a quarter of the inputs (it may read megabytes), at a time taken
    // from the first read's offset: within its budget, and never past its target.
    if (!ops.empty() && ops[0].split % 4 == 0) {
        // The counters run on from opening, so the search is measured by the difference.
        const int reads = reader.m_reads;
        const std::uint64_t bytes = reader.m_bytes;
        const std::int64_t target = TsClockWrap(static_cast<std::int64_t>(ops[0].offset));
        const std::optional<TsSeekStart> start = source->KeyframeBefore(target);
        FUZZ_CHECK(reader.m_reads - reads <= TsSource::kKeyframeSearchReads);
        FUZZ_CHECK(reader.m_bytes - bytes <= TsSource::kKeyframeSearchBytes);
        // Clock values wrap, so they are compared by TsClockDiff and not by size. Finding no
        // keyframe is a valid answer.
        FUZZ_CHECK(!start || TsClockDiff(target, start->keyframe.pts) >= 0);
    }

    for (const Op& op : ops) {
        if (fileSize == 0) {
            break;
        }
        // The modulus is fileSize + 1, so the offset can be the very end of the file, where a read
        // must give nothing.
        const std::int64_t offset =
            static_cast<std::int64_t>(op.offset % static_cast<std::uint64_t>(fileSize + 1));
        // The file's bytes read for it lie past it by the junk before at most.
        const bool readable = failFrom < 0 || offset + static_cast<std::int64_t>(op.length) + 2048 +
                                                      (fileSize - presented) <
                                                  failFrom;
        // A range that may touch the failing part is read too, for the checks inside ReadRange,
        // but its length and bytes are not judged.
        const std::vector<std::uint8_t> a = ReadRange(*source, offset, op.length);
        if (!readable) {
            continue;
        }
        // With 1000 bytes presented, 300 asked at 900 must give 100, and any offset past 1000
        // gives 0.
        FUZZ_CHECK(
            static_cast<std::int64_t>(a.size()) ==
            std::clamp<std::int64_t>(presented - offset, 0, static_cast<std::int64_t>(op.length)));
        // Read again after reading elsewhere, and in two pieces split anywhere.
        ReadRange(*source, (offset * 7 + 12345) % (fileSize + 1), 1000);
        FUZZ_CHECK(ReadRange(*source, offset, op.length) == a);
        // Lies in 0 to length - 1, so the first piece may be empty but the second only when the
        // length is 0, which also must not reach the modulo.
        const std::size_t split = op.length == 0 ? 0 : op.split % op.length;
        std::vector<std::uint8_t> b = ReadRange(*source, offset, split);
        const std::vector<std::uint8_t> rest =
            ReadRange(*source, offset + static_cast<std::int64_t>(split), op.length - split);
        b.insert(b.end(), rest.begin(), rest.end());
        FUZZ_CHECK(b == a);
        if (again) {
            FUZZ_CHECK(ReadRange(*again, offset, op.length) == a);
        }
    }
}

// Indexes the same bytes in one feed and in many, and requires equal results; then checks the
// index's own order and sums, and on some inputs the index a source builds on its thread.
void CheckIndex(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    const std::uint64_t chunks = in.Bits(2);
    const std::uint8_t snapshots = in.Byte();
    const std::uint8_t viaSource = in.Byte();
    const std::uint8_t* bytes = in.Rest();
    const std::size_t n = in.RestSize();
    TiledReader reader(bytes, n, 1, -1, Junk{});
    const TsAnalysis analysis = TsAnalyzer(reader).Run();

    TsIndexer whole(analysis);
    whole.Feed(bytes, n);
    const std::shared_ptr<const TsIndex> index = whole.Snapshot(true);
    // In pieces of sizes from 1 byte to 64 KB drawn from the input, with snapshots on the way.
    TsIndexer cut(analysis);
    // A generator seeded from the input, so that the same input always gives the same cuts.
    std::uint64_t state = chunks * 6364136223846793005u + 1442695040888963407u;
    for (std::size_t at = 0, k = 0; at < n; ++k) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        const int bits = static_cast<int>((state >> 60) + 1); // up to 2^16
        // From 1 to 2^bits bytes, so each pass advances: bits = 3 gives 1 to 8.
        const std::size_t take =
            std::min<std::size_t>(n - at, 1 + (state >> 33) % (std::size_t{1} << bits));
        cut.Feed(bytes + at, take);
        at += take;
        // Zero means no snapshots and guards the modulo. The argument alternates with k, and
        // snapshots on the way must not disturb later feeding, or the comparison after the loop
        // fails.
        if (snapshots != 0 && k % snapshots == 0) {
            FUZZ_CHECK(cut.Snapshot(k % 2 == 0)->IndexedBytes() == static_cast<std::int64_t>(at));
        }
    }
    FUZZ_CHECK(cut.Snapshot(true)->SameAs(*index));

    FUZZ_CHECK(index->LengthTicks() >= 0 && index->IndexedBytes() == static_cast<std::int64_t>(n));
    std::size_t pictures = 0;
    for (const TsPiece& p : index->Pieces()) {
        // Pieces share out the pictures without gap or overlap: pieces of 3 and 5 pictures start
        // at 0 and 3, and the index then holds 8.
        FUZZ_CHECK(p.firstPicture == pictures && p.pictures > 0);
        FUZZ_CHECK(p.firstOffset <= p.lastOffset && p.span >= 0);
        pictures += p.pictures;
    }
    FUZZ_CHECK(pictures == index->Pictures().Size());
    FUZZ_CHECK(index->Timeline().Duration() == index->Length());
    std::int64_t last = -1;
    index->Pictures().Visit(0, pictures, [&](std::size_t, const TsPicture& p) {
        // Offsets may repeat but not go back; starting `last` at -1 admits a picture at offset 0.
        FUZZ_CHECK(p.offset >= last && p.offset < static_cast<std::int64_t>(n));
        FUZZ_CHECK(p.pts >= 0 && p.pts < kTsClockModulus && p.dts >= 0 && p.dts < kTsClockModulus);
        last = p.offset;
        return true;
    });
    const std::int64_t target = TsClockWrap(static_cast<std::int64_t>(chunks) << 16);
    for (const TsTimeline* presenting :
         {static_cast<const TsTimeline*>(nullptr), &analysis.timeline}) {
        if (const auto start = index->KeyframeBefore(target, presenting)) {
            FUZZ_CHECK(TsClockDiff(target, start->keyframe.pts) >= 0);
        }
    }

    // Through a source, on some inputs (a thread starts for each): once its index is complete,
    // reads in either order give the same bytes.
    if (viaSource % 8 != 0 || !index->Usable() || n == 0) {
        return;
    }
    const std::unique_ptr<TsSource> source =
        TsSource::FromReader(std::make_unique<TiledReader>(bytes, n, 1, -1, Junk{}));
    source->StartIndex();
    // The source indexes the recording's bytes alone, junk before and after left out: its own
    // index is the one its length must follow, and one that finds nothing to stand in for the
    // analysis leaves the analysis in place.
    const auto ownDone = [&] {
        const std::shared_ptr<const TsIndex> own = source->Index();
        return source->IndexComplete() || (own && own->Complete());
    };
    // Sleeps at least 2 s in all before giving up; an index unfinished by then fails the checks
    // below.
    for (int i = 0; i < 20000 && !ownDone(); ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    // The source's own index can be complete while IndexComplete() is still false, so this allows
    // at least another 20 ms for it.
    for (int i = 0; i < 200 && !source->IndexComplete(); ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    const std::shared_ptr<const TsIndex> own = source->Index();
    FUZZ_CHECK(own != nullptr);
    if (!source->IndexComplete()) {
        // Staying incomplete is accepted only when the finished index is unusable or has no
        // pieces.
        FUZZ_CHECK(own->Complete() && (!own->Usable() || own->Pieces().empty()));
        return;
    }
    FUZZ_CHECK(std::abs(source->Duration() - own->Length()) < 0.01);
    // The presented size may be the recording's alone, without the junk after it.
    const auto presented = static_cast<std::size_t>(std::max<std::int64_t>(0, source->Size()));
    const std::size_t half = presented / 2;
    const std::vector<std::uint8_t> all = ReadRange(*source, 0, presented);
    // The second half is read before the first, so the source has to go backwards. For 1001 bytes
    // the halves are 501 and 500.
    std::vector<std::uint8_t> back =
        ReadRange(*source, static_cast<std::int64_t>(half), presented - half);
    const std::vector<std::uint8_t> front = ReadRange(*source, 0, half);
    back.insert(back.begin(), front.begin(), front.end());
    FUZZ_CHECK(all.size() == presented && presented <= n && back == all);
    if (const auto start = source->KeyframeBefore(target)) {
        FUZZ_CHECK(TsClockDiff(target, start->keyframe.pts) >= 0);
    }
}

// Cuts the input into packets and feeds each to the program map and to a separate section
// assembler, then checks the sections, PMT entries and programs that come out. The last packet may
// be cut short, so each is told how many bytes remain.
void CheckTables(const std::uint8_t* data, std::size_t size) {
    TsProgramMap programs;
    std::vector<std::vector<std::uint8_t>> sections;
    std::vector<std::vector<std::uint8_t>> failed;
    TsSectionAssembler assembler;
    for (std::size_t at = 0; at < size; at += kTsPacketSize) {
        const TsPacket packet(data + at, size - at);
        programs.Feed(packet, data + at);
        assembler.Feed(packet, data + at, &sections, &failed);
    }
    for (const std::vector<std::uint8_t>& s : sections) {
        FUZZ_CHECK(s.size() >= 3 && s.size() <= 4096);
        // This bit marks a section that ends in a CRC. Running the CRC over the section with its
        // stored value included gives 0 when they agree.
        if (s[1] & 0x80) {
            FUZZ_CHECK(TsCrc32(s.data(), s.size()) == 0);
        }
        // Any section read as a PMT: its entries follow each other within it, before the CRC.
        if (const std::optional<TsPmt> pmt = TsReadPmt(s)) {
            std::size_t at = pmt->infoEnd;
            FUZZ_CHECK(at <= s.size() - 4);
            for (const TsPmtEntry& e : pmt->entries) {
                // An entry takes 5 bytes before its descriptors. One at 12 without descriptors
                // ends at 17, where the next must begin; the last 4 bytes are the CRC's.
                FUZZ_CHECK(e.begin == at && e.end >= e.begin + 5 && e.end <= s.size() - 4);
                at = e.end;
            }
        }
    }
    for (const TsProgram& p : programs.Programs()) {
        FUZZ_CHECK(p.pmtPid >= 0x10 && p.pmtPid < kTsNullPid);
        // The null PID is allowed here, unlike for the PMT and the streams: it says that the
        // program has no PCR.
        FUZZ_CHECK(p.pcrPid == kTsNullPid || p.pcrPid >= 0x10);
        for (const TsStream& s : p.streams) {
            FUZZ_CHECK(s.pid >= 0x10 && s.pid < kTsNullPid);
        }
        if (p.pmtKnown) {
            FUZZ_CHECK(TsCrc32(p.pmtSection.data(), p.pmtSection.size()) == 0);
        }
    }
    // No selection is valid. A selected program must have its PMT, and both the PAT made for it
    // and its presented PMT must carry a matching CRC.
    if (const TsProgram* chosen = programs.Select()) {
        FUZZ_CHECK(chosen->pmtKnown);
        const std::vector<std::uint8_t> pat = programs.PatSectionFor(*chosen);
        FUZZ_CHECK(TsCrc32(pat.data(), pat.size()) == 0);
        const TsProgram presented = programs.Presentable(*chosen);
        FUZZ_CHECK(TsCrc32(presented.pmtSection.data(), presented.pmtSection.size()) == 0);
    }
}

// Feeds the clock rule and the timeline with numbers drawn from the input. Most results have no
// known right value here, so the checks are on ranges and on finite rates and durations.
void CheckClock(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    TsClockRule rule;
    const double a = in.Rate();
    const double b = in.Rate();
    // The first rate is the geometric mean, so it lies between the other two: 1e-6 and 1e-2 give
    // 1e-4. A zero among the drawn rates makes it and the lower one 0.
    rule.SetRates(std::sqrt(a * b), std::min(a, b), std::max(a, b));
    rule.SetTolerance(static_cast<double>(in.Byte()) / 255.0);

    std::vector<TsClockSample> samples(in.Byte() % 64);
    std::int64_t offset = 0;
    for (TsClockSample& s : samples) {
        // Offsets never go back, while the clocks jump freely. At most 63 steps below 2^40 stay
        // far from overflow.
        offset += static_cast<std::int64_t>(in.Bits(5));
        s = {offset, static_cast<std::int64_t>(in.Bits(5)) % kTsClockModulus};
    }
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const std::int64_t ticks = rule.Ticks(samples[i - 1], samples[i]);
        FUZZ_CHECK(ticks >= -kTsClockModulus);
        // The results of these two calls are not judged; the calls only have to come back.
        rule.Excess(samples[i - 1], samples[i]);
        rule.Plausible(samples[i - 1], samples[i]);
    }
    for (const auto ends : {TsClockRule::Ends::Read, TsClockRule::Ends::Known}) {
        const std::vector<TsClockRule::Chained> chain = rule.Chain(samples, ends);
        // A chain may leave samples out but not add any. It can be empty, and its rate must still
        // be finite.
        FUZZ_CHECK(chain.size() <= samples.size());
        const double rate = rule.RunRate(chain);
        FUZZ_CHECK(std::isfinite(rate) && rate >= 0);
    }

    // Segments in file order, as the analyzer builds them.
    std::vector<TsSegment> segments(in.Byte() % 16);
    offset = 0;
    for (TsSegment& s : segments) {
        // Starts at or after the previous segment's end, so segments never overlap but may touch
        // or be empty.
        s.firstOffset = offset + static_cast<std::int64_t>(in.Bits(5));
        s.lastOffset = s.firstOffset + static_cast<std::int64_t>(in.Bits(5));
        offset = s.lastOffset;
        s.firstClock = static_cast<std::int64_t>(in.Bits(5)) % kTsClockModulus;
        s.span = static_cast<std::int64_t>(in.Bits(5) % (std::uint64_t{1} << 36));
        s.bytesPerTick = in.Rate();
        // Half the byte values give -1 in place of a tick count, and so does a used-up input,
        // whose bytes are 0.
        s.ticksToNext = in.Byte() < 128 ? -1 : static_cast<std::int64_t>(in.Bits(4));
    }
    const std::int64_t fileSize = offset + static_cast<std::int64_t>(in.Bits(5));
    const std::int64_t readEnd = in.Byte() < 128 ? -1 : static_cast<std::int64_t>(in.Bits(5));
    const TsTimeline timeline(segments, fileSize, in.Rate(), readEnd,
                              static_cast<std::int64_t>(in.Bits(3) % (5 * kTsClockHz)));
    FUZZ_CHECK(std::isfinite(timeline.Duration()) && timeline.Duration() >= 0);
    for (int i = 0; i < 8; ++i) {
        const std::int64_t clock = static_cast<std::int64_t>(in.Bits(5)) % kTsClockModulus;
        // Not bounded by fileSize, so positions past the end of the file are presented too.
        const std::int64_t at = static_cast<std::int64_t>(in.Bits(5));
        const std::int64_t presented = timeline.Present(clock, at);
        FUZZ_CHECK(presented >= 0 && presented < kTsClockModulus);
    }
}
