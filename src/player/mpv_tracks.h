#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <mpv/client.h>

#include "language.h"
#include "ts_program_map.h"

/// One entry of mpv's track list, as far as the player chooses by it.
struct MpvTrack {
    std::int64_t id = 0;
    std::string type; ///< "video", "audio" or "sub"
    std::string lang; ///< as the stream declares it, "" when it does not
    bool forced = false;
    std::string codec{};         ///< as mpv names it: "dvb_subtitle", "dvb_teletext", "eac3", ...
    std::int64_t srcId = -1;     ///< the stream's id in the recording (its PID); -1 when unknown
    bool visualImpaired = false; ///< audio description
    /// An audio description that is the description alone, meant to be mixed into the main
    /// sound, rather than a complete mix.
    bool receiverMix = false;
    bool hearingImpaired = false;
};

/// The value under `key` in a node map; null when `map` is no map or has no such key.
const mpv_node* FindNode(const mpv_node& map, const char* key);
/// The integer under `key` in a node map; none when it is missing or of another type.
std::optional<std::int64_t> NodeInt(const mpv_node& map, const char* key);

/// The loaded file's tracks; empty when there are none or the list cannot be read.
std::vector<MpvTrack> ReadTracks(mpv_handle* handle);

/// `tracks` with what the recording's PMT says of their streams (`streams`, see
/// ReadStreamDescriptors), each found by its src-id: lavf's transport stream demuxer numbers a
/// stream by its PID. The PMT's language replaces mpv's where it gives one; audio description
/// and hard of hearing count where either says so.
std::vector<MpvTrack> WithStreamFacts(std::vector<MpvTrack> tracks,
                                      const std::vector<TsStream>& streams);

/// The subtitle to show: a forced one, a German one first; none when no subtitle is forced.
std::optional<std::int64_t> ForcedSubtitle(const std::vector<MpvTrack>& tracks);

/// The first video track; none in a recording without video.
std::optional<std::int64_t> FirstVideo(const std::vector<MpvTrack>& tracks);
