/*
 * Builds fonts from ordered lists of family names, of which Qt takes the first one installed; the
 * named helpers differ only in their list, weight and style hint.
 */
#include "fonts.h"

QFont DesignFont(const QStringList& families, qreal pointSize, QFont::Weight weight) {
    QFont font;
    font.setFamilies(families);
    // Keeps fractions such as 6.75, which the integer setter can't take; the size must be above
    // zero.
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    return font;
}

QFont ArialFont(qreal pointSize, QFont::Weight weight) {
    return DesignFont(
        {QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")},
        pointSize, weight);
}

QFont ArialBlackFont(qreal pointSize) {
    // No heavy Arial is installed on a usual Linux desktop; the boldest Arial look-alike is next.
    return DesignFont({QStringLiteral("Arial Black"), QStringLiteral("Liberation Sans"),
                       QStringLiteral("DejaVu Sans")},
                      pointSize, QFont::Black);
}

QFont CourierNewFont(qreal pointSize, QFont::Weight weight) {
    QFont font = DesignFont({QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"),
                             QStringLiteral("DejaVu Sans Mono")},
                            pointSize, weight);
    // Counts only when none of the three families is found: Qt then looks for a fixed-pitch font.
    font.setStyleHint(QFont::Monospace);
    return font;
}
