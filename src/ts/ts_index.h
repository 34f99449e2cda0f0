#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "ts_keyframes.h"
#include "ts_picture_store.h"
#include "ts_timeline.h"

/// A run of pictures whose decoding times step by about a frame: between two pieces the clock
/// jumps (forward or back, by any amount) or the recording was joined.
struct TsPiece {
    std::size_t firstPicture = 0; ///< index in TsIndex::Pictures()
    std::size_t pictures = 0;
    /// Offsets of its first and last picture.
    std::int64_t firstOffset = 0;
    std::int64_t lastOffset = 0;
    /// DTS (else PTS) of its first and last picture, 33 bits.
    std::int64_t firstKey = 0;
    std::int64_t lastKey = 0;
    /// The PTS its first shown picture is shown at (33 bits), and the ticks from there to the end
    /// of its last shown picture (that picture's PTS and one frame): what it adds to the length.
    std::int64_t start = 0;
    std::int64_t span = 0;
    /// Per stream (a PID, plus kTsPcrTrack for its PCRs), where its values move into this piece,
    /// where the index saw them jump elsewhere than at firstOffset.
    std::vector<std::pair<std::uint16_t, std::int64_t>> entries;
};

/// A packet of the service's PIDs that came out of turn (its continuity counter skipped) or
/// flagged as damaged by the receiver.
struct TsContinuityBreak {
    std::int64_t offset = 0;
    std::uint16_t pid = 0;
    bool damaged = false; ///< transport_error_indicator set
};

/// Two successive PCRs of the service that step back or by more than TsIndex::kClockGapTicks.
struct TsClockGap {
    std::int64_t offset = 0; ///< of the later PCR's packet
    std::int64_t ticks = 0;  ///< its step from the one before
};

/// Bytes that belong to no packet (zeros, garbage, a packet cut short by a join).
struct TsSkippedBytes {
    std::int64_t offset = 0;
    std::int64_t length = 0;
};

/// What the pass saw of the reception: the lists keep at most TsIndex::kMaxEvents entries each,
/// the counts go on.
struct TsReception {
    std::vector<TsContinuityBreak> breaks;
    std::uint64_t breakCount = 0;
    std::vector<TsClockGap> gaps;
    std::uint64_t gapCount = 0;
    std::vector<TsSkippedBytes> skipped;
    std::int64_t skippedBytes = 0;
};

/// What one pass over the whole recording found about the played service's main stream (its
/// video, else its first audio): every picture, the pieces they form, and the reception.
///
/// Immutable: TsIndexer hands out snapshots while it runs, and any thread may read one.
class TsIndex {
  public:
    /// The reception's lists keep at most this many entries.
    static constexpr std::size_t kMaxEvents = std::size_t{1} << 14;
    /// A PCR step beyond this (or back) is a gap of the clock.
    static constexpr std::int64_t kClockGapTicks = 90000 / 2;

    const TsPictureStore& Pictures() const { return m_pictures; }
    const std::vector<TsPiece>& Pieces() const { return m_pieces; }
    /// The PID and stream type of the main stream; kTsNullPid where the service has none.
    std::uint16_t MainPid() const { return m_mainPid; }
    std::uint8_t MainType() const { return m_mainType; }
    /// Ticks of a picture, as the steps between pictures tell; 0 before any.
    std::int64_t FrameTicks() const { return m_frame; }
    /// The length: the sum of the pieces' spans, in ticks and in seconds.
    std::int64_t LengthTicks() const { return m_length; }
    double Length() const { return static_cast<double>(m_length) / 90000.0; }
    /// Bytes of the file the index was built from (from offset 0 on).
    std::int64_t IndexedBytes() const { return m_indexed; }
    /// Whether the pass had reached the end of the file (as it was when last looked at).
    bool Complete() const { return m_complete; }
    /// Whether the pieces and timeline can stand in for the analysis': there are pictures, and
    /// they did not run past what the index keeps (a clock of noise, an endless file).
    bool Usable() const { return m_usable; }

    /// Continuity breaks and damage on the service's PIDs, gaps of its clock, skipped bytes.
    const TsReception& Reception() const { return m_reception; }

    /// The pieces laid end to end (TsTimeline::FromPieces): presented positions run on across
    /// every jump, and its Duration() is Length().
    const TsTimeline& Timeline() const { return m_timeline; }
    /// Seconds on Timeline() at the last picture starting at or before `offset`; 0 before any.
    double PositionAt(std::int64_t offset) const;

    /// The keyframe with the latest presented PTS at or before `presentedPts`, its times as
    /// `presenting` presents them (null: as Timeline() does; a timeline of these pieces is gone
    /// through piece by piece, any other picture by picture). None where there is
    /// no keyframe at or before it, and where the index does not cover the time: it is not
    /// complete and holds no picture decoded after it. `covered`, where given, says which (a
    /// time the index covers has its answer here, found or not).
    std::optional<TsSeekStart> KeyframeBefore(std::int64_t presentedPts,
                                              const TsTimeline* presenting = nullptr,
                                              bool* covered = nullptr) const;

    /// Bytes held.
    std::size_t MemoryBytes() const;
    /// Whether `other` holds the same pictures, pieces, reception and length (the same bytes
    /// indexed give the same index, however they were taken).
    bool SameAs(const TsIndex& other) const;

  private:
    friend class TsIndexer;
    std::optional<TsSeekStart> KeyframeOnPieces(std::int64_t presentedPts, const TsTimeline& pieces,
                                                bool* covered) const;
    std::optional<TsSeekStart> KeyframeScanning(std::int64_t presentedPts,
                                                const TsTimeline& presenting, bool* covered) const;

    TsPictureStore m_pictures;
    std::vector<TsPiece> m_pieces;
    std::uint16_t m_mainPid = 0x1FFF;
    std::uint8_t m_mainType = 0;
    std::int64_t m_frame = 0;
    std::int64_t m_length = 0;
    std::int64_t m_indexed = 0;
    bool m_complete = false;
    bool m_usable = false;
    TsReception m_reception;
    TsTimeline m_timeline;
};
