#pragma once

#include <QString>
#include <QStringList>
#include <string>

/// The argument string as a desktop shell hands over an opened file: the arguments joined by
/// blanks, made absolute against `workingDirectory`, in double quotes. No argument (or only empty
/// ones) gives an empty string.
std::string ArgumentString(const QStringList& arguments, const QString& workingDirectory);
