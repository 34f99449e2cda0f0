#include "fonts.h"

QFont designFont(const QStringList& families, qreal pointSize, QFont::Weight weight) {
    QFont font;
    font.setFamilies(families);
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    return font;
}

QFont arialFont(qreal pointSize, QFont::Weight weight) {
    return designFont(
        {QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")},
        pointSize, weight);
}

QFont arialBlackFont(qreal pointSize) {
    // No heavy Arial is installed on a usual Linux desktop; the boldest Arial look-alike is next.
    return designFont({QStringLiteral("Arial Black"), QStringLiteral("Liberation Sans"),
                       QStringLiteral("DejaVu Sans")},
                      pointSize, QFont::Black);
}

QFont courierNewFont(qreal pointSize, QFont::Weight weight) {
    QFont font = designFont({QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"),
                             QStringLiteral("DejaVu Sans Mono")},
                            pointSize, weight);
    font.setStyleHint(QFont::Monospace);
    return font;
}
