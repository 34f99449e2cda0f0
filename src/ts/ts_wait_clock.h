#pragma once

#include <chrono>

/// The time by which a source waits at the end of a recording still being written: the steady
/// clock, in the program. Tests hand in one whose time they run themselves, so that a writer's
/// pause of minutes passes at once.
class TsWaitClock {
  public:
    using Clock = std::chrono::steady_clock;

    virtual ~TsWaitClock() = default;
    virtual Clock::time_point Now() const = 0;
    /// Returns after `duration`.
    virtual void Sleep(Clock::duration duration) = 0;
};
