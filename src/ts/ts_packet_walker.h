#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "ts_packet.h"

/// Finds the packets in a buffer of bytes taken from a file: on the 188-byte grid, and again where
/// the file loses it (a start mid-packet, a splice, garbage).
///
/// Whether a packet starts at an offset depends only on the bytes around it, never on where a
/// walk started, so every read of the same range finds the same packets. A packet start is a sync
/// byte in a run of at least three sync bytes 188 apart (two on a hinted grid position), where the
/// end of the file counts as one more. Of two such starts less than a packet apart, the one in the
/// longer run (counting up to kRunReach packets either side) is taken, on a tie the earlier.
/// Bytes that belong to no packet are skipped.
///
/// So a packet's start is decided by the bytes from kContext before it to kContext after it: a
/// caller that needs every packet of a range exactly as a walk over the whole file finds them
/// walks a buffer reaching that far beyond both ends of the range.
class TsPacketWalker {
  public:
    /// Packets either side of a start that its run is counted over.
    static constexpr int kRunReach = 4;
    /// The bytes either side of a start that decide it.
    static constexpr std::size_t kContext = (kRunReach + 2) * kTsPacketSize;

    /// `data` holds the file's bytes from `fileOffset` on; `atEof` says the file ends where the
    /// buffer does (so a last packet may be cut short). `phaseHint`, if not negative, is a file
    /// offset modulo 188 where packets are expected to start.
    TsPacketWalker(const std::uint8_t* data, std::size_t size, std::int64_t fileOffset, bool atEof,
                   int phaseHint = -1);
    /// As above, starting the walk at index `start` of the buffer.
    TsPacketWalker(const std::uint8_t* data, std::size_t size, std::int64_t fileOffset, bool atEof,
                   int phaseHint, std::size_t start);

    /// Moves to the next packet; false when there is none left in the buffer. A packet that runs
    /// past the buffer is returned only where the file ends there (cut short).
    bool Next();
    /// Index in the buffer of the current packet's first byte.
    std::size_t Index() const { return m_index; }
    /// File offset of the current packet's first byte.
    std::int64_t Offset() const { return m_fileOffset + static_cast<std::int64_t>(m_index); }
    /// The current packet; it is shorter than 188 bytes only at the end of the file.
    TsPacket Packet() const;
    /// Pointer to the current packet's bytes.
    const std::uint8_t* Data() const { return m_data + m_index; }
    /// Where a walk over more of the same bytes should resume: after the last packet returned, or
    /// where this walk started when it found none.
    std::size_t ResumeIndex() const { return m_found ? m_index + kTsPacketSize : m_start; }

  private:
    bool SyncAt(std::size_t i) const { return i < m_size && m_data[i] == kTsSyncByte; }
    // Sync bytes 188 apart in a row through `i` (a sync byte itself); 0 where `i` starts no
    // packet.
    int Run(std::size_t i) const;
    bool Taken(std::size_t i);
    // True when a start at `j` overlapping one at `i` of run `run` wins over it.
    bool Beats(std::size_t j, std::size_t i, int run) const;

    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    std::int64_t m_fileOffset = 0;
    bool m_atEof = false;
    int m_phase = -1; // buffer index modulo 188 of the hinted grid; -1 for none
    std::size_t m_next = 0;
    std::size_t m_index = 0;
    std::size_t m_start = 0;
    bool m_found = false;
    // The sync bytes inside the last packet looked at (from m_syncsFrom on), where they were few
    // enough to keep: the next packet's start need not look through them again.
    std::array<std::size_t, 16> m_syncs{};
    std::size_t m_syncCount = 0;
    std::size_t m_syncsFrom = 0;
    bool m_syncsValid = false;
};
