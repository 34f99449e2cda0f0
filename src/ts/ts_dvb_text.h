#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

/// The most bytes of UTF-8 that TsDvbText makes unless told otherwise.
inline constexpr std::size_t kTsDvbTextMax = 4096;

/// A text field of the service information (EN 300 468 Annex A) as UTF-8.
///
/// The first byte may choose the character table: none (a first byte of 0x20 or more) is the
/// default table, ISO/IEC 6937 with the euro sign at 0xA4, whose non-spacing diacritical marks
/// (0xC1-0xCF) come before their letter and are composed with it where Unicode has the letter
/// precomposed; 0x01-0x0B are ISO/IEC 8859 parts 5-15, 0x10 0x00 n part n, 0x11 UCS-2 (big
/// endian, surrogate pairs taken), 0x15 UTF-8. Other tables (Korean, Chinese) keep their ASCII
/// bytes alone. Of the control codes, 0x8A (U+E08A in UCS-2 and UTF-8) is a line break ("\n") and
/// the others, emphasis on and off (0x86, 0x87) among them, are dropped, as are C0 controls but
/// the line feed. A byte or sequence that is no character becomes one U+FFFD (a run of them one).
/// The text stops before `maxBytes` would be passed, on a character boundary.
std::string TsDvbText(const std::uint8_t* data, std::size_t size,
                      std::size_t maxBytes = kTsDvbTextMax);

/// The bytes at the start of a text field that choose its character table: 0 for the default
/// table, else 1, 2 (0x1F and its encoding_type_id) or 3 (0x10 and its table); never more than
/// `size`. A text sent in pieces (extended event descriptors) is one text whose later pieces
/// repeat the choice: joining them, the caller drops it from all but the first.
std::size_t TsDvbTextTableBytes(const std::uint8_t* data, std::size_t size);
