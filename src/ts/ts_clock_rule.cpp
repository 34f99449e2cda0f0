#include "ts_clock_rule.h"

#include <algorithm>
#include <cmath>

#include "ts_packet.h"

namespace {

// The plausible rates of a link not looked into: this factor around those measured.
constexpr double kPlausibleFactor = 4;
constexpr std::int64_t kPlausibleSlack = kTsClockHz;
// The most whole wraps (of 26.5 hours each, 12 years in all) two samples are taken to lie apart:
// so that sums of many links stay far from overflow.
constexpr double kMaxWraps = 1 << 12;
// Damaged clock values in a row that are passed over when the clock returns after them.
constexpr std::size_t kMaxDamaged = 3;

} // namespace

void TsClockRule::SetRates(double typical, double low, double high) {
    m_rate = typical;
    m_low = low;
    m_high = high;
}

std::int64_t TsClockRule::Ticks(const TsClockSample& a, const TsClockSample& b) const {
    // The clock's 33 bits leave the number of wraps open: take the one that fits the bytes best.
    const std::int64_t forward = TsClockWrap(b.clock - a.clock);
    const double expected = m_rate > 0 ? static_cast<double>(b.offset - a.offset) / m_rate : 0.0;
    const double wraps = std::round((expected - static_cast<double>(forward)) /
                                    static_cast<double>(kTsClockModulus));
    // A rate far below any real one would ask for more wraps than an int64 holds.
    const double bounded = std::clamp(std::isfinite(wraps) ? wraps : 0.0, -1.0, kMaxWraps);
    return forward + static_cast<std::int64_t>(bounded) * kTsClockModulus;
}

std::int64_t TsClockRule::Excess(const TsClockSample& a, const TsClockSample& b) const {
    const double bytes = static_cast<double>(b.offset - a.offset);
    const double ticks = static_cast<double>(Ticks(a, b));
    const double high =
        (m_low > 0 ? bytes / m_low * (1 + m_tolerance) : 0.0) + static_cast<double>(kSlack);
    const double low =
        m_high > 0 ? bytes / m_high * (1 - m_tolerance) - static_cast<double>(kSlack) : 0.0;
    const double excess = std::max({low - ticks, ticks - high, -ticks});
    if (std::isnan(excess)) {
        return kTsClockModulus; // no rate to judge by: as far off as a wrap
    }
    return static_cast<std::int64_t>(std::clamp(std::ceil(excess),
                                                -static_cast<double>(kTsClockModulus) * kMaxWraps,
                                                static_cast<double>(kTsClockModulus) * kMaxWraps));
}

bool TsClockRule::Plausible(const TsClockSample& a, const TsClockSample& b) const {
    const double bytes = static_cast<double>(b.offset - a.offset);
    const double ticks = static_cast<double>(Ticks(a, b));
    const double high = (m_low > 0 ? bytes / (m_low / kPlausibleFactor) : 0.0) +
                        static_cast<double>(kPlausibleSlack);
    const double low =
        m_high > 0 ? bytes / (m_high * kPlausibleFactor) - static_cast<double>(kPlausibleSlack)
                   : 0.0;
    return ticks >= 0 && ticks >= low && ticks <= high;
}

std::vector<TsClockRule::Chained> TsClockRule::Chain(const std::vector<TsClockSample>& s,
                                                     Ends ends) const {
    const bool known = ends == Ends::Known;
    std::vector<Chained> out;
    const std::size_t n = s.size();
    std::size_t i = 0;
    if (n == 0) {
        return out;
    }
    if (!known) {
        while (i + 1 < n && !Consistent(s[i], s[i + 1])) {
            ++i;
        }
        if (i + 1 >= n) {
            if (n == 1) {
                out.push_back({s[0], false});
            }
            return out;
        }
    }
    out.push_back({s[i], false});
    for (std::size_t j = i + 1; j < n; ++j) {
        const TsClockSample last = out.back().first;
        if (Consistent(last, s[j])) {
            out.push_back({s[j], false});
            continue;
        }
        const std::size_t back = std::min(n, j + 1 + kMaxDamaged);
        std::size_t k = j + 1;
        while (k < back && !Consistent(last, s[k])) {
            ++k;
        }
        if (k < back) {
            j = k - 1;
            continue;
        }
        const bool hasNext = j + 1 < n;
        if ((hasNext && Consistent(s[j], s[j + 1])) || (!hasNext && known)) {
            out.push_back({s[j], true});
        }
    }
    return out;
}

double TsClockRule::RunRate(const std::vector<Chained>& chain) const {
    // The longest run without a jump.
    double bestTicks = 0;
    double bestBytes = 0;
    std::size_t begin = 0;
    for (std::size_t i = 1; i <= chain.size(); ++i) {
        if (i == chain.size() || chain[i].second) {
            std::int64_t ticks = 0;
            for (std::size_t k = begin + 1; k < i; ++k) {
                ticks += Ticks(chain[k - 1].first, chain[k].first);
            }
            if (static_cast<double>(ticks) > bestTicks) {
                bestTicks = static_cast<double>(ticks);
                bestBytes =
                    static_cast<double>(chain[i - 1].first.offset - chain[begin].first.offset);
            }
            begin = i;
        }
    }
    return bestTicks >= TsClockRule::kMinRateTicks ? bestBytes / bestTicks : 0;
}
