#include "key_help.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "key_bindings.h"

namespace {

constexpr std::size_t kWidth = 79;

// Columns a UTF-8 text takes on a terminal: one for each character, as for every character the
// key texts use.
std::size_t Columns(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xc0) != 0x80;
    }));
}

// `text` broken between words into lines that end before column kWidth, the first starting at
// column `column`, the others indented to it; each line ends with a newline.
std::string Wrapped(const std::string& text, std::size_t column) {
    std::string out;
    std::size_t at = column;
    std::size_t start = 0;
    bool lineEmpty = true;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string word = text.substr(start, end - start);
        if (!lineEmpty && at + 1 + Columns(word) > kWidth) {
            // Appended piece by piece: GCC 12 at -O3 takes "\n" + std::string for an
            // overlapping copy (a false -Wrestrict) and fails the build.
            out += '\n';
            out.append(column, ' ');
            at = column;
            lineEmpty = true;
        }
        if (!lineEmpty) {
            out += ' ';
            ++at;
        }
        out += word;
        at += Columns(word);
        lineEmpty = false;
        start = end + 1;
    }
    return out + "\n";
}

std::vector<const KeyBinding*> BindingsOf(KeyPlace place) {
    std::vector<const KeyBinding*> found;
    for (const KeyBinding& binding : KeyBindings()) {
        if ((binding.places & place) != 0) {
            found.push_back(&binding);
        }
    }
    return found;
}

// roff takes a backslash as an escape and a line starting with a dot or an apostrophe as a
// request.
std::string Roff(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c == '\\' ? std::string("\\e") : std::string(1, c);
    }
    if (!out.empty() && (out.front() == '.' || out.front() == '\'')) {
        out.insert(0, "\\&");
    }
    return out;
}

// "Left or Down", each name in bold where `bold`.
std::string ManKeyNames(const KeyBinding& binding, bool bold) {
    const auto name = [bold](const Key& key) {
        const std::string text = Roff(KeyName(key, KeyWording::English));
        return bold ? "\\fB" + text + "\\fR" : text;
    };
    std::string text = name(binding.key);
    if (!binding.alternative.Empty()) {
        text += " or " + name(binding.alternative);
    }
    return text;
}

} // namespace

std::string KeyHelpText() {
    std::size_t labelColumns = 0;
    for (const KeyBinding& binding : KeyBindings()) {
        labelColumns = std::max(labelColumns, Columns(BilingualKeyLabel(binding)));
    }
    const std::size_t column = 2 + labelColumns + 2;
    std::string text = "Tasten / Keys\n";
    for (KeyPlace place : kKeyPlaces) {
        // Piece by piece, as in Wrapped(): GCC 12 at -O3 warns falsely on "\n" + std::string.
        text += '\n';
        text += KeyPlaceName(place, KeyWording::German) + " /\n" +
                KeyPlaceName(place, KeyWording::English) + ":\n";
        for (const KeyBinding* binding : BindingsOf(place)) {
            const std::string label = BilingualKeyLabel(*binding);
            text += "  " + label + std::string(column - 2 - Columns(label), ' ');
            text += Wrapped(binding->german, column);
            text += std::string(column, ' ') + Wrapped(binding->english, column);
        }
    }
    return text;
}

std::string KeyManSection() {
    // Every description starts in one column, past the longest key names.
    std::size_t indent = 0;
    for (const KeyBinding& binding : KeyBindings()) {
        indent = std::max(indent, Columns(ManKeyNames(binding, false)) + 2);
    }
    std::string text;
    for (KeyPlace place : kKeyPlaces) {
        text += ".SS \"" + Roff(KeyPlaceName(place, KeyWording::English)) + "\"\n";
        for (const KeyBinding* binding : BindingsOf(place)) {
            text += ".TP " + std::to_string(indent) + "n\n" + ManKeyNames(*binding, true) + "\n" +
                    Roff(binding->english) + "\n";
        }
    }
    return text;
}
