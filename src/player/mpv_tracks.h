#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <mpv/client.h>

#include "language.h"

/// One entry of mpv's track list, as far as the player chooses by it.
struct MpvTrack {
    std::int64_t id = 0;
    std::string type; ///< "video", "audio" or "sub"
    std::string lang; ///< as the stream declares it, "" when it does not
    bool forced = false;
    std::string codec{};         ///< as mpv names it: "dvb_subtitle", "dvb_teletext", "eac3", ...
    std::int64_t srcId = -1;     ///< the stream's id in the recording (its PID); -1 when unknown
    bool visualImpaired = false; ///< audio description
    bool hearingImpaired = false;
};

/// The value under `key` in a node map; null when `map` is no map or has no such key.
const mpv_node* FindNode(const mpv_node& map, const char* key);
/// The integer under `key` in a node map; none when it is missing or of another type.
std::optional<std::int64_t> NodeInt(const mpv_node& map, const char* key);

/// The loaded file's tracks; empty when there are none or the list cannot be read.
std::vector<MpvTrack> ReadTracks(mpv_handle* handle);

/// The subtitle to show: a forced one, a German one first; none when no subtitle is forced.
std::optional<std::int64_t> ForcedSubtitle(const std::vector<MpvTrack>& tracks);

/// The first video track; none in a recording without video.
std::optional<std::int64_t> FirstVideo(const std::vector<MpvTrack>& tracks);
