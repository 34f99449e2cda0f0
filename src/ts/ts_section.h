#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ts_packet.h"

/// CRC-32 of MPEG-2 sections (polynomial 0x04C11DB7, initial value 0xFFFFFFFF, not reflected). A
/// section with its CRC appended checks to 0.
std::uint32_t TsCrc32(const std::uint8_t* data, std::size_t size);

/// `section` (its header and body) with section_length set to fit and the CRC appended.
std::vector<std::uint8_t> TsSealSection(std::vector<std::uint8_t> section);

/// Reassembles the PSI sections carried on one PID from its packets.
///
/// Sections may start mid-packet, span packets and follow each other within a packet. A section
/// is handed out only when complete and, where it has the long syntax, when its CRC checks; a
/// lost packet (continuity break) drops the section it was part of.
class TsSectionAssembler {
  public:
    /// Takes the next packet of the PID and appends the sections it completes to `out`; those of
    /// the long syntax whose CRC fails go to `failed` where given, else nowhere.
    void Feed(const TsPacket& packet, const std::uint8_t* data,
              std::vector<std::vector<std::uint8_t>>* out,
              std::vector<std::vector<std::uint8_t>>* failed = nullptr);

    /// A packet on `pid` carrying `section` alone (pointer field 0, stuffed with 0xFF), with
    /// continuity counter `continuity`; empty when the section does not fit into one packet.
    static std::vector<std::uint8_t> SinglePacket(std::uint16_t pid, std::uint8_t continuity,
                                                  const std::vector<std::uint8_t>& section);

  private:
    using Sections = std::vector<std::vector<std::uint8_t>>;
    void Take(const std::uint8_t* p, std::size_t n, Sections* out, Sections* failed);

    std::vector<std::uint8_t> m_section;
    bool m_collecting = false;
    int m_lastContinuity = -1;
};
