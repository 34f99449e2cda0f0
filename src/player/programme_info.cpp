/*
 * Builds the lines of the programme information and the marks that programme jumps go to. Places
 * come in three measures: the player's position in seconds, the byte offset in the recording and
 * the broadcast's UTC time. The helpers convert between them, by bisection where only the way from
 * position to offset is at hand. ProgrammeFactsAt gathers the facts that ProgrammeInfoLines puts
 * into words, except the audio and subtitle lists, which it leaves as they are by default.
 * ProgrammeMarks gives the list that JumpFrom searches.
 */
#include "programme_info.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ts_index.h"
#include "ts_packet.h"
#include "ts_source.h"

namespace {

std::string Join(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) {
        out += (out.empty() ? "" : ", ") + item;
    }
    return out;
}

std::string Details(const TsEvent& event) {
    std::vector<std::string> parts;
    if (!event.GenreName().empty()) {
        parts.emplace_back(event.GenreName());
    }
    // An age of 0 or less counts as no age limit and adds no part.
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
    // The span is empty for an event without a start time; the line then begins with the title.
    const std::string span = EventSpan(event, offset);
    lines.push_back({(span.empty() ? "" : span + "  ") +
                         (event.title.empty() ? std::string("(ohne Titel)") : event.title),
                     true});
    if (!event.shortText.empty()) {
        lines.push_back({event.shortText});
    }
    // Skipped where it merely repeats the short text, which would otherwise show twice.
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

// Where in the recording the picture `position` seconds in lies (mpv's time is the presented
// one less the demuxer's start time); -1 where no timing is known.
std::int64_t OffsetOf(const TsSource& source, double startTime, double position) {
    // The start time is added back because the player counts from it while the stream's timestamps
    // do not. The sum is wrapped since those timestamps come from a counter that starts over.
    return source.OffsetAt(TsClockWrap(std::llround((startTime + position) * kTsClockHz)));
}

// The broadcast's time at the picture `position` seconds in: the last time it told at or before
// the bytes there, and the playing time since. Where the offsets give no position (no timing),
// the time told last.
std::optional<std::int64_t> AirTime(const TsSource& source, const TsServiceInfo& info,
                                    double startTime, double position) {
    const auto offsetOf = [&](double p) { return OffsetOf(source, startTime, p); };
    const std::int64_t offset = offsetOf(position);
    const TsTimeSample* told = nullptr;
    for (const TsTimeSample& sample : info.TimeSamples()) {
        // Ends at the first sample past the offset, which needs the samples in offset order. The
        // test of `told` keeps the first sample even where it lies later: with samples at 100 and
        // 500, offset 300 takes the one at 100, and so does offset 50. With an unknown offset the
        // loop runs through and the last sample stays.
        if (offset >= 0 && sample.offset > offset && told) {
            break;
        }
        told = &sample;
    }
    if (!told) {
        return std::nullopt;
    }
    if (offset < 0) {
        return told->utc;
    }
    // The presented time of the bytes the time was told in: offsets grow with the time.
    double low = 0.0;
    // Bisects for the moment the sample's bytes are presented; `high` ends as the answer. A span
    // of 7200 s is below 0.01 s after 20 halvings, so 40 rounds are only a bound. Where the sample
    // lies after the position, `high` never moves and no time is added below.
    double high = std::max(position, 0.0);
    for (int i = 0; i < 40 && high - low > 0.01; ++i) {
        const double mid = (low + high) / 2;
        (offsetOf(mid) < told->offset ? low : high) = mid;
    }
    // Rounded to whole seconds: with the sample presented at 97.4 s and the position at 100 s, 3
    // seconds are added to the time told.
    return told->utc + std::llround(std::max(0.0, position - high));
}

// The position (seconds, mpv's) of the first picture at or after `offset`, from the complete
// index; none before it is complete.
std::optional<double> PicturePosition(const TsSource& source, double startTime,
                                      std::int64_t offset) {
    const std::optional<std::int64_t> pts = source.PictureTimeAt(offset);
    if (!pts) {
        return std::nullopt;
    }
    // The difference is taken on the wrapping clock, not by plain subtraction, so that a counter
    // starting over within the recording does not throw the position off.
    return static_cast<double>(TsClockDiff(*pts, std::llround(startTime * kTsClockHz))) /
           kTsClockHz;
}

// The position (seconds) of the bytes at `offset`: offsets grow with the time.
double PositionOfOffset(const TsSource& source, double startTime, double length,
                        std::int64_t offset) {
    double low = 0.0;
    // The search covers the whole length and ends within a millisecond, after 23 halvings for 7200
    // s. An offset beyond all that are probed leaves `high` at the length.
    double high = std::max(length, 0.0);
    for (int i = 0; i < 50 && high - low > 0.001; ++i) {
        const double mid = (low + high) / 2;
        (OffsetOf(source, startTime, mid) < offset ? low : high) = mid;
    }
    return high;
}

// The position where the broadcast's clock reads `utc`, from the time told nearest before it;
// none without a time told.
std::optional<double> PositionOfAirTime(const TsSource& source, const TsServiceInfo& info,
                                        double startTime, double length, std::int64_t utc) {
    // Takes the last sample not later than `utc`, or the first one where all are later. In that
    // case the difference added below is negative, and the result can lie before the recording's
    // start: ProgrammeMarks drops such positions.
    const TsTimeSample* told = nullptr;
    for (const TsTimeSample& sample : info.TimeSamples()) {
        if (told && sample.utc > utc) {
            break;
        }
        told = &sample;
    }
    if (!told) {
        return std::nullopt;
    }
    // Counts broadcast time as playing time from the sample on, which holds while the recording
    // runs without a gap between the two. Starting from the nearest earlier sample keeps that
    // stretch short.
    return PositionOfOffset(source, startTime, length, told->offset) +
           static_cast<double>(utc - told->utc);
}

// "00:01:05" for a position in seconds.
std::string Clock(double seconds) {
    // The upper limit is 99:59:59, which keeps the hours at two digits. Fractions are cut off, not
    // rounded: 3725.9 gives "01:02:05".
    const auto whole = static_cast<long long>(std::clamp(seconds, 0.0, 359999.0));
    char text[40];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                  whole % 60);
    return text;
}

// `count` is the number of faults, `positions` only the places known for some of them. Five faults
// with three places end in ", …)"; with no place at all the text is empty and the count stands
// alone.
std::string Places(const std::vector<double>& positions, std::uint64_t count) {
    std::string out;
    for (double p : positions) {
        out += (out.empty() ? " (bei " : ", ") + Clock(p);
    }
    if (!out.empty()) {
        out += count > positions.size() ? ", …)" : ")";
    }
    return out;
}

std::string ReceptionLine(const std::optional<ProgrammeFacts::Reception>& reception) {
    if (!reception) {
        return "Empfang: wird noch geprüft …";
    }
    std::vector<std::string> parts;
    if (reception->breaks > 0) {
        parts.push_back(std::to_string(reception->breaks) +
                        (reception->breaks == 1 ? " Paketverlust" : " Paketverluste") +
                        Places(reception->breakPositions, reception->breaks));
    }
    if (reception->gaps > 0) {
        parts.push_back(std::to_string(reception->gaps) +
                        (reception->gaps == 1 ? " Sprung der Uhr" : " Sprünge der Uhr") +
                        Places(reception->gapPositions, reception->gaps));
    }
    // Decimal megabytes: 2500000 bytes count as 2.5 MB.
    if (reception->skippedBytes > 0) {
        char text[48];
        std::snprintf(text, sizeof text, "%.1f MB ohne Aufnahme",
                      static_cast<double>(reception->skippedBytes) / 1e6);
        parts.emplace_back(text);
    }
    // The reception is called undisturbed only where breaks, gaps and skipped bytes are all zero.
    return parts.empty() ? std::string("Empfang: ungestört") : "Empfang: " + Join(parts);
}

} // namespace

std::string TimeOfDay(std::int64_t utc, int offsetMinutes, bool seconds) {
    // Seconds into the local day. 23:30 UTC with an offset of 60 minutes is 88200, which wraps to
    // 1800, so "00:30".
    std::int64_t local = (utc + std::int64_t{offsetMinutes} * 60) % 86400;
    // The remainder of a negative number is negative in C++; -60 becomes 86340, so "23:59".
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

std::string EventSpan(const TsEvent& event, int offsetMinutes) {
    if (event.start == kTsNoTime) {
        return {};
    }
    std::string span = TimeOfDay(event.start, offsetMinutes);
    // Without a positive duration the end is unknown and only the start is given. A start at 20:15
    // and 5400 seconds give "20:15–21:45".
    if (event.duration > 0) {
        span += "–" + TimeOfDay(event.start + event.duration, offsetMinutes);
    }
    return span;
}

std::vector<InfoLine> ProgrammeInfoLines(const ProgrammeFacts& facts) {
    std::vector<InfoLine> lines;
    // Every time of day below uses this one offset, so the lines agree with each other even where
    // the broadcast gave none and the default stands in.
    const int offset = facts.localOffsetMinutes.value_or(kDefaultOffsetMinutes);
    // Only where service, both events and air time are all missing is there nothing to tell; a
    // single one of them leads to the other branch. The lines on reception and subtitles follow
    // either way.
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
            // The start is left out of the line where the event has none, since the marker value
            // would otherwise print as a time of day.
            const std::string start = facts.following->start == kTsNoTime
                                          ? std::string()
                                          : " ab " + TimeOfDay(facts.following->start, offset);
            lines.push_back({"Danach" + start + ": " + facts.following->title});
        }
        if (facts.airUtc) {
            lines.push_back({"Gesendet um " + TimeOfDay(*facts.airUtc, offset, true)});
        }
    }
    lines.push_back({ReceptionLine(facts.reception)});
    if (!facts.audio.empty()) {
        lines.push_back({"Ton: " + Join(facts.audio)});
    }
    lines.push_back({"Untertitel: " +
                     (facts.subtitles.empty() ? std::string("keine") : Join(facts.subtitles))});
    return lines;
}

namespace {

// The reception as the complete index found it, with the places of its first faults.
std::optional<ProgrammeFacts::Reception> ReceptionOf(const TsSource& source, double startTime) {
    // The index is used only once complete: counts from a partial one would read as a verdict on
    // the whole recording. Until then the result is empty, and ReceptionLine says the check is
    // still running.
    const std::shared_ptr<const TsIndex> index = source.IndexComplete() ? source.Index() : nullptr;
    if (!index) {
        return std::nullopt;
    }
    constexpr std::size_t kPlaces = 3;
    const TsReception& seen = index->Reception();
    ProgrammeFacts::Reception reception;
    reception.breaks = seen.breakCount;
    reception.gaps = seen.gapCount;
    reception.skippedBytes = seen.skippedBytes;
    const auto at = [&](std::int64_t offset, std::vector<double>& positions) {
        if (const auto seconds = PicturePosition(source, startTime, offset)) {
            // Faults in quick succession would print the same second several times, so one that
            // reads like the place before it is skipped. One without a known picture position is
            // skipped too.
            if (positions.empty() || Clock(*seconds) != Clock(positions.back())) {
                positions.push_back(*seconds);
            }
        }
    };
    // The limit is on places found, not on faults looked at, so the loop goes on past skipped
    // faults until three places stand or the list ends.
    for (std::size_t i = 0; i < seen.breaks.size() && reception.breakPositions.size() < kPlaces;
         ++i) {
        at(seen.breaks[i].offset, reception.breakPositions);
    }
    for (std::size_t i = 0; i < seen.gaps.size() && reception.gapPositions.size() < kPlaces; ++i) {
        at(seen.gaps[i].offset, reception.gapPositions);
    }
    return reception;
}

} // namespace

ProgrammeFacts ProgrammeFactsAt(const TsSource& source, double startTime, double position) {
    ProgrammeFacts facts;
    facts.reception = ReceptionOf(source, startTime);
    const std::shared_ptr<const TsServiceInfo> info = source.ServiceInfo();
    // Without service tables the reception is still returned; it comes from the index and does not
    // need them.
    if (!info) {
        return facts;
    }
    const std::uint16_t number = source.ServiceNumber();
    if (const TsSdtService* service = info->Service(number)) {
        facts.serviceName = service->name;
    }
    // An unknown offset is -1 and becomes 0 here, so the guide is then asked about the start of
    // the recording.
    const std::int64_t offset = std::max<std::int64_t>(0, OffsetOf(source, startTime, position));
    if (const TsServiceGuide* guide = info->Guide(number)) {
        if (const TsGuideEntry* entry = guide->At(offset)) {
            if (entry->present) {
                facts.present = *entry->present;
            }
            if (entry->following) {
                facts.following = *entry->following;
            }
        }
    }
    facts.airUtc = AirTime(source, *info, startTime, position);
    // The offset is looked up for the moment on air. Without an air time it stays unset, and
    // ProgrammeInfoLines falls back on its default.
    if (facts.airUtc) {
        facts.localOffsetMinutes = info->LocalOffsetMinutes("", *facts.airUtc);
    }
    return facts;
}

std::vector<ProgrammeMark> ProgrammeMarks(const TsSource& source, double startTime, double length) {
    std::vector<ProgrammeMark> marks;
    const std::shared_ptr<const TsServiceInfo> info = source.ServiceInfo();
    const TsServiceGuide* guide = info ? info->Guide(source.ServiceNumber()) : nullptr;
    if (!guide || guide->entries.empty()) {
        return marks;
    }
    // Both bounds are exclusive: JumpFrom goes to 0 and to the length by itself, so a mark there
    // would add no new target.
    const auto inside = [&](double p) { return p > 0.0 && p < length; };
    // One offset serves all marks. It is the one for the latest time told, or the default where no
    // time or no offset is known.
    const int offsetMinutes = [&] {
        const std::optional<TsTimeSample> latest = info->LatestTime();
        return latest ? info->LocalOffsetMinutes("", latest->utc).value_or(kDefaultOffsetMinutes)
                      : kDefaultOffsetMinutes;
    }();
    const auto add = [&](double position, const TsEvent& event, bool end) {
        ProgrammeMark mark{position, event.title, end, {}};
        const std::int64_t at = end ? event.start + event.duration : event.start;
        // An event without a start gets no time of day, neither for its start nor for its end, and
        // MarkText leaves the time out.
        if (event.start != kTsNoTime) {
            mark.timeOfDay = TimeOfDay(at, offsetMinutes);
        }
        marks.push_back(mark);
    };
    const std::vector<const TsGuideEntry*> boundaries = guide->Boundaries();
    // Changes within the recording decide alone. This branch returns even where no change could be
    // placed, as before the index is complete, so the list can be empty although there are
    // boundaries.
    if (!boundaries.empty()) {
        // Where the running programme changes in the recording, the change is its start: the
        // first picture after the table that tells it. Only a pass over the whole recording
        // sees where that is (the open reads its head and tail alone).
        for (const TsGuideEntry* entry : boundaries) {
            const std::optional<double> at = PicturePosition(source, startTime, entry->offset);
            if (entry->present && at) {
                // The clamp keeps a picture time slightly outside the recording from becoming a
                // seek target beyond its ends.
                add(std::clamp(*at, 0.0, length), *entry->present, false);
            }
        }
        return marks;
    }
    // One programme: its start and end where the broadcast's clock places them in the
    // recording, past the padding the receiver recorded before and after it.
    const TsGuideEntry& only = guide->entries.front();
    // With no change in the recording the first entry stands for all of it. Its start is needed
    // for both marks, as the end is reckoned from it.
    if (!only.present || only.present->start == kTsNoTime) {
        return marks;
    }
    const TsEvent& event = *only.present;
    // A recording of 6600 s whose clock reads 20:10 at position 0, with a programme from 20:15 to
    // 21:45, gets marks at 300 and 5700. The start is added before the end, which gives JumpFrom
    // the ascending order it needs.
    if (const auto start = PositionOfAirTime(source, *info, startTime, length, event.start);
        start && inside(*start)) {
        add(*start, event, false);
    }
    if (event.duration > 0) {
        if (const auto end =
                PositionOfAirTime(source, *info, startTime, length, event.start + event.duration);
            end && inside(*end)) {
            add(*end, event, true);
        }
    }
    return marks;
}

// Expects the marks in ascending order, as it takes the first match going forward and the last one
// going back. With an empty list it jumps straight to the end or the start.
ProgrammeJump JumpFrom(const std::vector<ProgrammeMark>& marks, double position, double length,
                       int direction) {
    // A mark just passed counts as passed: Page Up a moment after one goes to the one before.
    constexpr double kNear = 2.0;
    if (direction > 0) {
        for (const ProgrammeMark& mark : marks) {
            // The half second keeps a position on a mark, or just short of it, from finding that
            // same mark again: with marks at 300 and 5700, a jump forward from 299.8 goes to 5700.
            if (mark.position > position + 0.5) {
                return {mark.position, MarkText(mark)};
            }
        }
        return {length, "Ende der Aufnahme"};
    }
    for (auto mark = marks.rbegin(); mark != marks.rend(); ++mark) {
        // With a mark at 300 and none before it, going back from 303 leads to 300, but from 301 to
        // the start of the recording.
        if (mark->position < position - kNear) {
            return {mark->position, MarkText(*mark)};
        }
    }
    return {0.0, "Anfang der Aufnahme"};
}

// Gives texts such as "Sendung: Krimi, ab 20:15" and "Ende: Krimi, 21:45"; the part from the comma
// on is dropped where no time is known.
std::string MarkText(const ProgrammeMark& mark) {
    const std::string title = mark.title.empty() ? std::string("ohne Titel") : mark.title;
    if (mark.end) {
        return "Ende: " + title + (mark.timeOfDay.empty() ? "" : ", " + mark.timeOfDay);
    }
    return "Sendung: " + title + (mark.timeOfDay.empty() ? "" : ", ab " + mark.timeOfDay);
}
