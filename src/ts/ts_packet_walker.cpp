#include "ts_packet_walker.h"

TsPacketWalker::TsPacketWalker(const std::uint8_t* data, std::size_t size, std::int64_t fileOffset,
                               bool atEof, int phaseHint)
    : TsPacketWalker(data, size, fileOffset, atEof, phaseHint, 0) {}

TsPacketWalker::TsPacketWalker(const std::uint8_t* data, std::size_t size, std::int64_t fileOffset,
                               bool atEof, int phaseHint, std::size_t start)
    : m_data(data), m_size(data ? size : 0), m_fileOffset(fileOffset), m_atEof(atEof),
      m_next(start), m_start(start) {
    if (phaseHint >= 0) {
        const std::int64_t packet = static_cast<std::int64_t>(kTsPacketSize);
        const std::int64_t at = m_fileOffset + static_cast<std::int64_t>(start);
        m_next = start + static_cast<std::size_t>((((phaseHint - at) % packet) + packet) % packet);
        m_hinted = true;
    }
}

bool TsPacketWalker::Next() {
    if (m_locked) {
        // The packet after the next one must start with a sync byte too: a 0x47 in garbage right
        // after a packet would otherwise be taken for the next one and rewritten over real bytes.
        m_next = m_index + kTsPacketSize;
        if (!SyncAt(m_next) || !SyncOrEof(m_next + kTsPacketSize)) {
            m_locked = false;
        }
    } else if (m_hinted) {
        m_hinted = false;
        if (SyncAt(m_next) && SyncOrEof(m_next + kTsPacketSize)) {
            m_locked = true;
        } else {
            m_next = m_start; // the grid has moved here: look from the start
        }
    }
    if (!m_locked && !Search()) {
        m_next = m_size;
        return false;
    }
    // A packet that runs past the buffer is complete in the file unless the file ends here.
    if (m_next + kTsPacketSize > m_size && !m_atEof) {
        m_locked = false;
        m_next = m_size;
        return false;
    }
    m_index = m_next;
    m_locked = true;
    m_found = true;
    return true;
}

bool TsPacketWalker::Search() {
    for (std::size_t i = m_next; i < m_size; ++i) {
        if (SyncAt(i) && SyncAt(i + kTsPacketSize) && SyncOrEof(i + 2 * kTsPacketSize)) {
            m_next = i;
            return true;
        }
    }
    return false;
}

TsPacket TsPacketWalker::Packet() const {
    return TsPacket(m_data + m_index, m_size - m_index);
}
