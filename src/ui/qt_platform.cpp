/*
 * Answers from Qt's state at the moment of each call, so a changed working directory or palette
 * shows in the next answer; only the arguments are stored.
 */
#include "qt_platform.h"

#include <QCoreApplication>
#include <QDir>

#include "argument_string.h"
#include "rgb_color.h"

QtPlatform::QtPlatform(QStringList arguments) : m_arguments(std::move(arguments)) {}

std::string QtPlatform::CommandLine() const {
    return ArgumentString(m_arguments, QDir::currentPath());
}

std::string QtPlatform::AppPath() const {
    return QCoreApplication::applicationDirPath().toStdString();
}

Rgb QtPlatform::ButtonFace() const {
    return DesktopButtonFace();
}

void QtPlatform::DoEvents() {
    QCoreApplication::processEvents();
}
