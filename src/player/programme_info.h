#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ts_si_tables.h"

class TsSource;

/// What the programme information on the picture tells, as the engine gathered it from the
/// recording: the service, the programme running at the picture shown and the next, the
/// broadcast's time at that picture, and the tracks.
struct ProgrammeFacts {
    std::string serviceName;
    std::optional<TsEvent> present;
    std::optional<TsEvent> following;
    /// UTC seconds of the picture shown, as the broadcast's clock (TDT/TOT) tells it.
    std::optional<std::int64_t> airUtc;
    /// Minutes local time is ahead of UTC, from the TOT; none where it tells none.
    std::optional<int> localOffsetMinutes;
    /// The sound tracks and subtitles by their labels ("Deutsch (Audiodeskription)").
    std::vector<std::string> audio;
    std::vector<std::string> subtitles;
    /// How damaged the recording is, as the pass over all of it found it; none before that
    /// pass is complete.
    struct Reception {
        std::uint64_t breaks = 0; ///< packets lost or flagged damaged
        std::uint64_t gaps = 0;   ///< steps of the clock
        std::int64_t skippedBytes = 0;
        /// Positions (seconds) of the first breaks and gaps.
        std::vector<double> breakPositions;
        std::vector<double> gapPositions;
    };
    std::optional<Reception> reception;
};

/// One line of the panel: a heading or a paragraph that may wrap.
struct InfoLine {
    std::string text;
    bool heading = false;
};

/// The programme information as the panel shows it, in German. Where the recording carries no
/// service or programme information at all, one line says so (the tracks follow).
std::vector<InfoLine> ProgrammeInfoLines(const ProgrammeFacts& facts);

/// "20:15" for UTC seconds `utc`, shown `offsetMinutes` ahead (local time).
std::string TimeOfDay(std::int64_t utc, int offsetMinutes, bool seconds = false);
/// "20:15–21:45" for the event's start and end in local time (`offsetMinutes` ahead of UTC),
/// "20:15" where it has no duration; empty where it has no start.
std::string EventSpan(const TsEvent& event, int offsetMinutes);
/// The minutes local time is taken to be ahead of UTC where the broadcast tells none: German
/// recordings come from Central European Time.
inline constexpr int kDefaultOffsetMinutes = 60;

/// What the recording tells of the programme at the picture `position` seconds in (mpv's time:
/// the presented one less `startTime`), from the source's service information; no tracks.
ProgrammeFacts ProgrammeFactsAt(const TsSource& source, double startTime, double position);

/// A place Page Up and Page Down go to: a programme's start, or its end.
struct ProgrammeMark {
    double position = 0.0;
    std::string title;
    bool end = false;
    std::string timeOfDay; ///< "20:15"; empty where the guide gives no time
};

/// The marks of a recording `length` seconds long, in order: where its running programme changes
/// (EIT present/following as it changes over the recording), each programme's start; where it
/// has one programme only, that programme's start and end as the broadcast's clock places them,
/// where they lie inside the recording. None where the recording carries no guide.
std::vector<ProgrammeMark> ProgrammeMarks(const TsSource& source, double startTime, double length);

/// Where Page Down (`direction` 1) or Page Up (-1) goes from `position`, and the message naming
/// it ("Sendung: Tatort, ab 20:15"); past the last mark the end of the recording, before the
/// first its start.
struct ProgrammeJump {
    double position = 0.0;
    std::string text;
};
ProgrammeJump JumpFrom(const std::vector<ProgrammeMark>& marks, double position, double length,
                       int direction);
/// The message for a mark.
std::string MarkText(const ProgrammeMark& mark);
