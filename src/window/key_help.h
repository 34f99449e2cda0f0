#pragma once

#include <string>

/// The key section of `vantiro --help`: the keys of each place with their German and English
/// descriptions, wrapped to 79 columns.
std::string KeyHelpText();

/// The key section of the man page, in roff: a subsection for each place, a tagged paragraph for
/// each key with its English description.
std::string KeyManSection();
