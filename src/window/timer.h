#pragma once

#include "event.h"

/// A repeating timer: raises Tick once per interval while enabled.
class Timer {
  public:
    virtual ~Timer() = default;

    virtual bool Enabled() const = 0;
    /// Clearing stops the ticks, setting starts them again.
    virtual void SetEnabled(bool enabled) = 0;
    virtual void OnTick(Handler handler) = 0;
};
