/*
 * Locates the payload, PCR, PES timestamps and elementary stream within one transport packet, and
 * reads or writes the 33-bit clock values in place. The constructor does all the parsing and
 * stores offsets from the packet's start. It keeps the caller's pointer rather than a copy, while
 * the read and write functions take a pointer to the field itself.
 */
#include "ts_packet.h"

#include <algorithm>

#include "ts_fields.h"

namespace {

// PES stream ids whose packets have no optional header (ISO/IEC 13818-1, table 2-21 and 2.4.3.7).
bool HasOptionalPesHeader(std::uint8_t streamId) {
    switch (streamId) {
    case 0xBC: // program_stream_map
    case 0xBE: // padding_stream
    case 0xBF: // private_stream_2
    case 0xF0: // ECM
    case 0xF1: // EMM
    case 0xF2: // DSMCC
    case 0xF8: // H.222.1 type E
    case 0xFF: // program_stream_directory
        return false;
    default:
        // Lower values belong to start codes of other kinds, such as 0xB3, a video sequence
        // header, so they are not taken for a PES.
        return streamId >= 0xBD;
    }
}

// A PTS or DTS field carries a 4-bit prefix and three marker bits that must be set; checking them
// keeps a damaged header from being taken for a timestamp.
bool TimestampMarkersSet(const std::uint8_t* field, std::uint8_t prefix) {
    return (field[0] >> 4) == prefix && (field[0] & 1) && (field[2] & 1) && (field[4] & 1);
}

} // namespace

TsPacket::TsPacket(const std::uint8_t* data, std::size_t size)
    : m_data(data), m_size(std::min(size, kTsPacketSize)) {
    m_valid = m_data != nullptr && m_size >= 4 && m_data[0] == kTsSyncByte;
    if (!m_valid) {
        return;
    }
    m_pid = TsReadPid(m_data + 1);
    const int control = (m_data[3] >> 4) & 3;
    std::size_t payload = 4;
    if (control & 2) {
        if (m_size < 5) {
            return;
        }
        const std::size_t length = m_data[4];
        // The length covers the flags byte and six PCR bytes, which end at byte 11, hence at least
        // 7 and a size of 12.
        if (length >= 7 && m_size >= 12 && (m_data[5] & 0x10)) {
            m_pcr = 6;
        }
        // The length byte does not count itself: a length of 7 puts the payload at 12.
        payload = 5 + length;
    }
    // An adaptation field that fills or overruns the packet leaves no payload: a length of 183
    // gives 188, which fails in a 188-byte packet.
    if ((control & 1) && payload < m_size) {
        m_payload = payload;
        FindPesTimestamps();
    }
}

void TsPacket::FindPesTimestamps() {
    if (!PayloadStart()) {
        return;
    }
    const std::uint8_t* p = m_data + m_payload;
    const std::size_t left = m_size - m_payload;
    if (left < 9 || p[0] != 0 || p[1] != 0 || p[2] != 1 || !HasOptionalPesHeader(p[3]) ||
        (p[6] & 0xC0) != 0x80) {
        return;
    }
    const int flags = p[7] >> 6;
    const std::size_t headerLength = p[8];
    // The header's own length follows its fixed 9 bytes.
    if (m_payload + 9 + headerLength < m_size) {
        // With the payload at 4 and a header length of 10, the stream starts at 23. Where the
        // header reaches the packet's end, the offset stays unset.
        m_es = m_payload + 9 + headerLength;
    }
    // The prefix is 2 for a lone PTS; with a DTS it is 3 for the PTS and 1 for the DTS. In the
    // second case a damaged DTS discards the PTS as well.
    if (flags == 2 && headerLength >= 5 && left >= 14 && TimestampMarkersSet(p + 9, 2)) {
        m_pts = m_payload + 9;
    } else if (flags == 3 && headerLength >= 10 && left >= 19 && TimestampMarkersSet(p + 9, 3) &&
               TimestampMarkersSet(p + 14, 1)) {
        m_pts = m_payload + 9;
        m_dts = m_payload + 14;
    }
}

std::int64_t TsPacket::ReadPcrBase(const std::uint8_t* f) {
    return (std::int64_t{f[0]} << 25) | (std::int64_t{f[1]} << 17) | (std::int64_t{f[2]} << 9) |
           (std::int64_t{f[3]} << 1) | (f[4] >> 7);
}

void TsPacket::WritePcrBase(std::uint8_t* f, std::int64_t base) {
    const std::uint64_t b = static_cast<std::uint64_t>(TsClockWrap(base));
    f[0] = static_cast<std::uint8_t>(b >> 25);
    f[1] = static_cast<std::uint8_t>(b >> 17);
    f[2] = static_cast<std::uint8_t>(b >> 9);
    f[3] = static_cast<std::uint8_t>(b >> 1);
    // The low seven bits are not part of the base and are kept, as is the byte after them, so the
    // clock extension survives.
    f[4] = static_cast<std::uint8_t>(((b & 1) << 7) | (f[4] & 0x7F));
}

// Takes 3, 15 and 15 bits from around the markers: 21 00 05 BF 21 (hex) gives 2 << 15, 191 << 7
// and 16, in all 90000.
std::int64_t TsPacket::ReadTimestamp(const std::uint8_t* f) {
    return (std::int64_t{(f[0] >> 1) & 7} << 30) | (std::int64_t{f[1]} << 22) |
           (std::int64_t{f[2] >> 1} << 15) | (std::int64_t{f[3]} << 7) | (f[4] >> 1);
}

void TsPacket::WriteTimestamp(std::uint8_t* f, std::int64_t value) {
    const std::uint64_t v = static_cast<std::uint64_t>(TsClockWrap(value));
    // Keeps the prefix and first marker already there, so the same code serves PTS and DTS, but
    // the field must hold a timestamp beforehand.
    f[0] = static_cast<std::uint8_t>((f[0] & 0xF1) | ((v >> 29) & 0x0E));
    f[1] = static_cast<std::uint8_t>(v >> 22);
    f[2] = static_cast<std::uint8_t>(((v >> 14) & 0xFE) | 1);
    f[3] = static_cast<std::uint8_t>(v >> 7);
    f[4] = static_cast<std::uint8_t>(((v << 1) & 0xFE) | 1);
}
