#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

/// Added to a PID, names its PCRs (as against its PES timestamps) in TsSegment::entries and
/// TsTimeline::ShiftFor().
inline constexpr std::uint16_t kTsPcrTrack = 0x8000;
/// No stream named: the segment is told by the offset alone.
inline constexpr std::uint16_t kTsAnyTrack = 0xFFFF;

/// A stretch of the recording over which the played service's clock runs without a jump.
struct TsSegment {
    /// File offsets of the packets holding the first and the last clock sample of the stretch.
    std::int64_t firstOffset = 0;
    std::int64_t lastOffset = 0;
    /// The clock (90 kHz, modulo 2^33) at the first sample.
    std::int64_t firstClock = 0;
    /// Ticks from the first to the last sample, wraps unwrapped.
    std::int64_t span = 0;
    /// Bytes per tick over the stretch; 0 when too short to tell.
    double bytesPerTick = 0;
    /// Playback ticks from the last sample to the next segment's first, where the frames on both
    /// sides tell (the end of the last frame before the jump meets the start of the first after
    /// it); -1 to take them from the bytes in between.
    std::int64_t ticksToNext = -1;
    /// In a timeline of pieces (TsTimeline::FromPieces): per stream (a PID, or a PID plus
    /// kTsPcrTrack for its PCRs), the file offset from which its values belong to this segment,
    /// where that is not firstOffset (its packets around a jump lead or trail the main stream's).
    std::vector<std::pair<std::uint16_t, std::int64_t>> entries{};
};

/// The playback timeline of a recording: its segments laid end to end, so that playback time runs
/// on continuously across clock jumps and wraps, and the mapping from the clock values in the file
/// to the values presented to the demuxer.
///
/// Time 0 is the start of the file (extrapolated from the first sample at the stretch's byte
/// rate); the end is the end of the file, likewise. Immutable once built, so that it can be read
/// from any thread.
class TsTimeline {
  public:
    /// No timing known: Duration() is 0 and Present() returns its input.
    TsTimeline() = default;
    /// `segments` in file order, none empty of samples; `fallbackBytesPerTick` stands in for a
    /// segment too short to have a rate of its own. The file was read up to `readEnd` (-1: to
    /// its end): bytes past it that could not be read count at the rate.
    /// `leadTicks` is how far the streams' timestamps typically run ahead of the clock.
    TsTimeline(std::vector<TsSegment> segments, std::int64_t fileSize, double fallbackBytesPerTick,
               std::int64_t readEnd = -1, std::int64_t leadTicks = 0);
    /// The pieces of a recording found from its pictures (see TsIndex), laid end to end: each
    /// segment's firstClock is the PTS its first picture is shown at and its span reaches the end
    /// of its last, firstOffset and lastOffset are its first and last picture's, and ticksToNext
    /// is ignored (the next piece starts where it ends). Time 0 is the first picture's start and
    /// Duration() the sum of the spans: nothing is taken from the bytes. A value belongs to the
    /// segment its stream's packet lies in (see TsSegment::entries), whatever its clock says.
    /// Time 0 is presented as `origin` (as another timeline presented the first picture, so that
    /// one can take the other's place), or where it is -1 or would let the presented clock wrap,
    /// as the analyzer's timelines choose.
    static TsTimeline FromPieces(std::vector<TsSegment> pieces, std::int64_t origin = -1);

    bool Empty() const { return m_segments.empty(); }
    const std::vector<TsSegment>& Segments() const { return m_segments; }
    /// Length in seconds: the sum of the segments and of the bytes around and between them.
    double Duration() const;
    /// True when every clock value is presented unchanged.
    bool Identity() const { return m_identity; }

    /// The value to present for `clock` (a PCR base, PTS or DTS) read in the packet at `offset`.
    /// A value belongs to the segment whose samples surround its bytes; between two segments
    /// (where the jump lies) to the one whose clock, with the typical lead, lies nearest; and a
    /// value seconds off its segment's clock to a neighbour whose clock lies nearer (a stream
    /// muxed ahead across a jump).
    /// `track` names the stream the value comes from (a PID, plus kTsPcrTrack for a PCR), which
    /// a timeline of pieces goes by.
    std::int64_t Present(std::int64_t clock, std::int64_t offset,
                         std::uint16_t track = kTsAnyTrack) const;
    /// What Present() adds (modulo 2^33) to `clock`; the same shift applied to the other
    /// timestamps of a PES header keeps them together.
    std::int64_t ShiftFor(std::int64_t clock, std::int64_t offset,
                          std::uint16_t track = kTsAnyTrack) const;
    /// Whether this is a timeline of pieces (FromPieces).
    bool OfPieces() const { return m_pieces; }
    /// The presented clock at the start of segment `k`.
    std::int64_t PresentedStart(std::size_t k) const;
    /// Where in the file the presented clock reads `presented`: the inverse of Present() at the
    /// segments' byte rates, within [0, fileSize] (the size now: a recording may have grown).
    /// -1 when no timing is known.
    std::int64_t OffsetOf(std::int64_t presented, std::int64_t fileSize) const;
    /// How far (ticks) the streams' timestamps typically run ahead of the clock in the bytes.
    std::int64_t LeadTicks() const { return m_leadTicks; }

  private:
    double Rate(std::size_t k) const;
    // The clock segment `k` would show at `offset`, extrapolated from its nearer end.
    std::int64_t ExpectedClock(std::size_t k, std::int64_t offset) const;
    std::size_t SegmentAt(std::int64_t offset) const;
    // The segment that a value of `track` read at `offset` belongs to, in a timeline of pieces.
    std::size_t PieceAt(std::int64_t offset, std::uint16_t track) const;
    // Sets the shifts from m_starts and m_duration, time 0 presented as `origin` where it fits.
    void Place(std::int64_t origin);

    std::vector<TsSegment> m_segments;
    std::vector<std::int64_t> m_starts;
    std::vector<std::int64_t> m_shifts;
    double m_fallbackBytesPerTick = 0;
    std::int64_t m_leadTicks = 0;
    std::int64_t m_duration = 0;
    bool m_identity = true;
    bool m_pieces = false;
    std::int64_t m_origin = 0;
};
