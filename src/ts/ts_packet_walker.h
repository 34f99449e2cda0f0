#pragma once

#include <cstddef>
#include <cstdint>

#include "ts_packet.h"

/// Finds the packets in a buffer of bytes taken from a file, keeping lock on the 188-byte grid and
/// finding it again where the file loses it (a start mid-packet, a splice, garbage).
///
/// Out of lock, a packet start needs three sync bytes 188 apart (the third may lie past the end of
/// the file), so that a 0x47 inside a payload is not taken for one; in lock, or at a hinted grid
/// position, two (the second may lie past the end of the file). Bytes that belong to no packet
/// are skipped. A caller that needs every packet of a range walks a buffer reaching 376 bytes
/// past it.
class TsPacketWalker {
  public:
    /// `data` holds the file's bytes from `fileOffset` on; `atEof` says the file ends where the
    /// buffer does (so a last packet may be cut short). `phaseHint`, if not negative, is a file
    /// offset modulo 188 where packets are expected to start.
    TsPacketWalker(const std::uint8_t* data, std::size_t size, std::int64_t fileOffset, bool atEof,
                   int phaseHint = -1);
    /// As above, starting the walk at index `start` of the buffer.
    TsPacketWalker(const std::uint8_t* data, std::size_t size, std::int64_t fileOffset, bool atEof,
                   int phaseHint, std::size_t start);

    /// Moves to the next packet; false when there is none left in the buffer.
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
    // A sync byte at `i`, or `i` past the end of the file.
    bool SyncOrEof(std::size_t i) const { return SyncAt(i) || (i >= m_size && m_atEof); }
    bool Search();

    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    std::int64_t m_fileOffset = 0;
    bool m_atEof = false;
    std::size_t m_next = 0;
    std::size_t m_index = 0;
    std::size_t m_start = 0;
    bool m_locked = false;
    bool m_hinted = false;
    bool m_found = false;
};
