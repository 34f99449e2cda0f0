#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "ts_analyzer.h"
#include "ts_index.h"
#include "ts_packet_observer.h"

/// Builds a TsIndex from a recording's bytes, taken in file order from offset 0 in chunks of any
/// size: the same bytes give the same index however they are cut.
///
/// It follows the service TsAnalyzer chose (its PIDs, their change where the analysis found one,
/// the packets' phase): packets are taken on their grid and the grid is found again with
/// TsPacketWalker where it is lost, the bytes in between counted as skipped. Of the main stream
/// (the service's first video, else its first audio; the audio too where the video shows no
/// picture before kFallbackPictures audio PES) every PES start with a PTS is a picture; a piece
/// ends where the DTS (PTS where there is none) of the next picture steps back or by more than a
/// frame and a half, or by more than four frames where packets of the stream were lost in
/// between. A frame is the commonest step of the first pictures. The other streams' timestamps
/// and the PCRs are followed to tell where each of them moves on to the next piece.
class TsIndexer {
  public:
    /// Pictures kept at most (a day and more at 60 a second), and pieces: past either, the index
    /// is no longer Usable().
    static constexpr std::size_t kMaxPictures = std::size_t{1} << 23;
    static constexpr std::size_t kMaxPieces = std::size_t{1} << 16;
    /// Pictures whose steps tell the frame.
    static constexpr std::size_t kFramePictures = 32;
    /// PES of the first audio stream, while the video has shown no picture, after which the audio
    /// is the main stream (a PMT may name a video stream that never comes).
    static constexpr std::size_t kFallbackPictures = 256;

    /// `observer`, if given, sees the packets of the PIDs it wants (see TsPacketObserver); it must
    /// outlive the indexer.
    explicit TsIndexer(const TsAnalysis& analysis, TsPacketObserver* observer = nullptr);

    /// Takes the file's next `size` bytes.
    void Feed(const std::uint8_t* data, std::size_t size);
    /// Room for the file's next `size` bytes, to read into without a copy; Commit() says how many
    /// came (at most `size`) and takes them.
    std::uint8_t* Reserve(std::size_t size);
    void Commit(std::size_t size);
    /// Gives back the room Reserve() made beyond the bytes still held, for a pause in the reads.
    void Trim() { m_buf.shrink_to_fit(); }
    /// Bytes taken so far: the offset of the next byte expected.
    std::int64_t Fed() const { return m_bufStart + static_cast<std::int64_t>(m_buf.size()); }

    /// The index of the bytes taken so far. `atEnd`: the file ends there for now (its last
    /// packets are read as the end of the file; the indexer itself goes on as before, should the
    /// file grow), and the index counts as Complete().
    std::shared_ptr<const TsIndex> Snapshot(bool atEnd) const;

  private:
    // What the indexer follows of a PID of the service.
    struct Track {
        bool seen = false;
        std::int64_t last = 0;
        std::int64_t step = 0; // the last step that was no jump
    };
    struct Stream {
        std::uint16_t pid = 0;
        bool main = false;
        bool timestamps = false; // its PES timestamps are followed (audio, video, subtitles)
        std::int8_t continuity = -1;
        // What its last packet's payload looks like, to tell a packet sent twice from one that
        // only has the same counter (as the first one after a join may).
        std::uint64_t payloadHead = 0;
        std::uint64_t payloadTail = 0;
        std::uint8_t payloadSize = 0;
        Track pes;
        Track pcr;
    };
    // A step of a stream's values that is no step of its own clock.
    struct TrackJump {
        std::uint16_t track = 0;
        std::int64_t offset = 0;
        std::int64_t ticks = 0; // beyond the stream's usual step
    };
    // A piece as it is being built: its pictures' times relative to its first DTS, unwrapped.
    struct OpenPiece {
        std::int64_t key = 0;
        std::int64_t minPts = 0;
        std::int64_t maxPts = 0;
    };

    void Process(bool atEnd);
    void Compact();
    void Packet(std::int64_t offset, const std::uint8_t* data, std::size_t size);
    // False for a packet sent twice.
    bool Continuity(Stream& s, std::int64_t offset, const std::uint8_t* data, std::size_t size);
    void Follow(Track& track, std::uint16_t key, std::int64_t offset, std::int64_t value);
    void MainPacket(std::int64_t offset, const TsPacket& packet, const std::uint8_t* data);
    void Decide(bool keyframe);
    // `lost`: packets of the main stream were lost since the picture before.
    void AddPicture(const TsPicture& picture, bool lost);
    void EstimateFrame();
    void Skip(std::int64_t offset, std::int64_t length);
    // The last steps of a snapshot: what waits for more bytes is settled (`atEnd`: as at the end
    // of the file).
    void Settle(bool atEnd);
    void FallBack();
    std::shared_ptr<TsIndex> Build(bool complete) const;
    std::vector<std::pair<std::uint16_t, std::int64_t>> Entries(std::size_t k) const;

    // The service.
    int m_phase = -1;
    std::uint16_t m_mainPid = kTsNullPid;
    std::uint8_t m_mainType = 0;
    bool m_mainIsVideo = false;
    TsPidChange m_change;
    std::array<std::uint16_t, 8192> m_pidMap{};
    // Per PID (as presented): 1 + its index in m_streams, 0 for none of the service's.
    std::array<std::uint8_t, 8192> m_role{};
    std::vector<Stream> m_streams;
    std::uint16_t m_pcrPid = kTsNullPid;
    // The first audio, and its PES while the video has shown no picture.
    std::uint16_t m_fallbackPid = kTsNullPid;
    std::uint8_t m_fallbackType = 0;
    std::vector<TsPicture> m_fallback;
    TsPacketObserver* m_observer = nullptr;
    std::array<bool, 8192> m_observed{};

    // The bytes not yet taken apart, from file offset m_bufStart on; m_pos is where the next
    // packet starts (m_locked) or where the grid is looked for.
    std::vector<std::uint8_t> m_buf;
    std::int64_t m_bufStart = 0;
    std::size_t m_pos = 0;
    bool m_locked = false;
    std::size_t m_reserved = 0;

    // The picture whose header is being gathered.
    bool m_gathering = false;
    TsPicture m_current;
    bool m_currentLost = false;
    std::vector<std::uint8_t> m_head;
    // Packets of the main stream were lost since the last picture started.
    bool m_lost = false;
    // Pictures waiting for the frame to be known.
    struct Waiting {
        TsPicture picture;
        bool lost = false;
    };
    std::vector<Waiting> m_early;
    std::int64_t m_frame = 0;

    TsPictureStore m_pictures;
    std::vector<TsPiece> m_pieces;
    OpenPiece m_open;
    TsPicture m_last;
    bool m_overflow = false;

    std::vector<TrackJump> m_jumps;
    TsReception m_reception;
};
