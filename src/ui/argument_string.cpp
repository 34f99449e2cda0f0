/*
 * Treats the whole argument list as one file path, not several.
 */
#include "argument_string.h"

#include <QDir>

std::string ArgumentString(const QStringList& arguments, const QString& workingDirectory) {
    const QString joined = arguments.join(QLatin1Char(' '));
    if (joined.trimmed().isEmpty()) {
        return {};
    }
    // An absolute path ignores workingDirectory; "../b" against "/a" becomes "/b".
    const QString path = QDir::cleanPath(QDir(workingDirectory).absoluteFilePath(joined));
    return (QLatin1Char('"') + path + QLatin1Char('"')).toStdString();
}
