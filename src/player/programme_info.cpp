#include "programme_info.h"

#include <cstdio>

namespace {

// The broadcast tells UTC; without a TOT, German recordings are shown in Central European
// Time, the zone most of them come from.
constexpr int kDefaultOffsetMinutes = 60;

std::string Join(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) {
        out += (out.empty() ? "" : ", ") + item;
    }
    return out;
}

std::string Span(const TsEvent& event, int offset) {
    if (event.start == kTsNoTime) {
        return {};
    }
    std::string span = TimeOfDay(event.start, offset);
    if (event.duration > 0) {
        span += "–" + TimeOfDay(event.start + event.duration, offset);
    }
    return span;
}

std::string Details(const TsEvent& event) {
    std::vector<std::string> parts;
    if (!event.GenreName().empty()) {
        parts.emplace_back(event.GenreName());
    }
    if (const int age = event.MinimumAge(); age > 0) {
        parts.push_back("ab " + std::to_string(age) + " Jahren");
    }
    std::string out;
    for (const std::string& part : parts) {
        out += (out.empty() ? "" : " · ") + part;
    }
    return out;
}

void AddEvent(std::vector<InfoLine>& lines, const TsEvent& event, int offset) {
    const std::string span = Span(event, offset);
    lines.push_back({(span.empty() ? "" : span + "  ") +
                         (event.title.empty() ? std::string("(ohne Titel)") : event.title),
                     true});
    if (!event.shortText.empty()) {
        lines.push_back({event.shortText});
    }
    if (!event.extendedText.empty() && event.extendedText != event.shortText) {
        lines.push_back({event.extendedText});
    }
    for (const TsEventItem& item : event.items) {
        lines.push_back({item.description + (item.description.empty() ? "" : ": ") + item.text});
    }
    if (const std::string details = Details(event); !details.empty()) {
        lines.push_back({details});
    }
}

} // namespace

std::string TimeOfDay(std::int64_t utc, int offsetMinutes, bool seconds) {
    std::int64_t local = (utc + std::int64_t{offsetMinutes} * 60) % 86400;
    if (local < 0) {
        local += 86400;
    }
    char text[16];
    if (seconds) {
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(local / 3600),
                      static_cast<int>(local / 60 % 60), static_cast<int>(local % 60));
    } else {
        std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(local / 3600),
                      static_cast<int>(local / 60 % 60));
    }
    return text;
}

std::vector<InfoLine> ProgrammeInfoLines(const ProgrammeFacts& facts) {
    std::vector<InfoLine> lines;
    const int offset = facts.localOffsetMinutes.value_or(kDefaultOffsetMinutes);
    if (facts.serviceName.empty() && !facts.present && !facts.following && !facts.airUtc) {
        lines.push_back({"Die Aufnahme enthält keine Programminformation.", true});
    } else {
        lines.push_back(
            {facts.serviceName.empty() ? std::string("Unbekannter Sender") : facts.serviceName,
             true});
        if (facts.present) {
            AddEvent(lines, *facts.present, offset);
        } else {
            lines.push_back({"Keine Angaben zur laufenden Sendung."});
        }
        if (facts.following) {
            const std::string start = facts.following->start == kTsNoTime
                                          ? std::string()
                                          : " ab " + TimeOfDay(facts.following->start, offset);
            lines.push_back({"Danach" + start + ": " + facts.following->title});
        }
        if (facts.airUtc) {
            lines.push_back({"Gesendet um " + TimeOfDay(*facts.airUtc, offset, true)});
        }
    }
    if (!facts.audio.empty()) {
        lines.push_back({"Ton: " + Join(facts.audio)});
    }
    lines.push_back({"Untertitel: " +
                     (facts.subtitles.empty() ? std::string("keine") : Join(facts.subtitles))});
    return lines;
}
