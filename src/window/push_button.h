#pragma once

#include "event.h"
#include "rgb.h"

/// A push button: its back colour (graphical style) and its enabled state; raises Click.
class PushButton {
  public:
    virtual ~PushButton() = default;

    /// The back colour as last set (the system's button face at creation).
    virtual Rgb BackColor() const = 0;
    virtual void SetBackColor(Rgb color) = 0;
    virtual bool Enabled() const = 0;
    virtual void SetEnabled(bool enabled) = 0;
    /// Installs the handler of Click.
    virtual void OnClick(Handler handler) = 0;
};
