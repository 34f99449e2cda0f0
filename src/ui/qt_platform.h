#pragma once

#include "platform.h"

/// The platform of the running program: its arguments and directory, the desktop's button
/// colour and Qt's event loop.
class QtPlatform : public Platform {
  public:
    /// The arguments after the program's name, made into one quoted absolute path.
    std::string CommandLine() const override;
    std::string AppPath() const override;
    Rgb ButtonFace() const override;
    void DoEvents() override;
};
