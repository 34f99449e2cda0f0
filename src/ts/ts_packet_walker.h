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
    /// `data` holds the file's bytes from `file_offset` on; `at_eof` says the file ends where the
    /// buffer does (so a last packet may be cut short). `phase_hint`, if not negative, is a file
    /// offset modulo 188 where packets are expected to start.
    TsPacketWalker(const std::uint8_t* data, std::size_t size, std::int64_t file_offset,
                   bool at_eof, int phase_hint = -1);
    /// As above, starting the walk at index `start` of the buffer.
    TsPacketWalker(const std::uint8_t* data, std::size_t size, std::int64_t file_offset,
                   bool at_eof, int phase_hint, std::size_t start);

    /// Moves to the next packet; false when there is none left in the buffer.
    bool Next();
    /// Index in the buffer of the current packet's first byte.
    std::size_t Index() const { return index_; }
    /// File offset of the current packet's first byte.
    std::int64_t Offset() const { return file_offset_ + static_cast<std::int64_t>(index_); }
    /// The current packet; it is shorter than 188 bytes only at the end of the file.
    TsPacket Packet() const;
    /// Pointer to the current packet's bytes.
    const std::uint8_t* Data() const { return data_ + index_; }
    /// Where a walk over more of the same bytes should resume: after the last packet returned, or
    /// where this walk started when it found none.
    std::size_t ResumeIndex() const { return found_ ? index_ + kTsPacketSize : start_; }

  private:
    bool SyncAt(std::size_t i) const { return i < size_ && data_[i] == kTsSyncByte; }
    // A sync byte at `i`, or `i` past the end of the file.
    bool SyncOrEof(std::size_t i) const { return SyncAt(i) || (i >= size_ && at_eof_); }
    bool Search();

    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::int64_t file_offset_ = 0;
    bool at_eof_ = false;
    std::size_t next_ = 0;
    std::size_t index_ = 0;
    std::size_t start_ = 0;
    bool locked_ = false;
    bool hinted_ = false;
    bool found_ = false;
};
