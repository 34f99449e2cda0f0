/*
 * Deals with NaN and out-of-range input first, so that the rounded value fits the final cast.
 */
#include "slider_value.h"

#include <cmath>
#include <limits>

std::int32_t ToSliderValue(double seconds) {
    using Limits = std::numeric_limits<std::int32_t>;
    if (std::isnan(seconds)) {
        return 0;
    }
    if (seconds >= static_cast<double>(Limits::max())) {
        return Limits::max();
    }
    if (seconds <= static_cast<double>(Limits::min())) {
        return Limits::min();
    }
    // Explicit rather than std::nearbyint, which depends on the thread's rounding mode.
    double whole = std::floor(seconds);
    const double fraction = seconds - whole;
    // fmod gives -1 for an odd negative floor, hence the comparison with zero: -2.5 floors to -3,
    // then becomes -2.
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) {
        whole += 1.0;
    }
    return static_cast<std::int32_t>(whole);
}
