#pragma once

#include <cstdint>

/// A colour as red, green and blue, 0 to 255 each.
struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    friend constexpr bool operator==(const Rgb&, const Rgb&) = default;
};

namespace colors {
inline constexpr Rgb kGreen{0, 255, 0};
inline constexpr Rgb kYellow{255, 255, 0};
inline constexpr Rgb kTimeBackground{255, 255, 192};
} // namespace colors
