#include "track_labels.h"

#include <cctype>
#include <vector>

namespace {

struct Name {
    const char* code;
    const char* german;
};

// The languages of European broadcasts, in both ISO 639-2 forms where they differ, and the codes
// broadcasters use for the original sound track.
constexpr Name kNames[] = {
    {"deu", "Deutsch"},
    {"ger", "Deutsch"},
    {"de", "Deutsch"},
    {"eng", "Englisch"},
    {"fra", "Französisch"},
    {"fre", "Französisch"},
    {"ita", "Italienisch"},
    {"spa", "Spanisch"},
    {"por", "Portugiesisch"},
    {"nld", "Niederländisch"},
    {"dut", "Niederländisch"},
    {"dan", "Dänisch"},
    {"swe", "Schwedisch"},
    {"nor", "Norwegisch"},
    {"fin", "Finnisch"},
    {"pol", "Polnisch"},
    {"ces", "Tschechisch"},
    {"cze", "Tschechisch"},
    {"slk", "Slowakisch"},
    {"slo", "Slowakisch"},
    {"hun", "Ungarisch"},
    {"ron", "Rumänisch"},
    {"rum", "Rumänisch"},
    {"bul", "Bulgarisch"},
    {"hrv", "Kroatisch"},
    {"srp", "Serbisch"},
    {"slv", "Slowenisch"},
    {"ell", "Griechisch"},
    {"gre", "Griechisch"},
    {"tur", "Türkisch"},
    {"rus", "Russisch"},
    {"ukr", "Ukrainisch"},
    {"ara", "Arabisch"},
    {"heb", "Hebräisch"},
    {"zho", "Chinesisch"},
    {"chi", "Chinesisch"},
    {"jpn", "Japanisch"},
    {"kor", "Koreanisch"},
    {"lat", "Latein"},
    {"ltz", "Luxemburgisch"},
    {"roh", "Rätoromanisch"},
    {"dsb", "Niedersorbisch"},
    {"hsb", "Obersorbisch"},
    {"qaa", "Originalton"},
    {"qad", "Audiodeskription"},
    {"mul", "mehrsprachig"},
    {"und", "unbestimmte Sprache"},
};

std::string Upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string Joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) {
        text += (text.empty() ? "" : ", ") + part;
    }
    return text.empty() ? text : " (" + text + ")";
}

} // namespace

std::string LanguageName(const std::string& code) {
    if (code.empty()) {
        return "unbekannte Sprache";
    }
    for (const Name& n : kNames) {
        if (code == n.code) {
            return n.german;
        }
    }
    return Upper(code);
}

std::string SubtitleLabel(const SubtitleOption& option) {
    std::vector<std::string> notes;
    if (option.hearingImpaired) {
        notes.push_back("für Hörgeschädigte");
    }
    notes.push_back(option.Teletext() ? "Videotext " + std::to_string(option.teletextPage) : "DVB");
    return LanguageName(option.lang) + Joined(notes);
}

std::string AudioLabel(const MpvTrack& audio) {
    std::vector<std::string> notes;
    if (audio.visualImpaired) {
        notes.push_back("Audiodeskription");
    }
    if (audio.codec == "ac3") {
        notes.push_back("Dolby Digital");
    } else if (audio.codec == "eac3") {
        notes.push_back("Dolby Digital Plus");
    }
    return LanguageName(audio.lang) + Joined(notes);
}
