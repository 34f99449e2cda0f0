#pragma once

#include <cstdint>

/// Seconds (double) to a slider value: nearest whole second, halves to the even neighbour.
/// NaN gives 0; values beyond the 32-bit range (infinities included) are clamped to it.
std::int32_t ToSliderValue(double seconds);
