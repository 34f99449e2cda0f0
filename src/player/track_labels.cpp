/*
 * Builds the German labels for languages, subtitles and audio tracks. Both track labels start with
 * LanguageName and let Joined put their notes in brackets after it.
 */
#include "track_labels.h"

#include <cctype>
#include <vector>

#include "language.h"

namespace {

std::string Upper(std::string text) {
    for (char& c : text) {
        // The cast matters: toupper is undefined for a negative char, which a byte above 127 can
        // be.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string Joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) {
        text += (text.empty() ? "" : ", ") + part;
    }
    // No notes means no brackets, so an audio track without any is labelled by its language alone.
    return text.empty() ? text : " (" + text + ")";
}

} // namespace

std::string LanguageName(const std::string& code) {
    if (code.empty()) {
        return "unbekannte Sprache";
    }
    const Language* language = FindLanguage(code);
    // Covers both a code that is not found and an entry without a German name.
    return language && !language->german.empty() ? std::string(language->german) : Upper(code);
}

std::string SubtitleLabel(const SubtitleOption& option) {
    std::vector<std::string> notes;
    if (option.hearingImpaired) {
        notes.push_back("für Hörgeschädigte");
    }
    // One of the two is added every time, so a subtitle label always has brackets, as in "Deutsch
    // (für Hörgeschädigte, Videotext 150)".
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
