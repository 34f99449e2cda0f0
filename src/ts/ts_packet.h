#pragma once

#include <cstddef>
#include <cstdint>

/// Bytes in one transport stream packet.
inline constexpr std::size_t kTsPacketSize = 188;
inline constexpr std::uint8_t kTsSyncByte = 0x47;
inline constexpr std::uint16_t kTsPatPid = 0x0000;
inline constexpr std::uint16_t kTsSdtPid = 0x0011;
inline constexpr std::uint16_t kTsNullPid = 0x1FFF;
/// PTS, DTS and the PCR base count ticks of 90 kHz modulo 2^33 (about 26.5 hours).
inline constexpr std::int64_t kTsClockHz = 90000;
inline constexpr std::int64_t kTsClockModulus = std::int64_t{1} << 33;

/// A transport stream packet read in place, possibly cut short by the end of a file.
///
/// Field offsets are found once and checked against the bytes present, so any input parses without
/// reading out of bounds; a field that does not fit reports offset 0 ("absent").
class TsPacket {
  public:
    /// `size` is the number of bytes available at `data`; more than one packet's worth is ignored.
    TsPacket(const std::uint8_t* data, std::size_t size);

    /// The bytes present (at most kTsPacketSize).
    std::size_t Size() const { return m_size; }
    /// True when the header is present and starts with the sync byte.
    bool Valid() const { return m_valid; }
    std::uint16_t Pid() const { return m_pid; }
    /// transport_error_indicator: the receiver flagged the packet as damaged.
    bool ErrorFlag() const { return m_valid && (m_data[1] & 0x80) != 0; }
    /// payload_unit_start_indicator: a PES packet or a PSI pointer field starts here.
    bool PayloadStart() const { return m_valid && (m_data[1] & 0x40) != 0; }
    /// transport_scrambling_control is not "clear".
    bool Scrambled() const { return m_valid && (m_data[3] & 0xC0) != 0; }
    std::uint8_t Continuity() const { return m_valid ? m_data[3] & 0x0F : 0; }

    /// Start of the payload within the packet; 0 when the packet has no payload.
    std::size_t PayloadOffset() const { return m_payload; }
    /// Start of the 6-byte program_clock_reference field; 0 when absent.
    std::size_t PcrOffset() const { return m_pcr; }
    /// Start of the 5-byte PTS field of a PES header beginning in this packet; 0 when absent.
    std::size_t PtsOffset() const { return m_pts; }
    /// Start of the 5-byte DTS field; 0 when absent.
    std::size_t DtsOffset() const { return m_dts; }
    /// Start of the elementary stream data after the header of a PES packet beginning in this
    /// packet; 0 when there is no such header or the data begins in a later packet.
    std::size_t EsOffset() const { return m_es; }

    /// The 33-bit base (90 kHz) of a PCR field; its 27 MHz extension is left to the caller.
    static std::int64_t ReadPcrBase(const std::uint8_t* field);
    /// Replaces the base of a PCR field, keeping its extension and reserved bits.
    static void WritePcrBase(std::uint8_t* field, std::int64_t base);
    /// The 33-bit value of a PTS or DTS field.
    static std::int64_t ReadTimestamp(const std::uint8_t* field);
    /// Replaces the value of a PTS or DTS field, keeping its prefix and marker bits.
    static void WriteTimestamp(std::uint8_t* field, std::int64_t value);

  private:
    void FindPesTimestamps();

    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    bool m_valid = false;
    std::uint16_t m_pid = kTsNullPid;
    std::size_t m_payload = 0;
    std::size_t m_pcr = 0;
    std::size_t m_pts = 0;
    std::size_t m_dts = 0;
    std::size_t m_es = 0;
};

/// `value` reduced to [0, kTsClockModulus).
inline std::int64_t TsClockWrap(std::int64_t value) {
    const std::int64_t r = value % kTsClockModulus;
    return r < 0 ? r + kTsClockModulus : r;
}

/// The difference `to - from` of two clock values, taken as the nearest to zero: in
/// [-2^32, 2^32).
inline std::int64_t TsClockDiff(std::int64_t to, std::int64_t from) {
    const std::int64_t d = TsClockWrap(to - from);
    return d >= kTsClockModulus / 2 ? d - kTsClockModulus : d;
}
