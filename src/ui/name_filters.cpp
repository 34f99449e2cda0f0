/*
 * Walks the bar-separated text in pairs of description and patterns, making at most one dialog
 * filter from each.
 */
#include "name_filters.h"

QStringList ToNameFilters(const std::string& filter) {
    const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
    QStringList result;
    // An unpaired last part is left out: "Video|*.mpg|" splits into three, the third empty.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString description = parts[i].trimmed();
        const QString patterns = parts[i + 1]
                                     .split(QLatin1Char(';'), Qt::SkipEmptyParts)
                                     .join(QLatin1Char(' '))
                                     .trimmed();
        if (description.isEmpty() && patterns.isEmpty()) {
            continue;
        }
        const QString bracketed = QStringLiteral("(%1)").arg(patterns);
        if (patterns.isEmpty() || description.endsWith(bracketed)) {
            result << description;
        } else if (description.isEmpty()) {
            result << patterns;
        } else {
            // "Video|*.mpg;*.ts" becomes "Video (*.mpg *.ts)". One arg call fills both places, so
            // a "%2" in the description stays text.
            result << QStringLiteral("%1 %2").arg(description, bracketed);
        }
    }
    return result;
}
