#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "ts_packet.h"

/// A value of the played service's clock (90 kHz, 33 bits) read at a file offset.
struct TsClockSample {
    std::int64_t offset = 0;
    std::int64_t clock = 0;
};

/// Tells whether two clock samples lie on one run of the clock: the clock must have advanced (by
/// whole wraps as the bytes suggest) as far as the bytes between them take at the byte rates
/// measured, give or take the rates' tolerance and half a second. So a jump of a second shows
/// wherever the rates hold; where they do not (a stream whose bit rate wanders), a link looks
/// like a jump when it is not, and only a closer look between the two tells (see TsAnalyzer).
/// Before any rate is known, neighbouring samples may be up to half a second apart.
class TsClockRule {
  public:
    /// A sample and whether the clock jumps between the one before it and it.
    using Chained = std::pair<TsClockSample, bool>;
    /// The shortest run (ticks) whose byte rate is taken as the stream's.
    static constexpr std::int64_t kMinRateTicks = kTsClockHz / 5;
    /// What a clock may run beyond what the bytes allow without a jump (jitter, a lost packet).
    static constexpr std::int64_t kSlack = kTsClockHz / 2;

    /// Byte rates in bytes per tick: the typical one, and the lowest and highest measured; 0 for
    /// none known.
    void SetRates(double typical, double low, double high);
    /// How far (a fraction) the rate over a stretch may be off the rates measured.
    void SetTolerance(double tolerance) { m_tolerance = tolerance; }
    double Tolerance() const { return m_tolerance; }
    double Rate() const { return m_rate; }
    double LowRate() const { return m_low; }
    double HighRate() const { return m_high; }

    /// Ticks from `a` to `b` (b after a in the file), the number of wraps chosen to fit the bytes.
    std::int64_t Ticks(const TsClockSample& a, const TsClockSample& b) const;
    /// How far (ticks) the clock from `a` to `b` lies outside what the rule allows; 0 or less
    /// when it runs on without a jump.
    std::int64_t Excess(const TsClockSample& a, const TsClockSample& b) const;
    /// True when the clock runs on without a jump from `a` to `b`.
    bool Consistent(const TsClockSample& a, const TsClockSample& b) const {
        return Excess(a, b) <= 0;
    }
    /// The rule for a link that could not be looked into: a rate within four times those
    /// measured, and a second of slack.
    bool Plausible(const TsClockSample& a, const TsClockSample& b) const;

    /// What is known of the first and the last sample handed to Chain().
    enum class Ends {
        /// Read like the others: the first must agree with the next, a last that jumps is dropped.
        Read,
        /// Samples already on the timeline: both are kept, the last even where it jumps.
        Known,
    };

    /// Links samples read one after another into runs. A value or a few off the line that the
    /// clock returns to are damage and left out; a jump is believed once the value after it
    /// agrees.
    std::vector<Chained> Chain(const std::vector<TsClockSample>& samples, Ends ends) const;
    /// Bytes per tick over the longest run of `chain`; 0 when it is too short to tell.
    double RunRate(const std::vector<Chained>& chain) const;

  private:
    double m_rate = 0;
    double m_low = 0;
    double m_high = 0;
    double m_tolerance = 0.01;
};
