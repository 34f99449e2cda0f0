#include "ts_packet_walker.h"

#include <algorithm>
#include <array>
#include <cstring>

TsPacketWalker::TsPacketWalker(const std::uint8_t* data, std::size_t size, std::int64_t fileOffset,
                               bool atEof, int phaseHint)
    : TsPacketWalker(data, size, fileOffset, atEof, phaseHint, 0) {}

TsPacketWalker::TsPacketWalker(const std::uint8_t* data, std::size_t size, std::int64_t fileOffset,
                               bool atEof, int phaseHint, std::size_t start)
    : m_data(data), m_size(data ? size : 0), m_fileOffset(fileOffset), m_atEof(atEof),
      m_next(start), m_start(start) {
    if (phaseHint >= 0) {
        const std::int64_t packet = static_cast<std::int64_t>(kTsPacketSize);
        m_phase = static_cast<int>((((phaseHint - fileOffset) % packet) + packet) % packet);
    }
}

int TsPacketWalker::Run(std::size_t i) const {
    int run = 1;
    for (int k = 1; k <= kRunReach && i >= k * kTsPacketSize && SyncAt(i - k * kTsPacketSize);
         ++k) {
        ++run;
    }
    for (int k = 1; k <= kRunReach; ++k) {
        const std::size_t at = i + k * kTsPacketSize;
        if (at >= m_size) {
            run += m_atEof ? 1 : 0; // the end of the file ends the last packet as a sync byte would
            break;
        }
        if (!SyncAt(at)) {
            break;
        }
        ++run;
    }
    const bool hinted = m_phase >= 0 && static_cast<int>(i % kTsPacketSize) == m_phase;
    return run >= (hinted ? 2 : 3) ? run : 0;
}

bool TsPacketWalker::Beats(std::size_t j, std::size_t i, int run) const {
    const int other = Run(j);
    return other > run || (other == run && other > 0 && j < i);
}

bool TsPacketWalker::Taken(std::size_t i) {
    const int run = Run(i);
    if (run == 0) {
        return false;
    }
    // Starts that overlap this one: a longer run, or as long and earlier, wins. The bytes before
    // it were looked through for the packet before, when that one was taken.
    bool beaten = false;
    if (m_syncsValid && m_syncsFrom + kTsPacketSize == i) {
        for (std::size_t k = 0; k < m_syncCount && !beaten; ++k) {
            beaten = Beats(m_syncs[k], i, run);
        }
    } else {
        const std::size_t from = i >= kTsPacketSize - 1 ? i - (kTsPacketSize - 1) : 0;
        for (std::size_t j = from; j < i && !beaten; ++j) {
            const void* hit = std::memchr(m_data + j, kTsSyncByte, i - j);
            if (hit == nullptr) {
                break;
            }
            j = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - m_data);
            beaten = Beats(j, i, run);
        }
    }
    // The bytes after it, kept for the packet after.
    m_syncsValid = false;
    m_syncCount = 0;
    const std::size_t to = std::min(m_size, i + kTsPacketSize);
    bool overflow = false;
    for (std::size_t j = i + 1; j < to; ++j) {
        const void* hit = std::memchr(m_data + j, kTsSyncByte, to - j);
        if (hit == nullptr) {
            break;
        }
        j = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - m_data);
        if (m_syncCount < m_syncs.size()) {
            m_syncs[m_syncCount++] = j;
        } else {
            overflow = true;
        }
        beaten = beaten || Beats(j, i, run);
    }
    m_syncsValid = !overflow;
    m_syncsFrom = i;
    return !beaten;
}

bool TsPacketWalker::Next() {
    while (m_next < m_size) {
        const void* hit = std::memchr(m_data + m_next, kTsSyncByte, m_size - m_next);
        if (hit == nullptr) {
            break;
        }
        const std::size_t i =
            static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - m_data);
        // A packet that runs past the buffer is complete in the file unless the file ends here;
        // so is every later one.
        if (i + kTsPacketSize > m_size && !m_atEof) {
            break;
        }
        if (Taken(i)) {
            m_index = i;
            m_found = true;
            m_next = i + kTsPacketSize;
            return true;
        }
        m_next = i + 1;
    }
    m_next = m_size;
    return false;
}

TsPacket TsPacketWalker::Packet() const {
    return TsPacket(m_data + m_index, m_size - m_index);
}
