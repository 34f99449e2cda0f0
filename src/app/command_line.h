#pragma once

#include <optional>
#include <string>

/// What `vantiro --help` prints: the usage and the keys in German and English.
std::string HelpText();
/// What `vantiro --version` prints.
std::string VersionText();

/// The text to print instead of opening the window, when the only argument asks for help or the
/// version. Neither can be a recording's path: start-up plays only names ending in "trp".
std::optional<std::string> InformationAskedFor(int argc, const char* const argv[]);
