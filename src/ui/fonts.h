#pragma once

#include <QFont>
#include <QStringList>

/// A font by the names the window was designed with, falling back to the nearest installed
/// family (Liberation is metric-compatible with Arial and Courier New; DejaVu after that).
QFont DesignFont(const QStringList& families, qreal pointSize, QFont::Weight weight);

QFont ArialFont(qreal pointSize, QFont::Weight weight = QFont::Normal);
QFont ArialBlackFont(qreal pointSize);
QFont CourierNewFont(qreal pointSize, QFont::Weight weight = QFont::Normal);
