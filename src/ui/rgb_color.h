#pragma once

#include <QColor>
#include <QGuiApplication>
#include <QPalette>

#include "rgb.h"

inline QColor ToQColor(Rgb color) {
    return QColor(color.r, color.g, color.b);
}

inline Rgb ToRgb(const QColor& color) {
    return Rgb{static_cast<std::uint8_t>(color.red()), static_cast<std::uint8_t>(color.green()),
               static_cast<std::uint8_t>(color.blue())};
}

/// The desktop's normal push-button colour: what the buttons start with and Stop returns to.
inline Rgb DesktopButtonFace() {
    return ToRgb(QGuiApplication::palette().color(QPalette::Active, QPalette::Button));
}
