#pragma once

#include <string>

#include "mpv_tracks.h"
#include "track_options.h"

/// The German name of a language given by its ISO 639-2 code ("eng" → "Englisch"); the code in
/// capitals for a language without one here, "unbekannte Sprache" for none.
std::string LanguageName(const std::string& code);

/// How the on-screen message names a subtitle: "Deutsch (Videotext 150)", "Englisch (DVB)".
std::string SubtitleLabel(const SubtitleOption& option);

/// How the on-screen message names an audio track: "Englisch", "Deutsch (Audiodeskription)",
/// "Französisch (Dolby Digital Plus)".
std::string AudioLabel(const MpvTrack& audio);
