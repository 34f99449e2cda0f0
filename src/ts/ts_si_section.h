#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "ts_fields.h"

// What the service information parsers share: the header of a long-syntax section, checked
// against the bytes present (the loops are walked with ts_fields.h).

/// A section of the long syntax whose length fits and whose CRC checks.
struct TsLongSection {
    std::uint8_t tableId = 0;
    std::uint16_t idExtension = 0; ///< transport_stream_id, service_id, ... by table
    std::uint8_t version = 0;
    bool current = false; ///< current_next_indicator
    std::uint8_t section = 0;
    std::uint8_t lastSection = 0;
    /// What follows section_number and last_section_number, up to the CRC.
    const std::uint8_t* body = nullptr;
    std::size_t bodySize = 0;
};

/// The section at `data`: nothing where its syntax bit is clear, its length does not fit into
/// `size` or its CRC fails. Bytes after the section's length are ignored.
std::optional<TsLongSection> TsOpenLongSection(const std::uint8_t* data, std::size_t size);
