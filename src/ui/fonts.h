#pragma once

#include <QFont>
#include <QStringList>

/// A font by the names the window was designed with, falling back to the nearest installed
/// family (Liberation is metric-compatible with Arial and Courier New; DejaVu after that).
QFont designFont(const QStringList& families, qreal pointSize, QFont::Weight weight);

QFont arialFont(qreal pointSize, QFont::Weight weight = QFont::Normal);
QFont arialBlackFont(qreal pointSize);
QFont courierNewFont(qreal pointSize, QFont::Weight weight = QFont::Normal);
