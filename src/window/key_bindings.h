#pragma once

#include <span>
#include <string>

#include "viewer_command.h"

/// One key as the bindings name it: a character, as the keyboard layout types it (so `#` is the
/// same key on German and English keyboards), a run of characters that do alike (the digits), or
/// a key that types none.
struct Key {
    /// The keys without a character, numbered as Qt numbers them (Qt::Key), so that the Qt side
    /// compares a key event's key() with them as it is; this folder stays free of Qt. A new one
    /// gets its name in key_bindings.cpp and its check against Qt in src/video/video_keys.cpp.
    enum class Named : int {
        None = 0,
        Space = 0x20,
        Escape = 0x01000000,
        Home = 0x01000010,
        End = 0x01000011,
        Left = 0x01000012,
        Up = 0x01000013,
        Right = 0x01000014,
        Down = 0x01000015,
        PageUp = 0x01000016,
        PageDown = 0x01000017,
        F1 = 0x01000030,
    };

    char32_t character = 0;
    Named named = Named::None;
    /// With `character`, the last character of a run of them ("0" to "9"); 0 for one alone.
    char32_t through = 0;

    constexpr bool Empty() const { return character == 0 && named == Named::None; }
    /// Whether typing `c` presses this key.
    constexpr bool Types(char32_t c) const {
        return character != 0 && (through != 0 ? c >= character && c <= through : c == character);
    }
};

/// Where a binding applies, as flags: a key pressed where none of its bindings applies does
/// whatever Qt's widget there does with it.
enum KeyPlace : unsigned {
    kOnVideo = 1u << 0,      ///< the video has the keyboard focus, in the window or full screen
    kOnSlider = 1u << 1,     ///< the position slider has it
    kInFullScreen = 1u << 2, ///< in full screen, wherever the focus is
    kOnButton = 1u << 3,     ///< a button of the bottom row has it
    /// the video has it and shows the teletext: looked up before kOnVideo, whose keys still
    /// apply where this place binds them not
    kInTeletext = 1u << 4,
};

/// The places in the order the help and the man page list them.
inline constexpr KeyPlace kKeyPlaces[] = {kOnVideo, kInTeletext, kOnSlider, kInFullScreen,
                                          kOnButton};

/// What a key does.
struct KeyCommand {
    enum class Kind {
        PlayPause,        ///< the window model's Space (Form1::Form_SpaceKey)
        Viewer,           ///< `viewer`, run by the player
        ToggleFullScreen, ///< as a click on the video; a held key toggles once
        LeaveFullScreen,
        Seek,        ///< on the video: by `amount` seconds, back where negative
        SeekToStart, ///< the start of the recording
        SeekToEnd,
        Step,          ///< on the slider: one single step on (`amount` 1) or back (-1)
        Page,          ///< on the slider: one page step on (`amount` 1) or back (-1)
        PressButton,   ///< a focused button takes the key as its click (Qt's own)
        ShowKeys,      ///< the key table on the picture, or away again
        ShowProgramme, ///< the programme information on the picture, or away again
        Programme,     ///< on the video: the next programme's start (`amount` 1) or the previous
        NextService,   ///< the recording's next service with pictures or sound
        ClosePanel,    ///< what covers the picture (the key table, ...) away
        TeletextDigit, ///< a digit of the teletext page to show: the digit the key types
    };
    Kind kind = Kind::PlayPause;
    ViewerCommand viewer = {};
    int amount = 0;

    static constexpr KeyCommand Of(Kind kind, int amount = 0) { return {kind, {}, amount}; }
    static constexpr KeyCommand Run(ViewerCommand command) { return {Kind::Viewer, command, 0}; }
};

/// One row of the key table: a key (or two for the same), where it applies, what it does, and how
/// the help, the man page, README.md and the on-screen help describe it.
struct KeyBinding {
    Key key;
    Key alternative; ///< a second key doing the same (`a` beside `#`); mostly none
    unsigned places = 0;
    KeyCommand command;
    const char* german = "";
    const char* english = "";
};

/// Every key the program binds, in the order the help lists them. The handlers read their keys
/// from here; adding a key is one row here and its handler where the key applies.
std::span<const KeyBinding> KeyBindings();

/// The binding of the named key `qtKey` (a key event's key()) in one of `places`; null when it
/// has none there.
const KeyBinding* FindNamedKey(int qtKey, unsigned places);
/// The binding of the key that types `character` in one of `places`; null when it has none.
const KeyBinding* FindCharacterKey(char32_t character, unsigned places);

/// The language a text about the keys is in.
enum class KeyWording { German, English };

/// How the documentation names `key`: the character itself, or the key's name ("Leertaste",
/// "Space", "←", "Left").
std::string KeyName(const Key& key, KeyWording wording);
/// How the help and README.md name the keys of `binding`, in both languages where their names
/// differ: "v", "# oder/or a", "Leertaste / Space", "← oder ↓ / Left or Down". `mark` goes on
/// either side of each character ("`" for Markdown).
std::string BilingualKeyLabel(const KeyBinding& binding, const std::string& mark = "");
/// How a text in one language names the keys of `binding`: "h oder F1", "# or a".
std::string KeyLabel(const KeyBinding& binding, KeyWording wording);
/// How the documentation names `place`: "Auf dem Schieberegler", "On the slider".
std::string KeyPlaceName(KeyPlace place, KeyWording wording);
/// The description of `binding` in `wording`.
inline std::string KeyDescription(const KeyBinding& binding, KeyWording wording) {
    return wording == KeyWording::German ? binding.german : binding.english;
}
