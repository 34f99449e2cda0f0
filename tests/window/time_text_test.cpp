/*
 * Checks two conversions of a number of seconds: ZeitErmitteln gives the text shown for a time,
 * ToSliderValue the whole number for the slider. The text rounds down and the slider value to the
 * nearest, so 59.9 reads 00:00:59 while 59.97 becomes 60. Both must give a defined result for NaN
 * and the infinities.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "main_window.h"
#include "slider_value.h"

namespace {

struct TimeCase {
    double seconds;
    const char* text;
};

class TimeText : public testing::TestWithParam<TimeCase> {};

TEST_P(TimeText, FormatsHoursMinutesSeconds) {
    EXPECT_EQ(Form1::ZeitErmitteln(GetParam().seconds), GetParam().text) << GetParam().seconds;
}

// Worked for -0.5: the hours round down to -1, which leaves 3599.5 seconds, hence 59 minutes and
// 59 seconds. Only the hours carry the sign.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimeText,
    testing::Values(TimeCase{0, "00:00:00"}, TimeCase{59.9, "00:00:59"},
                    TimeCase{3723.9, "01:02:03"}, TimeCase{3599.999, "00:59:59"},
                    TimeCase{3600, "01:00:00"}, TimeCase{35999, "09:59:59"},
                    TimeCase{35999.99, "09:59:59"},
                    // Negative values round towards minus infinity in every part.
                    TimeCase{-0.5, "-01:59:59"}, TimeCase{-1, "-01:59:59"},
                    TimeCase{-3600, "-01:00:00"}, TimeCase{-32400, "-09:00:00"},
                    // Ten hours and more: the right time rather than an overflow.
                    TimeCase{36000, "10:00:00"}, TimeCase{360000, "100:00:00"},
                    TimeCase{86399, "23:59:59"},
                    // Not a number of seconds at all.
                    TimeCase{std::numeric_limits<double>::quiet_NaN(), "00:00:00"},
                    TimeCase{std::numeric_limits<double>::infinity(), "00:00:00"},
                    TimeCase{-std::numeric_limits<double>::infinity(), "00:00:00"}));

// Only the form is checked here, not the hours: the part after the last colon must be a number
// from 0 to 59. std::stoi throws if no number is there, which also fails the test.
TEST(TimeTextLimits, HugeFiniteValuesGiveWellFormedText) {
    for (const double v : {1e18, -1e18, std::numeric_limits<double>::max()}) {
        const std::string text = Form1::ZeitErmitteln(v);
        const auto last = text.rfind(':');
        ASSERT_NE(last, std::string::npos) << v;
        const int s = std::stoi(text.substr(last + 1));
        EXPECT_GE(s, 0) << text;
        EXPECT_LE(s, 59) << text;
    }
}

struct RoundCase {
    double seconds;
    std::int32_t value;
};

class SliderValue : public testing::TestWithParam<RoundCase> {};

TEST_P(SliderValue, RoundsHalvesToEvenAndClamps) {
    EXPECT_EQ(ToSliderValue(GetParam().seconds), GetParam().value) << GetParam().seconds;
}

constexpr auto kMax32 = std::numeric_limits<std::int32_t>::max();
constexpr auto kMin32 = std::numeric_limits<std::int32_t>::min();

// Halves go to the even neighbour, so 100.5 gives 100 but 101.5 gives 102. Values beyond 32 bits
// stop at the nearest limit, and NaN gives 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, SliderValue,
    testing::Values(RoundCase{100.5, 100}, RoundCase{101.5, 102}, RoundCase{0.5, 0},
                    RoundCase{1.5, 2}, RoundCase{2.5, 2}, RoundCase{-0.5, 0}, RoundCase{-1.5, -2},
                    RoundCase{2.4999, 2}, RoundCase{2.5001, 3}, RoundCase{59.97, 60},
                    RoundCase{1e12, kMax32}, RoundCase{-1e12, kMin32},
                    RoundCase{std::numeric_limits<double>::infinity(), kMax32},
                    RoundCase{-std::numeric_limits<double>::infinity(), kMin32},
                    RoundCase{std::numeric_limits<double>::quiet_NaN(), 0}));

} // namespace
