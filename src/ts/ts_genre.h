#pragma once

#include <cstdint>
#include <string_view>

/// The German name of a genre of the content descriptor (EN 300 468 table 28): that of
/// `level2` within `level1` ("Krimi/Thriller"), else of `level1` alone ("Film/Drama") where
/// `level2` is general, reserved or the broadcaster's own; empty for level 1 undefined (0),
/// reserved (0xC-0xE) or the broadcaster's own (0xF), and for the special characteristics (0xB)
/// other than those the table names.
std::string_view TsGenreName(std::uint8_t level1, std::uint8_t level2);
