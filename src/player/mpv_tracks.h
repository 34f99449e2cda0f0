#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <mpv/client.h>

/// One entry of mpv's track list, as far as the player chooses by it.
struct MpvTrack {
    std::int64_t id = 0;
    std::string type; ///< "video", "audio" or "sub"
    std::string lang; ///< as the stream declares it, "" when it does not
    bool forced = false;
};

/// The loaded file's tracks; empty when there are none or the list cannot be read.
std::vector<MpvTrack> ReadTracks(mpv_handle* handle);

/// The subtitle to show: a forced one, a German one first; none when no subtitle is forced.
std::optional<std::int64_t> ForcedSubtitle(const std::vector<MpvTrack>& tracks);

/// The first video track; none in a recording without video.
std::optional<std::int64_t> FirstVideo(const std::vector<MpvTrack>& tracks);
