/*
 * Fills the four edges with one shared brush, between a save and a restore that keep the caller's
 * brush origin and render hints.
 */
#include "focus_mark.h"

#include <QBrush>
#include <QPainter>

void DrawFocusMark(QPainter& painter, const QRect& frame, const QColor& background) {
    if (frame.width() < 1 || frame.height() < 1) {
        return;
    }
    const QColor opposite(255 - background.red(), 255 - background.green(),
                          255 - background.blue());
    // A checkerboard brush anchored at the corner: on one-pixel edges, every other pixel.
    const QBrush dots(opposite, Qt::Dense4Pattern);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Ties the dots to the frame, so the pattern doesn't shift with its position and the corners,
    // filled twice, agree.
    painter.setBrushOrigin(frame.topLeft());
    painter.fillRect(QRect(frame.left(), frame.top(), frame.width(), 1), dots);
    // bottom() is top + height - 1: row 32 for top 0, height 33.
    painter.fillRect(QRect(frame.left(), frame.bottom(), frame.width(), 1), dots);
    painter.fillRect(QRect(frame.left(), frame.top(), 1, frame.height()), dots);
    painter.fillRect(QRect(frame.right(), frame.top(), 1, frame.height()), dots);
    painter.restore();
}
