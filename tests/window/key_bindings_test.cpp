// The key table, and the texts made from it or held to it: README.md's tables, the man page as the
// build made it and the key section of --help.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "key_bindings.h"
#include "key_help.h"

namespace {

// A file that cannot be opened gives an empty string rather than an error, so callers have to
// notice it themselves: ReadmeListsThem asserts that the text is not empty, ManPageListsThem that
// it finds the KEYS heading.
std::string ReadFile(const char* path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The main key comes first and the alternative, if there is one, second. ManPageListsThem joins
// the names in this order, so swapping them would break its comparison.
std::vector<Key> KeysOf(const KeyBinding& binding) {
    std::vector<Key> keys{binding.key};
    if (!binding.alternative.Empty()) {
        keys.push_back(binding.alternative);
    }
    return keys;
}

// Two keys are one where they share a name or a character they type.
bool SameKey(const Key& a, const Key& b) {
    // A named key never equals a character key, since one side is then None and the other is not.
    // Characters are compared only when both names are None.
    if (a.named != Key::Named::None || b.named != Key::Named::None) {
        return a.named == b.named;
    }
    // A key with `through` set covers the run from `character` to `through`, any other key a run
    // of one. Two runs overlap if each starts no later than the other ends: 0 to 9 against 5 gives
    // 0 <= 5 and 5 <= 9, a clash; against the colon, which follows 9, the second comparison fails.
    const char32_t aLast = a.through != 0 ? a.through : a.character;
    const char32_t bLast = b.through != 0 ? b.through : b.character;
    return a.character <= bLast && b.character <= aLast;
}

// A key bound twice in one place would do whichever row comes first.
TEST(KeyBindings, EachKeyHasOneBindingInEachPlace) {
    const auto bindings = KeyBindings();
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        const KeyBinding& a = bindings[i];
        // `places` is a set of bits. A binding with none would slip through the pair check below,
        // as it shares no place with another, and would be missing from the tables built by place.
        EXPECT_NE(a.places, 0u) << a.english;
        EXPECT_NE(std::string(a.german), "") << a.english;
        EXPECT_NE(std::string(a.english), "") << a.german;
        // Starting at i + 1 takes each pair once and never holds a binding against itself.
        for (std::size_t j = i + 1; j < bindings.size(); ++j) {
            const KeyBinding& b = bindings[j];
            // One key may do different things in places that share no bit: Left goes back 5
            // seconds on the video but one second on the slider.
            if ((a.places & b.places) == 0) {
                continue;
            }
            for (const Key& x : KeysOf(a)) {
                for (const Key& y : KeysOf(b)) {
                    EXPECT_FALSE(SameKey(x, y))
                        << KeyName(x, KeyWording::English) << " is bound to \"" << a.english
                        << "\" and to \"" << b.english << "\"";
                }
            }
        }
    }
}

TEST(KeyBindings, AreFoundByTheirKeysWhereTheyApply) {
    using Named = Key::Named;
    const auto named = [](Named key, unsigned places) {
        return FindNamedKey(static_cast<int>(key), places);
    };
    // The lookups run while this array is filled, so `found` holds its result before the loop
    // starts. Places can be combined with |; ~0u sets every bit, so the null expected for key 0
    // and character 0 cannot be put down to a place that does not match.
    const struct {
        const char* what;
        const KeyBinding* found;
        const char* english; ///< the binding's description; null for none
    } cases[] = {
        {"Left on the video", named(Named::Left, kOnVideo), "5 seconds back"},
        {"Left on the slider", named(Named::Left, kOnSlider), "one second back"},
        {"Down on the slider, Left's alternative", named(Named::Down, kOnSlider),
         "one second back"},
        {"Home in either place", named(Named::Home, kOnVideo | kOnSlider), "to the start"},
        {"Space on the video or the slider", named(Named::Space, kOnVideo | kOnSlider),
         "pause and resume; after Stop or at the end of the recording, play it again from the "
         "start"},
        {"Space on a button", named(Named::Space, kOnButton), "press the button"},
        {"Esc in full screen", named(Named::Escape, kInFullScreen),
         "leave full screen; where the teletext is shown, that first"},
        {"Esc in teletext", named(Named::Escape, kInTeletext),
         "leave teletext; in full screen a second Esc leaves full screen"},
        {"Esc on the video", named(Named::Escape, kOnVideo),
         "closes what lies over the picture (the table of keys, the programme information)"},
        {"F1, h's alternative", named(Named::F1, kOnVideo),
         "this table of keys on the picture, its next page, then off again"},
        {"Esc on the slider", named(Named::Escape, kOnSlider), nullptr},
        {"Page Up on the video", named(Named::PageUp, kOnVideo),
         "to the start of the programme or the one before (past the padding), else to the start"},
        {"Page Up on the slider", named(Named::PageUp, kOnSlider), "5 seconds on"},
        {"no key", FindNamedKey(0, ~0u), nullptr},
        {"a, #'s alternative", FindCharacterKey(U'a', kOnVideo), "next sound track"},
        {"#", FindCharacterKey(U'#', kOnVideo), "next sound track"},
        {"v on the slider", FindCharacterKey(U'v', kOnSlider), nullptr},
        {"9 on the video", FindCharacterKey(U'9', kOnVideo), "volume down, in steps of 5 %"},
        {"9 in teletext, within the digits' run", FindCharacterKey(U'9', kInTeletext),
         "choose a page: its three digits, e.g. 1 0 1 (so 9 and 0 are no volume keys here); "
         "subpages change by themselves"},
        {"0 in teletext, where the run starts", FindCharacterKey(U'0', kInTeletext),
         "choose a page: its three digits, e.g. 1 0 1 (so 9 and 0 are no volume keys here); "
         "subpages change by themselves"},
        {"a colon, just past the digits", FindCharacterKey(U':', kInTeletext), nullptr},
        {"v in teletext, the video's", FindCharacterKey(U'v', kInTeletext), nullptr},
        {"A", FindCharacterKey(U'A', kOnVideo), nullptr},
        {"no character", FindCharacterKey(0, ~0u), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.english) {
            // GoogleTest evaluates the streamed message only when the check fails, which is just
            // when `found` is not null and can be read.
            EXPECT_EQ(c.found, nullptr) << c.found->english;
            continue;
        }
        // This has to be an ASSERT, because the next line reads through the pointer. A failure
        // ends the test, so the cases after it are not checked.
        ASSERT_NE(c.found, nullptr);
        EXPECT_EQ(std::string(c.found->english), c.english);
    }
}

// README.md's tables as the key table gives them: a table for each place, its keys in order.
std::string ReadmeTables() {
    std::string text;
    for (KeyPlace place : kKeyPlaces) {
        // The first table has no line break in front. For later ones it makes the blank line that
        // separates a Markdown table from the text after it.
        text += (text.empty() ? "" : "\n") + KeyPlaceName(place, KeyWording::German) + " / " +
                KeyPlaceName(place, KeyWording::English) + ":\n\n" +
                "| Taste / Key | Deutsch | English |\n| --- | --- | --- |\n";
        for (const KeyBinding& binding : KeyBindings()) {
            // A binding that applies in several places gets a row in the table of each.
            if ((binding.places & place) != 0) {
                text += "| " + BilingualKeyLabel(binding, "`") + " | " + binding.german + " | " +
                        binding.english + " |\n";
            }
        }
    }
    return text;
}

TEST(KeyBindings, ReadmeListsThem) {
    const std::string readme = ReadFile(VANTIRO_README);
    ASSERT_NE(readme, "") << "cannot read " << VANTIRO_README;
    const std::string tables = ReadmeTables();
    // The line breaks on both sides make this match the heading only as a whole line.
    EXPECT_NE(readme.find("\n## Tasten / Keys\n"), std::string::npos);
    EXPECT_NE(readme.find(tables), std::string::npos)
        << "README.md's key tables differ from the key table; they read:\n"
        << tables;
}

// The man page's KEYS section read back: a subsection for each place, and in it each key's
// names with its description.
TEST(KeyBindings, ManPageListsThem) {
    std::istringstream page(ReadFile(VANTIRO_MAN_PAGE));
    std::string line;
    // The loop stops at the heading or at the end of the text; the assertion after it tells the
    // two apart.
    while (std::getline(page, line) && line != ".SH KEYS") {
    }
    ASSERT_EQ(line, ".SH KEYS") << VANTIRO_MAN_PAGE << " has no KEYS section";
    std::vector<std::string> listed;
    // rfind from position 0 can match only at the start of the line, so it serves as a starts-with
    // test. The section ends at the next .SH or at the end of the page.
    while (std::getline(page, line) && line.rfind(".SH ", 0) != 0) {
        if (line.rfind(".SS ", 0) == 0) {
            // Only the macro and its space are cut off; the quotes around the title stay, which is
            // why the expected titles are quoted too.
            listed.push_back(line.substr(4));
        } else if (line.rfind(".TP", 0) == 0) {
            // The two lines after .TP are taken as the keys and the description, so the page must
            // keep each of them on a single line.
            std::string keys;
            std::string description;
            std::getline(page, keys);
            std::getline(page, description);
            // Each font escape is three characters long, a backslash and two letters. Removing
            // them all turns "\fBLeft\fR or \fBDown\fR" into "Left or Down".
            for (const char* font : {"\\fB", "\\fR"}) {
                for (std::size_t at; (at = keys.find(font)) != std::string::npos;) {
                    keys.erase(at, 3);
                }
            }
            listed.push_back(keys + ": " + description);
        }
    }
    std::vector<std::string> expected;
    for (KeyPlace place : kKeyPlaces) {
        expected.push_back("\"" + KeyPlaceName(place, KeyWording::English) + "\"");
        for (const KeyBinding& binding : KeyBindings()) {
            if ((binding.places & place) == 0) {
                continue;
            }
            std::string keys;
            for (const Key& key : KeysOf(binding)) {
                keys += (keys.empty() ? "" : " or ") + KeyName(key, KeyWording::English);
            }
            expected.push_back(keys + ": " + binding.english);
        }
    }
    // Comparing the whole lists also catches rows that are extra, repeated or out of order.
    EXPECT_EQ(listed, expected);
}

TEST(KeyBindings, ManPageHasNoRoffMistakes) {
    // A non-zero status means that the shell found no groff; the test is then skipped, so that a
    // machine without it does not report a failure.
    if (std::system("command -v groff >/dev/null") != 0) {
        GTEST_SKIP() << "groff is not installed";
    }
    // -ww warns of everything groff finds questionable; -z renders nothing.
    const std::string command = std::string("groff -man -Tutf8 -ww -z '") + VANTIRO_MAN_PAGE +
                                "' 2>&1 | grep -q . && exit 1 || exit 0";
    // The command turns grep's answer round: any output from groff, errors included through 2>&1,
    // gives 1, and silence gives 0. The status of groff itself does not count, as a pipeline
    // returns that of its last command.
    EXPECT_EQ(std::system(command.c_str()), 0) << "groff warns of " << VANTIRO_MAN_PAGE;
}

// Columns a line takes: one for each UTF-8 character.
std::size_t Columns(const std::string& line) {
    std::size_t columns = 0;
    for (unsigned char c : line) {
        // UTF-8 continuation bytes have the form 10xxxxxx and are not counted: "ä" is the bytes C3
        // A4 and adds one column, not two.
        columns += (c & 0xc0) != 0x80 ? 1 : 0;
    }
    return columns;
}

// Words of `text`, whichever spaces and line breaks come between them.
std::string Words(const std::string& text) {
    std::istringstream in(text);
    std::string words;
    for (std::string word; in >> word;) {
        words += (words.empty() ? "" : " ") + word;
    }
    return words;
}

// Every line fits a terminal of 80 columns, and no description loses a word to the wrapping.
TEST(KeyHelp, FitsATerminalAndGivesEveryKeyInBothLanguages) {
    const std::string help = KeyHelpText();
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(Columns(line), 79u) << line;
    }
    // Wrapping puts line breaks and indents inside the descriptions. With these reduced to single
    // spaces, an entry can be compared as one string.
    const std::string words = Words(help);
    for (KeyPlace place : kKeyPlaces) {
        const std::string title = Words(KeyPlaceName(place, KeyWording::German) + " / " +
                                        KeyPlaceName(place, KeyWording::English) + ":");
        const std::size_t at = words.find(title);
        ASSERT_NE(at, std::string::npos) << title;
        // `from` walks through the words from just after the title. Entries must follow one
        // another without a gap, in the order of the key table; the space that starts each entry
        // is the one dividing it from what precedes it.
        std::size_t from = at + title.size();
        for (const KeyBinding& binding : KeyBindings()) {
            if ((binding.places & place) == 0) {
                continue;
            }
            const std::string entry = " " + Words(BilingualKeyLabel(binding) + " " +
                                                  binding.german + " " + binding.english);
            EXPECT_EQ(words.compare(from, entry.size(), entry), 0)
                << "expected" << entry << "\nin\n"
                << help;
            // The position moves on by the expected length even after a mismatch, so one wrong
            // entry can make those after it fail too; the first failure is the one to look at.
            from += entry.size();
        }
    }
}

} // namespace
