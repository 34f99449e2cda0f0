/*
 * Packet payloads are cut into table sections here, and finished sections are sealed and wrapped
 * back into a packet. Feed checks a packet's continuity and finds where sections begin, then hands
 * byte runs to Take, which appends them to m_section until the length in the section's own header
 * is reached. m_section and m_collecting carry an unfinished section between calls, so one
 * assembler must see one PID's packets in stream order. TsCrc32 serves both directions: Take
 * checks with it, TsSealSection writes with it.
 */
#include "ts_section.h"

#include <array>

#include "ts_fields.h"

namespace {

constexpr std::size_t kMaxSection = 4096;

// Each entry is the CRC effect of one top byte, so TsCrc32 can advance eight bits per lookup. For
// i = 1, seven shifts bring the bit to the top and the eighth gives 0x04C11DB7.
std::array<std::uint32_t, 256> MakeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i << 24;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
        }
        table[i] = c;
    }
    return table;
}

// Whole size, the 3 header bytes included; 0 means the length field has not fully arrived.
std::size_t SectionLength(const std::vector<std::uint8_t>& s) {
    return s.size() < 3 ? 0 : 3 + TsRead12(s.data() + 1);
}

} // namespace

std::uint32_t TsCrc32(const std::uint8_t* data, std::size_t size) {
    static const std::array<std::uint32_t, 256> table = MakeCrcTable();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc = (crc << 8) ^ table[((crc >> 24) ^ data[i]) & 0xFF];
    }
    return crc;
}

std::vector<std::uint8_t> TsSealSection(std::vector<std::uint8_t> s) {
    if (s.size() < 3) {
        return s;
    }
    // The length counts what follows its own field, CRC included: a 12-byte PAT without CRC gives
    // 13. It must be set before the CRC is computed, which covers it.
    const std::size_t length = s.size() - 3 + 4;
    s[1] = static_cast<std::uint8_t>((s[1] & 0xF0) | ((length >> 8) & 0x0F));
    s[2] = static_cast<std::uint8_t>(length & 0xFF);
    const std::uint32_t crc = TsCrc32(s.data(), s.size());
    for (int shift = 24; shift >= 0; shift -= 8) {
        s.push_back(static_cast<std::uint8_t>(crc >> shift));
    }
    return s;
}

void TsSectionAssembler::Feed(const TsPacket& packet, const std::uint8_t* data,
                              std::vector<std::vector<std::uint8_t>>* out,
                              std::vector<std::vector<std::uint8_t>>* failed) {
    const std::size_t payload = packet.PayloadOffset();
    if (!packet.Valid() || packet.ErrorFlag() || payload == 0) {
        m_collecting = false;
        return;
    }
    const int continuity = packet.Continuity();
    // Tested before the gap check, which would otherwise drop the section in progress.
    if (m_lastContinuity >= 0 && continuity == m_lastContinuity) {
        return; // a duplicate packet
    }
    // The counter wraps at 4 bits, so 0 follows 15.
    if (m_lastContinuity >= 0 && continuity != ((m_lastContinuity + 1) & 0x0F)) {
        m_collecting = false;
    }
    m_lastContinuity = continuity;

    const std::uint8_t* p = data + payload;
    std::size_t n = packet.Size() - payload;
    if (!packet.PayloadStart()) {
        if (m_collecting) {
            Take(p, n, out, failed);
        }
        return;
    }
    const std::size_t pointer = p[0];
    ++p;
    --n;
    if (pointer > n) {
        m_collecting = false;
        return;
    }
    // The bytes ahead of the pointer's target are the tail of the section begun earlier.
    if (m_collecting) {
        Take(p, pointer, out, failed);
    }
    p += pointer;
    n -= pointer;
    // Sections that start in this packet, one after another until stuffing (0xFF) or the end.
    while (n > 0 && p[0] != 0xFF) {
        m_section.clear();
        m_collecting = true;
        const std::size_t before = n;
        Take(p, n, out, failed);
        if (m_collecting) {
            return; // continues in the next packet
        }
        // The finished section's length tells how far to advance, as Take moves only its own
        // copies of p and n.
        const std::size_t used = std::min(before, SectionLength(m_section));
        if (used == 0) {
            return;
        }
        p += used;
        n -= used;
    }
}

void TsSectionAssembler::Take(const std::uint8_t* p, std::size_t n, Sections* out,
                              Sections* failed) {
    // Only as many bytes as the section still lacks; the header is needed to know how many.
    while (n > 0 && m_collecting) {
        // A header may be split between packets, so the first 3 bytes are gathered before the
        // length is read.
        std::size_t want = 3;
        if (m_section.size() >= 3) {
            want = SectionLength(m_section);
        }
        if (want > kMaxSection || want < 3) {
            m_collecting = false;
            return;
        }
        const std::size_t take = std::min(n, want - m_section.size());
        m_section.insert(m_section.end(), p, p + take);
        p += take;
        n -= take;
        if (m_section.size() >= 3 && m_section.size() == SectionLength(m_section)) {
            m_collecting = false;
            const bool longSyntax = (m_section[1] & 0x80) != 0;
            if (!longSyntax || TsCrc32(m_section.data(), m_section.size()) == 0) {
                out->push_back(m_section);
            } else if (failed != nullptr) {
                failed->push_back(m_section);
            }
        }
    }
}

std::vector<std::uint8_t>
TsSectionAssembler::SinglePacket(std::uint16_t pid, std::uint8_t continuity,
                                 const std::vector<std::uint8_t>& section) {
    // The 4-byte packet header and the pointer field take 5 bytes, leaving 183 for the section.
    if (section.size() > kTsPacketSize - 5) {
        return {};
    }
    std::vector<std::uint8_t> packet(kTsPacketSize, 0xFF);
    packet[0] = kTsSyncByte;
    packet[1] = static_cast<std::uint8_t>(0x40 | ((pid >> 8) & 0x1F));
    packet[2] = static_cast<std::uint8_t>(pid & 0xFF);
    packet[3] = static_cast<std::uint8_t>(0x10 | (continuity & 0x0F));
    packet[4] = 0; // pointer_field
    std::copy(section.begin(), section.end(), packet.begin() + 5);
    return packet;
}
