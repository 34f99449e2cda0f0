// Linking clock samples into runs: damage left out, jumps believed once confirmed, wraps no jump.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ts_clock_rule.h"
#include "ts_packet.h"
#include "ts_timeline.h"

namespace {

// 500000 bytes per second: a sample every 20000 bytes is 3600 ticks on.
constexpr double kBytesPerTick = 500000.0 / kTsClockHz;
constexpr std::int64_t kStep = 3600;
constexpr std::int64_t kFar = 5000 * kTsClockHz;

TsClockRule Rule() {
    TsClockRule rule;
    rule.SetRates(kBytesPerTick, kBytesPerTick / 4, kBytesPerTick * 4);
    return rule;
}

struct Case {
    std::string name;
    std::vector<std::int64_t> clocks; // one every 20000 bytes
    TsClockRule::Ends ends;
    std::string expected; // kept sample indices, '|' before one that starts a new run
};

std::string Linked(const std::vector<std::int64_t>& clocks, TsClockRule::Ends ends) {
    std::vector<TsClockSample> samples;
    for (std::size_t i = 0; i < clocks.size(); ++i) {
        samples.push_back({static_cast<std::int64_t>(i) * 20000, TsClockWrap(clocks[i])});
    }
    std::string out;
    for (const TsClockRule::Chained& c : Rule().Chain(samples, ends)) {
        out += c.second ? "|" : (out.empty() ? "" : " ");
        out += std::to_string(c.first.offset / 20000);
    }
    return out;
}

TEST(TsClockRule, ChainsRunsAndLeavesDamageOut) {
    const std::int64_t s = kStep;
    const std::int64_t top = kTsClockModulus - 2 * s;
    constexpr TsClockRule::Ends kRead = TsClockRule::Ends::Read;
    constexpr TsClockRule::Ends kKnown = TsClockRule::Ends::Known;
    const Case cases[] = {
        {"steady", {0, s, 2 * s, 3 * s}, kRead, "0 1 2 3"},
        {"one value far off", {0, s, kFar, 3 * s, 4 * s}, kRead, "0 1 3 4"},
        {"three in a row far off", {0, s, kFar, kFar + s, -kFar, 5 * s, 6 * s}, kRead, "0 1 5 6"},
        {"a first value far off", {kFar, s, 2 * s, 3 * s}, kRead, "1 2 3"},
        {"a jump forward, confirmed", {0, s, 2 * s, kFar, kFar + s}, kRead, "0 1 2|3 4"},
        {"a jump back, confirmed", {10 * s, 11 * s, 12 * s, 2 * s, 3 * s}, kRead, "0 1 2|3 4"},
        {"a jump on the last value", {0, s, 2 * s, kFar}, kRead, "0 1 2"},
        {"a jump on a known last value", {0, s, 2 * s, kFar}, kKnown, "0 1 2|3"},
        {"a standstill is no jump", {0, s, s, 2 * s}, kRead, "0 1 2 3"},
        {"the wrap is no jump", {top, top + s, top + 2 * s, top + 3 * s}, kRead, "0 1 2 3"},
        {"a tenth of a second's gap is no jump",
         {0, s, 2 * s + kTsClockHz / 10, 3 * s + kTsClockHz / 10},
         kRead,
         "0 1 2 3"},
        // A second without bytes: a signal lost for that long, which playback passes over.
        {"a second's gap is a jump",
         {0, s, 2 * s + kTsClockHz, 3 * s + kTsClockHz},
         kRead,
         "0 1|2 3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Linked(c.clocks, c.ends), c.expected) << c.name;
    }
}

TEST(TsClockRule, TakesTheWrapsThatFitTheBytes) {
    const TsClockRule rule = Rule();
    // Two hours apart in bytes, the clock shows two hours less a full wrap.
    const std::int64_t bytes = std::int64_t{7200} * 500000;
    const TsClockSample a{0, 1000};
    const TsClockSample b{bytes, TsClockWrap(1000 + 7200 * kTsClockHz)};
    EXPECT_EQ(rule.Ticks(a, b), 7200 * kTsClockHz);
    EXPECT_TRUE(rule.Consistent(a, b));
    // Thirty hours apart: one wrap in between.
    const TsClockSample c{30 * 3600 * std::int64_t{500000},
                          TsClockWrap(1000 + 30 * 3600 * kTsClockHz)};
    EXPECT_EQ(rule.Ticks(a, c), 30 * 3600 * kTsClockHz);
    // Close by, a value just below is a step back, not most of a wrap forward.
    EXPECT_EQ(rule.Ticks({0, 5}, {20000, TsClockWrap(-5)}), -10);
}

} // namespace

namespace {

// No real stream has them, but a rate near zero must not overflow the arithmetic (the wraps
// that fit the bytes, the ticks the bytes take) into a negative or absurd length.
TEST(TsClockRule, RatesFarBelowAnyRealOneStayWithinRange) {
    TsClockRule rule;
    rule.SetRates(1e-15, 1e-15, 1e-15);
    const TsClockSample a{0, 1000};
    const TsClockSample b{std::int64_t{1} << 40, 5000};
    EXPECT_GE(rule.Ticks(a, b), 0);
    EXPECT_FALSE(rule.Consistent(a, b));

    TsSegment segment;
    segment.firstOffset = 1000;
    segment.lastOffset = 2000;
    segment.firstClock = 90000;
    segment.span = 90000;
    segment.bytesPerTick = 8e-12;
    const TsTimeline timeline({segment}, std::int64_t{1} << 40, 8e-12);
    EXPECT_TRUE(std::isfinite(timeline.Duration()));
    EXPECT_GE(timeline.Duration(), 0);
}

} // namespace
