#include "main_window.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

// "00" pattern: at least two digits, a minus sign in front of them.
std::string TwoDigits(std::int64_t value) {
    std::string digits = std::to_string(std::llabs(value));
    if (digits.size() < 2) {
        digits.insert(0, 2 - digits.size(), '0');
    }
    return value < 0 ? "-" + digits : digits;
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

} // namespace

std::string Form1::ZeitErmitteln(double Apos) {
    if (!std::isfinite(Apos)) {
        return "00:00:00";
    }
    // Whole seconds, rounded towards minus infinity. Worked in 64-bit integers so that
    // recordings of ten hours and more still read right; far beyond any recording it saturates.
    constexpr double kLimit = 1e15;
    const double clamped = Apos > kLimit ? kLimit : (Apos < -kLimit ? -kLimit : Apos);
    const auto total = static_cast<std::int64_t>(std::floor(clamped));
    const std::int64_t h = FloorDiv(total, 3600);
    const std::int64_t m = FloorDiv(total, 60) - h * 60;
    const std::int64_t s = total - h * 3600 - m * 60;
    return TwoDigits(h) + ":" + TwoDigits(m) + ":" + TwoDigits(s);
}
