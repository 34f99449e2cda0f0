#pragma once

#include <string>

#include "rgb.h"

/// What the window needs of the rest of the system.
class Platform {
  public:
    virtual ~Platform() = default;

    /// The argument string: one quoted path as a desktop shell passes it, or empty.
    virtual std::string CommandLine() const = 0;
    /// Directory of the program's executable, without a trailing separator.
    virtual std::string AppPath() const = 0;
    /// The system's normal push-button colour.
    virtual Rgb ButtonFace() const = 0;
    /// Lets pending window events run (clicks, timer ticks) before returning.
    virtual void DoEvents() = 0;
};
