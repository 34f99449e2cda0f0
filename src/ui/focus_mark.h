#pragma once

#include <QColor>
#include <QRect>

class QPainter;

/// Draws the mark of the control with the keyboard focus: a dotted one-pixel rectangle along the
/// inside of `frame`, every other pixel set, in the colour opposite to `background` (each of red,
/// green and blue inverted), so that it shows on whatever colour the control is drawn in.
void DrawFocusMark(QPainter& painter, const QRect& frame, const QColor& background);
