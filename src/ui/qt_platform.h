#pragma once

#include <QStringList>

#include "platform.h"

/// The platform of the running program: its arguments and directory, the desktop's button
/// colour and Qt's event loop.
class QtPlatform : public Platform {
  public:
    /// `arguments`: the program's arguments after its name, as given.
    explicit QtPlatform(QStringList arguments);

    /// The arguments after the program's name, made into one quoted absolute path.
    std::string CommandLine() const override;
    std::string AppPath() const override;
    Rgb ButtonFace() const override;
    void DoEvents() override;

  private:
    QStringList m_arguments;
};
