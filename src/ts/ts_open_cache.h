#pragma once

#include <cstdint>
#include <limits>
#include <mutex>
#include <vector>

#include "ts_byte_reader.h"

/// The bytes the open read, kept for the demuxer's own open, which reads the same head (and often
/// the same tail) again right after: on a share each of those reads is a round trip, and on any
/// disk a read the recording costs twice.
///
/// Until Drop(), what a read takes from the file is kept, up to kMaxBytes in all; consecutive reads
/// make one extent. Reads are answered from the kept extents where they cover them, and only what
/// lies between is read: the demuxer's probe and its reads from the start again after it cost
/// nothing more. Drop() lets go of what was kept (once the demuxer has started; the index reads
/// everything anyway), and from then on every read is passed on.
///
/// Only the recording's own packets are kept once sealed: bytes a file was allocated with
/// ahead of its writer (zeros past the recording, see TsAnalysis::end) and the packet they cut
/// short are filled in later. Written bytes are taken not to change: a recording grows at its
/// end, and one rewritten in place is not played on (see TsByteReader::Changed).
///
/// Any thread: reads are serialized only while extents are looked up or kept.
class TsOpenCache final : public TsByteReader {
  public:
    /// More than an open reads of a recording's head and tail (a second or two of a 20 Mbit/s
    /// service, some probes), less than its bound for damaged ones, which are not worth keeping.
    static constexpr std::size_t kMaxBytes = std::size_t{12} << 20;

    explicit TsOpenCache(TsByteReader& file) : m_file(file) {}

    std::int64_t Size() const override { return m_file.Size(); }
    std::int64_t ReadAt(std::int64_t offset, std::uint8_t* buf, std::size_t n) override;
    TsFileChange Changed() const override { return m_file.Changed(); }
    TsWriting Writing() const override { return m_file.Writing(); }

    /// Keeps only what lies within [from, to), from now on too: the recording once the open has
    /// found where it lies in the file.
    void Seal(std::int64_t from, std::int64_t to);
    /// Lets go of everything kept; every read goes to the file again.
    void Drop();
    /// The bytes kept now.
    std::size_t Kept() const;

  private:
    struct Extent {
        std::int64_t offset = 0;
        std::vector<std::uint8_t> bytes;
        std::int64_t End() const { return offset + static_cast<std::int64_t>(bytes.size()); }
    };

    /// From `offset` on, within `n` bytes: how many are kept in a row (copied into `buf`), or
    /// else how many lie before what is kept.
    struct Piece {
        bool kept = false;
        std::size_t size = 0;
    };
    Piece Take(std::int64_t offset, std::uint8_t* buf, std::size_t n) const;
    std::int64_t Record(std::int64_t offset, std::uint8_t* buf, std::size_t n);

    TsByteReader& m_file;
    mutable std::mutex m_mutex;
    std::vector<Extent> m_extents;
    std::size_t m_kept = 0;
    bool m_recording = true;
    std::int64_t m_from = 0;
    std::int64_t m_to = std::numeric_limits<std::int64_t>::max();
};
