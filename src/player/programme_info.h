#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ts_si_tables.h"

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
