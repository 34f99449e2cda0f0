#pragma once

#include <QStringList>
#include <string>

/// A file-dialog filter of the form "Description|pattern|Description|pattern|" as name filters
/// for QFileDialog ("Description (pattern)"). Patterns separated by ";" become blank-separated;
/// a description that already ends in its patterns in brackets is kept as it is.
QStringList ToNameFilters(const std::string& filter);
