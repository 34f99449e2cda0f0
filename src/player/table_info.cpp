/*
 * Turns the tables gathered in a TsServiceInfo into German text lines: a fixed heading, the time
 * of broadcast, then a block for each service. TableInfoLines picks the services and a single UTC
 * offset and hands that offset to the helpers, so the date and the times agree across the lines.
 * AirLine needs at least one time sample, which TableInfoLines checks before calling it.
 */
#include "table_info.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "ts_service_info.h"

namespace {

// "22.01.2019" for UTC seconds `utc`, shown `offsetMinutes` ahead (local time).
std::string DateOf(std::int64_t utc, int offsetMinutes) {
    // Days since 1970-01-01 to the civil date (the proleptic Gregorian calendar).
    std::int64_t days = utc + std::int64_t{offsetMinutes} * 60;
    // Up to here the variable holds local seconds. Subtracting 86399 makes the division round down
    // before 1970, so second -1 falls on day -1 and not on day 0. Adding 719468 counts from 1
    // March of year 0, which puts a leap day at the end of its year.
    days = (days >= 0 ? days : days - 86399) / 86400 + 719468;
    // For 22.01.2019, day 17918 becomes 737386: era 5, dayOfEra 6901, yearOfEra 18, dayOfYear 327,
    // mp 10. That gives day 22 and month 1, and January belongs to the March-based year before,
    // hence the added 1.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t mp = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    char text[32];
    std::snprintf(text, sizeof text, "%02d.%02d.%04lld", static_cast<int>(day),
                  static_cast<int>(month), static_cast<long long>(year));
    return text;
}

// When the recording was broadcast: from the first time told to the last.
std::string AirLine(const TsServiceInfo& info, int offset) {
    const std::int64_t first = info.TimeSamples().front().utc;
    const std::int64_t last = info.LatestTime() ? info.LatestTime()->utc : first;
    std::string line = "Gesendet am " + DateOf(first, offset);
    // Also taken where the last time lies before the first, so a span never runs backwards.
    if (last - first < 1) {
        return line + " um " + TimeOfDay(first, offset, true);
    }
    return line + " von " + TimeOfDay(first, offset, true) + " bis " +
           TimeOfDay(last, offset, true);
}

// The services to show: the SDT's of this transport stream, then those the EIT of this
// transport stream tells of that it does not name.
std::vector<std::uint16_t> ServicesOf(const TsServiceInfo& info) {
    std::vector<std::uint16_t> ids;
    // Keeps the order of first mention and drops repeats, so a service in both tables keeps its
    // SDT place.
    const auto add = [&](std::uint16_t id) {
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) {
            ids.push_back(id);
        }
    };
    for (const TsSdtService& service : info.Services()) {
        if (service.actual) {
            add(service.serviceId);
        }
    }
    for (const TsServiceGuide& guide : info.Guides()) {
        if (guide.actual) {
            add(guide.serviceId);
        }
    }
    return ids;
}

void AddService(std::vector<InfoLine>& lines, const TsServiceInfo& info, std::uint16_t id,
                int offset) {
    const TsSdtService* service = info.Service(id);
    lines.push_back(
        {service && !service->name.empty() ? service->name : "Programm " + std::to_string(id),
         true});
    const TsServiceGuide* guide = info.Guide(id);
    // Without guide entries the service still keeps its heading line.
    if (!guide || guide->entries.empty()) {
        return;
    }
    // As told last: in a recording of the tables alone there is no picture to place it at.
    const TsGuideEntry& entry = guide->entries.back();
    if (entry.present) {
        // An empty span leaves out the two separating spaces as well, so the line starts with the
        // title.
        const std::string span = EventSpan(*entry.present, offset);
        const std::string& title = entry.present->title;
        lines.push_back(
            {(span.empty() ? "" : span + "  ") + (title.empty() ? "(ohne Titel)" : title)});
    }
    if (entry.following) {
        const std::string start = entry.following->start == kTsNoTime
                                      ? std::string()
                                      : " ab " + TimeOfDay(entry.following->start, offset);
        lines.push_back({"Danach" + start + ": " + entry.following->title});
    }
}

} // namespace

std::vector<InfoLine> TableInfoLines(const TsServiceInfo& info) {
    const std::vector<std::uint16_t> services = ServicesOf(info);
    if (services.empty() && info.TimeSamples().empty()) {
        return {};
    }
    const std::optional<TsTimeSample> latest = info.LatestTime();
    // Looked up at the latest time told, since the offset can change with the season; without a
    // time or a known offset the default serves.
    const int offset =
        latest ? info.LocalOffsetMinutes("", latest->utc).value_or(kDefaultOffsetMinutes)
               : kDefaultOffsetMinutes;
    std::vector<InfoLine> lines;
    lines.push_back({"Nur Programminformation, kein Bild und kein Ton", true});
    if (!info.TimeSamples().empty()) {
        lines.push_back({AirLine(info, offset)});
    }
    for (const std::uint16_t id : services) {
        AddService(lines, info, id, offset);
    }
    return lines;
}
