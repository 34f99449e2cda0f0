#include "ts_packet_walker.h"

TsPacketWalker::TsPacketWalker(const std::uint8_t* data, std::size_t size, std::int64_t file_offset,
                               bool at_eof, int phase_hint)
    : TsPacketWalker(data, size, file_offset, at_eof, phase_hint, 0) {}

TsPacketWalker::TsPacketWalker(const std::uint8_t* data, std::size_t size, std::int64_t file_offset,
                               bool at_eof, int phase_hint, std::size_t start)
    : data_(data), size_(data ? size : 0), file_offset_(file_offset), at_eof_(at_eof), next_(start),
      start_(start) {
    if (phase_hint >= 0) {
        const std::int64_t packet = static_cast<std::int64_t>(kTsPacketSize);
        const std::int64_t at = file_offset_ + static_cast<std::int64_t>(start);
        next_ = start + static_cast<std::size_t>((((phase_hint - at) % packet) + packet) % packet);
        hinted_ = true;
    }
}

bool TsPacketWalker::Next() {
    if (locked_) {
        // The packet after the next one must start with a sync byte too: a 0x47 in garbage right
        // after a packet would otherwise be taken for the next one and rewritten over real bytes.
        next_ = index_ + kTsPacketSize;
        if (!SyncAt(next_) || !SyncOrEof(next_ + kTsPacketSize)) {
            locked_ = false;
        }
    } else if (hinted_) {
        hinted_ = false;
        if (SyncAt(next_) && SyncOrEof(next_ + kTsPacketSize)) {
            locked_ = true;
        } else {
            next_ = start_; // the grid has moved here: look from the start
        }
    }
    if (!locked_ && !Search()) {
        next_ = size_;
        return false;
    }
    // A packet that runs past the buffer is complete in the file unless the file ends here.
    if (next_ + kTsPacketSize > size_ && !at_eof_) {
        locked_ = false;
        next_ = size_;
        return false;
    }
    index_ = next_;
    locked_ = true;
    found_ = true;
    return true;
}

bool TsPacketWalker::Search() {
    for (std::size_t i = next_; i < size_; ++i) {
        if (SyncAt(i) && SyncAt(i + kTsPacketSize) && SyncOrEof(i + 2 * kTsPacketSize)) {
            next_ = i;
            return true;
        }
    }
    return false;
}

TsPacket TsPacketWalker::Packet() const {
    return TsPacket(data_ + index_, size_ - index_);
}
