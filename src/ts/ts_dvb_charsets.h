#pragma once

#include <cstdint>

// The character tables behind TsDvbText (EN 300 468 Annex A), as Unicode code points.

/// The character of byte `b` (0xA0-0xFF) in ISO/IEC 8859 part `part` (1-11, 13-15); 0 where the
/// part leaves it unassigned or there is no such part.
std::uint16_t TsIso8859Char(int part, std::uint8_t b);

/// The character of byte `b` (0xA0-0xFF) in DVB's default table (ISO/IEC 6937 as EN 300 468
/// figure A.1 gives it, with the euro sign at 0xA4): the non-spacing diacritical marks 0xC1-0xCF
/// give their combining characters (U+0300...); 0 where unassigned.
std::uint16_t TsIso6937Char(std::uint8_t b);

/// The precomposed letter of the ASCII letter `letter` with the combining character `mark`; 0
/// where Unicode has none.
std::uint16_t TsComposedLetter(std::uint16_t mark, std::uint8_t letter);
