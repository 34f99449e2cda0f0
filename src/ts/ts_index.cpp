/*
 * Answers questions from an index of a stream's pictures: the playing time at a byte offset, the
 * keyframe to start from for a given time, the memory used, and equality with another index.
 * Pictures are stored in blocks and grouped into pieces, each with a clock start of its own.
 * Adding a piece's shift, its presented start less its own start, turns a stored clock value into
 * a presented one. Searches narrow down by piece or block before they visit single pictures. Clock
 * values wrap, so they are compared through TsClockDiff and not directly.
 */
#include "ts_index.h"

#include <algorithm>

#include "ts_packet.h"

namespace {

// The keyframe found so far with the latest presented PTS at or before a target.
struct Best {
    std::optional<TsKeyframe> keyframe;

    // With a target of 900, offers of 300, 600 and 1200 leave 600. A PTS equal to the target is
    // accepted; of two equal PTS the one offered first stays.
    void Offer(std::int64_t target, std::int64_t pts, std::int64_t dts, std::int64_t offset) {
        if (TsClockDiff(target, pts) >= 0 && (!keyframe || TsClockDiff(pts, keyframe->pts) > 0)) {
            keyframe = TsKeyframe{pts, dts, offset};
        }
    }
};

} // namespace

// The result is in seconds from the presented start of the first piece, taken from the DTS of the
// last picture at or before `offset`. Offsets before the first picture, and an index without
// pictures or pieces, give 0.
double TsIndex::PositionAt(std::int64_t offset) const {
    if (m_pictures.Empty() || m_pieces.empty() || offset < m_pictures.BlockFirst(0).offset) {
        return 0;
    }
    // The block, then the picture, whose offset is the last at or before `offset`.
    std::size_t lo = 0;
    std::size_t hi = m_pictures.Blocks();
    // Block `lo` starts at or before `offset` throughout, which the check at the top establishes
    // for block 0; block `hi`, where there is one, starts after it.
    while (hi - lo > 1) {
        const std::size_t mid = lo + (hi - lo) / 2;
        (m_pictures.BlockFirst(mid).offset <= offset ? lo : hi) = mid;
    }
    std::size_t index = lo * TsPictureStore::kBlock;
    TsPicture picture;
    m_pictures.Visit(index, (lo + 1) * TsPictureStore::kBlock,
                     [&](std::size_t i, const TsPicture& p) {
                         // Offsets rise from picture to picture, so nothing further on can match.
                         if (p.offset > offset) {
                             return false;
                         }
                         index = i;
                         picture = p;
                         return true;
                     });
    // Finds the first piece that starts after the picture; the one before it holds the picture.
    // With pieces starting at pictures 0, 500 and 900, picture 600 leads to the third and so to k
    // = 1. The first piece has to start at picture 0, or the subtraction would wrap.
    const auto piece =
        std::upper_bound(m_pieces.begin(), m_pieces.end(), index,
                         [](std::size_t i, const TsPiece& p) { return i < p.firstPicture; });
    const std::size_t k = static_cast<std::size_t>(piece - m_pieces.begin()) - 1;
    const std::int64_t shift = TsClockWrap(m_timeline.PresentedStart(k) - m_pieces[k].start);
    const std::int64_t at =
        TsClockDiff(TsClockWrap(picture.dts + shift), m_timeline.PresentedStart(0));
    // A DTS ahead of the first piece's start would give a negative time; it counts as 0.
    return static_cast<double>(std::max<std::int64_t>(0, at)) / static_cast<double>(kTsClockHz);
}

// An empty result has two meanings, which `covered` tells apart: false says that the index does
// not reach far enough to answer, true that it does and there is no keyframe at or before the
// target. `covered` may be null.
std::optional<TsSeekStart> TsIndex::KeyframeBefore(std::int64_t presentedPts,
                                                   const TsTimeline* presenting,
                                                   bool* covered) const {
    bool covers = false;
    std::optional<TsSeekStart> found;
    if (m_pictures.Empty() || m_pieces.empty()) {
        // With no pictures, only a complete index can say that there is nothing to find.
        covers = m_complete;
    } else if (presenting == nullptr) {
        found = KeyframeOnPieces(presentedPts, m_timeline, &covers);
    } else if (presenting->OfPieces() && presenting->Segments().size() == m_pieces.size()) {
        // A timeline of these pieces (or of as many of them: a snapshot of the same file before
        // it grew) places each piece whole.
        found = KeyframeOnPieces(presentedPts, *presenting, &covers);
    } else {
        // A timeline not built from these pieces may place pictures of one piece differently, so
        // each keyframe is placed by itself.
        found = KeyframeScanning(presentedPts, *presenting, &covers);
    }
    if (covered) {
        *covered = covers;
    }
    return covers ? found : std::nullopt;
}

// Needs at least one picture and one piece, and a timeline with a start for each piece;
// KeyframeBefore sees to these.
std::optional<TsSeekStart> TsIndex::KeyframeOnPieces(std::int64_t target, const TsTimeline& pieces,
                                                     bool* covered) const {
    const auto shiftOf = [&](std::size_t k) {
        return TsClockWrap(pieces.PresentedStart(k) - m_pieces[k].start);
    };
    // A picture is not presented before it is decoded, so once the last indexed DTS lies past the
    // target, pictures added later cannot give a better keyframe.
    const TsPicture last = m_pictures.Back();
    const bool after =
        TsClockDiff(TsClockWrap(last.dts + shiftOf(m_pieces.size() - 1)), target) > 0;
    *covered = after || m_complete;
    if (!*covered) {
        return std::nullopt;
    }
    // The pieces follow each other on the presented clock: the last one starting at or before
    // the target holds it.
    std::size_t lo = 0;
    std::size_t hi = m_pieces.size();
    // `lo` stays 0 when the target lies before all the pieces; the search below then covers the
    // first piece alone.
    while (hi - lo > 1) {
        const std::size_t mid = lo + (hi - lo) / 2;
        (TsClockDiff(target, pieces.PresentedStart(mid)) >= 0 ? lo : hi) = mid;
    }
    constexpr std::size_t kBlock = TsPictureStore::kBlock;
    // Counts down from `lo` to 0, since a piece may have no keyframe at or before the target and
    // an earlier one must then supply it.
    for (std::size_t k = lo + 1; k-- > 0;) {
        const TsPiece& piece = m_pieces[k];
        const std::int64_t shift = shiftOf(k);
        const std::size_t first = piece.firstPicture;
        const std::size_t end = first + piece.pictures;
        // Within a piece the DTS rise: the last block starting at or before the target is where
        // the keyframe is, or before it.
        std::size_t b = first / kBlock;
        // The piece's first block is the fallback and is not tested: it may begin with pictures of
        // the previous piece, for which this shift would be wrong.
        for (std::size_t step = (end - 1) / kBlock; step > b; --step) {
            if (TsClockDiff(target, TsClockWrap(m_pictures.BlockFirst(step).dts + shift)) >= 0) {
                b = step;
                break;
            }
        }
        for (std::size_t block = b + 1; block-- > first / kBlock;) {
            Best best;
            // Cut to the piece's own pictures because neighbours need another shift. If kBlock
            // were 100, pictures 250 to 549 would be read as 250-299, then whole blocks, then
            // 500-549.
            m_pictures.Visit(std::max(first, block * kBlock), std::min(end, (block + 1) * kBlock),
                             [&](std::size_t, const TsPicture& p) {
                                 if (p.keyframe) {
                                     best.Offer(target, TsClockWrap(p.pts + shift),
                                                TsClockWrap(p.dts + shift), p.offset);
                                 }
                                 return true;
                             });
            if (best.keyframe) {
                // `after` tells whether a picture past the target is indexed; it can be false here
                // when the index is merely complete.
                return TsSeekStart{*best.keyframe, after};
            }
        }
    }
    return std::nullopt;
}

// Visits each picture, as a foreign timeline gives no order to search by; the cost grows with the
// size of the index.
std::optional<TsSeekStart>
TsIndex::KeyframeScanning(std::int64_t target, const TsTimeline& presenting, bool* covered) const {
    Best best;
    const TsPicture last = m_pictures.Back();
    bool after = TsClockDiff(presenting.Present(last.dts, last.offset, m_mainPid), target) > 0;
    m_pictures.Visit(0, m_pictures.Size(), [&](std::size_t, const TsPicture& p) {
        if (p.keyframe) {
            const std::int64_t shift = presenting.ShiftFor(p.dts, p.offset, m_mainPid);
            const std::int64_t dts = TsClockWrap(p.dts + shift);
            // A keyframe past the target shows coverage as well, even if this timeline places the
            // last picture earlier.
            after = after || TsClockDiff(dts, target) > 0;
            best.Offer(target, TsClockWrap(p.pts + shift), dts, p.offset);
        }
        return true;
    });
    *covered = after || m_complete;
    // A keyframe found without coverage is dropped, because one nearer to the target may still be
    // indexed.
    if (!*covered || !best.keyframe) {
        return std::nullopt;
    }
    return TsSeekStart{*best.keyframe, after};
}

// The store's figure is taken to include the object itself, which sizeof(*this) already counts,
// hence the subtraction. Lists count by capacity, which is what they have allocated.
std::size_t TsIndex::MemoryBytes() const {
    std::size_t bytes = sizeof(*this) + m_pictures.MemoryBytes() - sizeof(m_pictures) +
                        m_reception.breaks.capacity() * sizeof(TsContinuityBreak) +
                        m_reception.gaps.capacity() * sizeof(TsClockGap) +
                        m_reception.skipped.capacity() * sizeof(TsSkippedBytes);
    for (const TsPiece& p : m_pieces) {
        bytes += sizeof(TsPiece) + p.entries.capacity() * sizeof(p.entries[0]);
    }
    // The timeline holds a segment, a start and a shift per piece.
    for (const TsSegment& s : m_timeline.Segments()) {
        bytes += sizeof(TsSegment) + 2 * sizeof(std::int64_t) +
                 s.entries.capacity() * sizeof(s.entries[0]);
    }
    return bytes;
}

// Compares cheap values first, then the lists, then the pictures. The lambdas name each field they
// compare, so a field added to one of these types is ignored until it is added here.
bool TsIndex::SameAs(const TsIndex& o) const {
    const auto samePieces = [](const TsPiece& a, const TsPiece& b) {
        return a.firstPicture == b.firstPicture && a.pictures == b.pictures &&
               a.firstOffset == b.firstOffset && a.lastOffset == b.lastOffset &&
               a.firstKey == b.firstKey && a.lastKey == b.lastKey && a.start == b.start &&
               a.span == b.span && a.entries == b.entries;
    };
    const auto sameBreaks = [](const TsContinuityBreak& a, const TsContinuityBreak& b) {
        return a.offset == b.offset && a.pid == b.pid && a.damaged == b.damaged;
    };
    const auto sameGaps = [](const TsClockGap& a, const TsClockGap& b) {
        return a.offset == b.offset && a.ticks == b.ticks;
    };
    const auto sameSkips = [](const TsSkippedBytes& a, const TsSkippedBytes& b) {
        return a.offset == b.offset && a.length == b.length;
    };
    const TsReception& r = m_reception;
    const TsReception& q = o.m_reception;
    // std::equal with both ends given also fails on lists of different length. The picture counts
    // are compared last, so that the loop below can rely on both stores having the same number of
    // blocks.
    if (m_mainPid != o.m_mainPid || m_frame != o.m_frame || m_length != o.m_length ||
        m_indexed != o.m_indexed || m_complete != o.m_complete || m_usable != o.m_usable ||
        r.breakCount != q.breakCount || r.gapCount != q.gapCount ||
        r.skippedBytes != q.skippedBytes ||
        !std::equal(m_pieces.begin(), m_pieces.end(), o.m_pieces.begin(), o.m_pieces.end(),
                    samePieces) ||
        !std::equal(r.breaks.begin(), r.breaks.end(), q.breaks.begin(), q.breaks.end(),
                    sameBreaks) ||
        !std::equal(r.gaps.begin(), r.gaps.end(), q.gaps.begin(), q.gaps.end(), sameGaps) ||
        !std::equal(r.skipped.begin(), r.skipped.end(), q.skipped.begin(), q.skipped.end(),
                    sameSkips) ||
        m_pictures.Size() != o.m_pictures.Size()) {
        return false;
    }
    // Copies one block out of a store, so that the comparison holds two blocks at a time and not
    // two whole picture lists.
    const auto block = [](const TsPictureStore& store, std::size_t b) {
        std::vector<TsPicture> out;
        store.Visit(b * TsPictureStore::kBlock, (b + 1) * TsPictureStore::kBlock,
                    [&out](std::size_t, const TsPicture& p) {
                        out.push_back(p);
                        return true;
                    });
        return out;
    };
    const auto samePicture = [](const TsPicture& a, const TsPicture& b) {
        return a.offset == b.offset && a.pts == b.pts && a.dts == b.dts && a.keyframe == b.keyframe;
    };
    for (std::size_t b = 0; b < m_pictures.Blocks(); ++b) {
        const std::vector<TsPicture> mine = block(m_pictures, b);
        const std::vector<TsPicture> theirs = block(o.m_pictures, b);
        if (!std::equal(mine.begin(), mine.end(), theirs.begin(), theirs.end(), samePicture)) {
            return false;
        }
    }
    return true;
}
