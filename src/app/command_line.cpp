/*
 * Builds the texts that can be answered without a window and picks one by exact comparison with
 * the single argument. An empty result tells the caller to start up normally.
 */
#include "command_line.h"

#include <cstring>

#include "key_help.h"

std::string HelpText() {
    return "Aufruf: vantiro [AUFNAHME.trp]\n"
           "Usage:  vantiro [RECORDING.trp]\n"
           "\n"
           "Spielt eine DVB-Aufnahme (.trp) ab. Ohne Aufnahme öffnet sich das Fenster leer;\n"
           "der Ordner-Knopf wählt dann eine.\n"
           "Plays a DVB recording (.trp). Without one the window opens empty; the folder\n"
           "button then chooses one.\n"
           "\n"
           "  --help     diese Hilfe zeigen / show this help\n"
           "  --version  die Version zeigen / show the version\n"
           "\n" +
           KeyHelpText();
}

std::string VersionText() {
    // Literal joining needs VANTIRO_VERSION to be defined as a quoted string.
    return "vantiro " VANTIRO_VERSION "\n";
}

std::optional<std::string> InformationAskedFor(int argc, const char* const argv[]) {
    // With a second argument, even --help is left unanswered here.
    if (argc != 2) {
        return std::nullopt;
    }
    if (std::strcmp(argv[1], "--help") == 0) {
        return HelpText();
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        return VersionText();
    }
    return std::nullopt;
}
