#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mpv_tracks.h"
#include "ts_teletext.h"

/// One subtitle the viewer can choose: a DVB subtitle track, or one subtitle page of a teletext
/// track (a teletext stream may carry several, one per language).
struct SubtitleOption {
    std::int64_t track = 0;
    /// The teletext page shown; 0 for a DVB subtitle track.
    int teletextPage = 0;
    std::string lang;
    bool hearingImpaired = false;

    bool Teletext() const { return teletextPage > 0; }
};

/// The subtitles of a recording in the order the viewer steps through them: the German ones
/// first, then the others, each in the recording's order. A teletext track offers the subtitle
/// pages its PID announces in `pages`; one without any is no subtitle.
std::vector<SubtitleOption> SubtitleOptions(const std::vector<MpvTrack>& tracks,
                                            const std::vector<TsTeletextPage>& pages);

/// The audio tracks in the order the viewer steps through them: the German ones first, and in
/// each part the main mixes before the audio descriptions, whatever the recording's order.
std::vector<MpvTrack> AudioOptions(const std::vector<MpvTrack>& tracks);

/// Where switching audio description on or off goes from `audio[current]`: from a main mix to
/// the audio description in its language, from a description to the main mix in its language
/// (else to the first main mix there is); a complete mix before a description alone, then the
/// codec playing. None where there is no such track.
std::optional<std::size_t> AudioDescriptionSwitch(const std::vector<MpvTrack>& audio,
                                                  std::size_t current);

/// Where stepping goes from `current` among `count` options: subtitles go from off to the first
/// and from the last to off, audio goes round.
enum class Stepping { ThroughOff, Round };
std::optional<std::size_t> NextOption(std::size_t count, std::optional<std::size_t> current,
                                      Stepping stepping);

/// What the viewer chose in one recording, looked for in the next.
struct TrackPreference {
    std::string lang;
    /// Teletext rather than DVB subtitles; for audio, unused.
    bool teletext = false;
    /// Hearing-impaired subtitles or an audio description.
    bool impaired = false;
    std::string codec;
};

TrackPreference PreferenceOf(const SubtitleOption& option);
TrackPreference PreferenceOf(const MpvTrack& audio);

/// The option that fits `preference` best: the language must agree, then the kind (teletext or
/// DVB, audio description or not), then the codec; the first of equals. None when no option is
/// in that language.
std::optional<std::size_t> BestMatch(const std::vector<SubtitleOption>& options,
                                     const TrackPreference& preference);
std::optional<std::size_t> BestMatch(const std::vector<MpvTrack>& audio,
                                     const TrackPreference& preference);
