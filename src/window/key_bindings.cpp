#include "key_bindings.h"

#include <vector>

namespace {

using Kind = KeyCommand::Kind;
using Named = Key::Named;

constexpr Key Typed(char32_t character) {
    return {character, Named::None};
}

constexpr Key Press(Named named) {
    return {0, named};
}

constexpr Key TypedRun(char32_t first, char32_t last) {
    return {first, Named::None, last};
}

// mpv's and VLC's letters where they agree; the arrows as in mpv. German first, as the window
// speaks it.
constexpr KeyBinding kBindings[] = {
    {Press(Named::Space),
     {},
     kOnVideo | kOnSlider,
     KeyCommand::Of(Kind::PlayPause),
     "Pause und weiter; nach Stopp oder am Ende der Aufnahme von vorn",
     "pause and resume; after Stop or at the end of the recording, play it again from the "
     "start"},
    {Typed(U'v'),
     {},
     kOnVideo,
     KeyCommand::Run(ViewerCommand::ToggleSubtitles),
     "Untertitel ein/aus",
     "subtitles on/off"},
    {Typed(U'j'),
     {},
     kOnVideo,
     KeyCommand::Run(ViewerCommand::NextSubtitle),
     "nächste Untertitel (DVB, Videotext-Untertitelseiten; Deutsch zuerst, nach der letzten aus)",
     "next subtitles (DVB, teletext subtitle pages; German first, off after the last)"},
    {Typed(U'#'), Typed(U'a'), kOnVideo, KeyCommand::Run(ViewerCommand::NextAudio),
     "nächste Tonspur", "next sound track"},
    {Typed(U'd'),
     {},
     kOnVideo,
     KeyCommand::Run(ViewerCommand::ToggleAudioDescription),
     "Audiodeskription ein/aus, in der Sprache der Tonspur",
     "audio description on/off, in the language of the sound track"},
    {Typed(U't'),
     {},
     kOnVideo | kInTeletext,
     KeyCommand::Run(ViewerCommand::ToggleTeletext),
     "Videotext ein/aus (zuerst Seite 100); danach die Untertitel wie zuvor",
     "teletext on/off (page 100 first); then the subtitles as before"},
    // A television's digits; in teletext 9 and 0 are no volume keys.
    {TypedRun(U'0', U'9'),
     {},
     kInTeletext,
     KeyCommand::Of(Kind::TeletextDigit),
     "Seite wählen: ihre drei Ziffern, z. B. 1 0 1 (9 und 0 also nicht für die Lautstärke); "
     "Unterseiten wechseln von selbst",
     "choose a page: its three digits, e.g. 1 0 1 (so 9 and 0 are no volume keys here); "
     "subpages change by themselves"},
    {Press(Named::Escape),
     {},
     kInTeletext,
     KeyCommand::Run(ViewerCommand::LeaveTeletext),
     "Videotext verlassen; im Vollbild verlässt erst das zweite Esc das Vollbild",
     "leave teletext; in full screen a second Esc leaves full screen"},
    {Typed(U'9'),
     {},
     kOnVideo,
     KeyCommand::Run(ViewerCommand::VolumeDown),
     "leiser, in Schritten von 5 %",
     "volume down, in steps of 5 %"},
    {Typed(U'0'),
     {},
     kOnVideo,
     KeyCommand::Run(ViewerCommand::VolumeUp),
     "lauter, in Schritten von 5 %",
     "volume up, in steps of 5 %"},
    {Typed(U'm'),
     {},
     kOnVideo,
     KeyCommand::Run(ViewerCommand::ToggleMute),
     "Ton aus/an",
     "mute/unmute"},
    {Typed(U'f'),
     {},
     kOnVideo,
     KeyCommand::Of(Kind::ToggleFullScreen),
     "Vollbild ein/aus, wie ein Klick aufs Video",
     "full screen on/off, as a click on the video"},
    {Press(Named::Left),
     {},
     kOnVideo,
     KeyCommand::Of(Kind::Seek, -5),
     "5 Sekunden zurück",
     "5 seconds back"},
    {Press(Named::Right),
     {},
     kOnVideo,
     KeyCommand::Of(Kind::Seek, 5),
     "5 Sekunden vor",
     "5 seconds on"},
    {Press(Named::Down),
     {},
     kOnVideo,
     KeyCommand::Of(Kind::Seek, -60),
     "eine Minute zurück",
     "a minute back"},
    {Press(Named::Up),
     {},
     kOnVideo,
     KeyCommand::Of(Kind::Seek, 60),
     "eine Minute vor",
     "a minute on"},
    // The slider's steps are those of Qt's sliders: one second, a page of five.
    {Press(Named::Left), Press(Named::Down), kOnSlider, KeyCommand::Of(Kind::Step, -1),
     "eine Sekunde zurück", "one second back"},
    {Press(Named::Right), Press(Named::Up), kOnSlider, KeyCommand::Of(Kind::Step, 1),
     "eine Sekunde vor", "one second on"},
    {Press(Named::PageUp),
     {},
     kOnSlider,
     KeyCommand::Of(Kind::Page, 1),
     "5 Sekunden vor",
     "5 seconds on"},
    {Press(Named::PageDown),
     {},
     kOnSlider,
     KeyCommand::Of(Kind::Page, -1),
     "5 Sekunden zurück",
     "5 seconds back"},
    {Press(Named::Home),
     {},
     kOnVideo | kOnSlider,
     KeyCommand::Of(Kind::SeekToStart),
     "an den Anfang",
     "to the start"},
    {Press(Named::End),
     {},
     kOnVideo | kOnSlider,
     KeyCommand::Of(Kind::SeekToEnd),
     "ans Ende",
     "to the end"},
    {Press(Named::PageDown),
     {},
     kOnVideo,
     KeyCommand::Of(Kind::Programme, 1),
     "zur nächsten Sendung der Aufnahme (bei einer einzigen: an ihr Ende), sonst ans Ende",
     "to the recording's next programme (with one only: to its end), else to the end"},
    {Press(Named::PageUp),
     {},
     kOnVideo,
     KeyCommand::Of(Kind::Programme, -1),
     "zum Anfang der Sendung oder der vorigen (an der Vorlaufzeit vorbei), sonst an den Anfang",
     "to the start of the programme or the one before (past the padding), else to the start"},
    {Typed(U's'),
     {},
     kOnVideo,
     KeyCommand::Of(Kind::NextService),
     "nächster Sender der Aufnahme (wo sie mehrere enthält), mit seinem Namen",
     "the recording's next service (where it holds several), with its name"},
    {Typed(U'i'),
     {},
     kOnVideo,
     KeyCommand::Of(Kind::ShowProgramme),
     "Programminformation auf dem Bild ein/aus: Sender, laufende und nächste Sendung, "
     "Sendezeit, Tonspuren und Untertitel",
     "programme information on the picture on/off: service, the programme running and the "
     "next, air time, sound tracks and subtitles"},
    {Typed(U'h'), Press(Named::F1), kOnVideo, KeyCommand::Of(Kind::ShowKeys),
     "diese Tastenübersicht auf dem Bild, die nächste Seite, dann wieder aus",
     "this table of keys on the picture, its next page, then off again"},
    {Press(Named::Escape),
     {},
     kOnVideo,
     KeyCommand::Of(Kind::ClosePanel),
     "schließt, was über dem Bild liegt (Tastenübersicht, Programminformation)",
     "closes what lies over the picture (the table of keys, the programme information)"},
    {Press(Named::Escape),
     {},
     kInFullScreen,
     KeyCommand::Of(Kind::LeaveFullScreen),
     "Vollbild verlassen; wird der Videotext gezeigt, erst ihn",
     "leave full screen; where the teletext is shown, that first"},
    {Press(Named::Space),
     {},
     kOnButton,
     KeyCommand::Of(Kind::PressButton),
     "den Knopf drücken",
     "press the button"},
};

template <typename Matches> const KeyBinding* Find(unsigned places, Matches matches) {
    for (const KeyBinding& binding : kBindings) {
        if ((binding.places & places) != 0 &&
            (matches(binding.key) || matches(binding.alternative))) {
            return &binding;
        }
    }
    return nullptr;
}

std::string Utf8(char32_t c) {
    std::string text;
    if (c < 0x80) {
        text += static_cast<char>(c);
    } else if (c < 0x800) {
        text += static_cast<char>(0xc0 | (c >> 6));
        text += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        text += static_cast<char>(0xe0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        text += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        text += static_cast<char>(0xf0 | (c >> 18));
        text += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        text += static_cast<char>(0x80 | (c & 0x3f));
    }
    return text;
}

} // namespace

std::span<const KeyBinding> KeyBindings() {
    return kBindings;
}

const KeyBinding* FindNamedKey(int qtKey, unsigned places) {
    return Find(places, [qtKey](const Key& key) {
        return key.named != Named::None && static_cast<int>(key.named) == qtKey;
    });
}

const KeyBinding* FindCharacterKey(char32_t character, unsigned places) {
    return Find(places, [character](const Key& key) { return key.Types(character); });
}

std::string KeyName(const Key& key, KeyWording wording) {
    const bool german = wording == KeyWording::German;
    switch (key.named) {
    case Named::None:
        return key.through != 0 ? Utf8(key.character) + "-" + Utf8(key.through)
                                : Utf8(key.character);
    case Named::Space:
        return german ? "Leertaste" : "Space";
    case Named::Escape:
        return "Esc";
    case Named::Home:
        return german ? "Pos1" : "Home";
    case Named::End:
        return german ? "Ende" : "End";
    case Named::Left:
        return german ? "←" : "Left";
    case Named::Up:
        return german ? "↑" : "Up";
    case Named::Right:
        return german ? "→" : "Right";
    case Named::Down:
        return german ? "↓" : "Down";
    case Named::PageUp:
        return german ? "Bild↑" : "Page Up";
    case Named::PageDown:
        return german ? "Bild↓" : "Page Down";
    case Named::F1:
        return "F1";
    }
    return {};
}

std::string KeyLabel(const KeyBinding& binding, KeyWording wording) {
    std::string label = KeyName(binding.key, wording);
    if (!binding.alternative.Empty()) {
        label += wording == KeyWording::German ? " oder " : " or ";
        label += KeyName(binding.alternative, wording);
    }
    return label;
}

std::string BilingualKeyLabel(const KeyBinding& binding, const std::string& mark) {
    std::vector<Key> keys{binding.key};
    if (!binding.alternative.Empty()) {
        keys.push_back(binding.alternative);
    }
    bool sameInBoth = true;
    for (const Key& key : keys) {
        sameInBoth =
            sameInBoth && KeyName(key, KeyWording::German) == KeyName(key, KeyWording::English);
    }
    const auto joined = [&](KeyWording wording, const char* separator) {
        std::string text;
        for (const Key& key : keys) {
            const std::string name = KeyName(key, wording);
            text += (text.empty() ? "" : separator) +
                    (key.named == Named::None ? mark + name + mark : name);
        }
        return text;
    };
    if (sameInBoth) {
        return joined(KeyWording::English, " oder/or ");
    }
    return joined(KeyWording::German, " oder ") + " / " + joined(KeyWording::English, " or ");
}

std::string KeyPlaceName(KeyPlace place, KeyWording wording) {
    const bool german = wording == KeyWording::German;
    switch (place) {
    case kOnVideo:
        return german ? "Auf dem Video, im Fenster wie im Vollbild"
                      : "On the video, in the window and in full screen";
    case kOnSlider:
        return german ? "Auf dem Schieberegler (Tab oder ein Klick gibt ihm den Tastaturfokus)"
                      : "On the slider (Tab or a click gives it the keyboard focus)";
    case kInFullScreen:
        return german ? "Im Vollbild, wo immer der Tastaturfokus ist"
                      : "In full screen, wherever the keyboard focus is";
    case kOnButton:
        return german ? "Auf einem Knopf mit dem Tastaturfokus"
                      : "On a button that has the keyboard focus";
    case kInTeletext:
        return german ? "Im Videotext auf dem Video (die übrigen Tasten gelten weiter)"
                      : "In teletext on the video (the other keys still apply)";
    }
    return {};
}
