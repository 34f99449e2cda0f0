#pragma once

#include "event.h"

/// The keys the window takes for itself, whichever of its controls has the keyboard focus, as
/// long as that control has no use for them (a focused push button takes Space as its click).
class WindowKeys {
  public:
    virtual ~WindowKeys() = default;

    /// Installs the handler of Space: the space bar pressed without modifiers, once however long
    /// it is held.
    virtual void OnSpace(Handler handler) = 0;
};
