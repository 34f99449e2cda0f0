/*
 * Turns the viewer's commands into changes of mpv's properties and names the outcome on the
 * picture. OnLoaded() builds the lists of subtitles and audio tracks, and the positions kept here
 * are only valid for these lists until the next load or OnUnloaded(). Run() hands each command to
 * its method. The subtitle shown is remembered here, while audio track, volume and mute are read
 * from mpv each time. Teletext takes the place of the subtitles, so what they were is kept and put
 * back when it goes.
 */
#include "viewer_controls.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "mpv_core.h"
#include "track_labels.h"
#include "viewer_trace.h"

namespace {

void SetText(mpv_handle* handle, const char* name, const std::string& value) {
    MpvCheck(mpv_set_property_string(handle, name, value.c_str()), name);
}

std::optional<std::size_t> IndexOfTrack(const std::vector<SubtitleOption>& options,
                                        std::int64_t track) {
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (options[i].track == track) {
            return i;
        }
    }
    return std::nullopt;
}

} // namespace

void ViewerControls::OnLoaded(mpv_handle* handle, const std::vector<MpvTrack>& tracks,
                              const std::vector<TsTeletextPage>& pages) {
    m_loaded = true;
    m_subtitles = SubtitleOptions(tracks, pages);
    m_audio = AudioOptions(tracks);
    // These are positions in the previous recording's list and would point at the wrong entries,
    // or past the end, in the new one.
    m_subtitle.reset();
    m_lastSubtitle.reset();
    m_teletext.OnLoaded(tracks);

    const auto match = m_audioPreference ? BestMatch(m_audio, *m_audioPreference) : std::nullopt;
    // The viewer's earlier choice goes before mpv's own. m_audioPreference is not touched here, so
    // a recording without a matching track does not make the viewer's choice forgotten.
    if (match) {
        SelectAudio(handle, *match);
    } else if (const auto current = CurrentAudio(handle);
               current && m_audio[*current].visualImpaired) {
        // mpv takes the first track in the language it looks for, which may be the audio
        // description.
        if (const auto main = AudioDescriptionSwitch(m_audio, *current)) {
            SelectAudio(handle, *main);
        }
    }
    std::optional<std::size_t> subtitle;
    if (m_subtitlesWanted && m_subtitlePreference) {
        subtitle = BestMatch(m_subtitles, *m_subtitlePreference);
    }
    // A forced subtitle is the fallback both when the viewer wants none and when nothing matches
    // the preference.
    if (!subtitle) {
        if (const auto forced = ForcedSubtitle(tracks)) {
            subtitle = IndexOfTrack(m_subtitles, *forced);
            if (!subtitle) {
                // A forced track that is no choice of ours (no subtitle page known) still shows.
                SetText(handle, "sid", std::to_string(*forced));
            }
        }
    }
    if (subtitle) {
        ShowSubtitle(handle, subtitle, Announce::No);
    }
}

// The preferences stay, since the next OnLoaded() selects by them.
void ViewerControls::OnUnloaded() {
    m_loaded = false;
    m_subtitles.clear();
    m_audio.clear();
    m_subtitle.reset();
    m_lastSubtitle.reset();
    m_teletext.OnUnloaded();
}

void ViewerControls::Run(mpv_handle* handle, ViewerCommand command) {
    switch (command) {
    case ViewerCommand::ToggleSubtitles:
    case ViewerCommand::NextSubtitle:
        ChangeSubtitle(handle, command);
        break;
    case ViewerCommand::NextAudio:
        NextAudio(handle);
        break;
    case ViewerCommand::VolumeUp:
        ChangeVolume(handle, 1);
        break;
    case ViewerCommand::VolumeDown:
        ChangeVolume(handle, -1);
        break;
    case ViewerCommand::ToggleMute:
        ToggleMute(handle);
        break;
    case ViewerCommand::ToggleAudioDescription:
        ToggleAudioDescription(handle);
        break;
    case ViewerCommand::ToggleTeletext:
        ToggleTeletext(handle);
        break;
    case ViewerCommand::LeaveTeletext:
        // Without this check, leaving a teletext that is not shown would still announce that it
        // went off.
        if (m_teletext.Shown()) {
            HideTeletext(handle, Announce::Yes);
        }
        break;
    }
}

void ViewerControls::TypeTeletextDigit(mpv_handle* handle, int digit) {
    if (m_teletext.Shown() && digit >= 0 && digit <= 9) {
        Message(handle, m_teletext.Type(handle, digit));
    }
}

void ViewerControls::ToggleTeletext(mpv_handle* handle) {
    if (!m_loaded) {
        return;
    }
    if (m_teletext.Shown()) {
        HideTeletext(handle, Announce::Yes);
        return;
    }
    if (!m_teletext.Available()) {
        Message(handle, "Kein Videotext");
        return;
    }
    // The raw "sid" is needed only when no option of ours is shown; otherwise m_subtitle is enough
    // to go back. It has to be read before Show() changes what is displayed.
    if (!m_subtitle) {
        char* sid = mpv_get_property_string(handle, "sid");
        m_sidBeforeTeletext = sid ? sid : "no";
        mpv_free(sid);
    }
    Message(handle, m_teletext.Show(handle));
}

void ViewerControls::HideTeletext(mpv_handle* handle, Announce announce) {
    m_teletext.Hide(handle);
    if (m_subtitle) {
        // Goes through ShowSubtitle() instead of setting "sid" alone, so that a teletext subtitle
        // gets its page back as well.
        ShowSubtitle(handle, m_subtitle, Announce::No);
    } else {
        SetText(handle, "sid", m_sidBeforeTeletext);
    }
    if (announce == Announce::Yes) {
        Message(handle, "Videotext aus");
    }
}

void ViewerControls::ChangeSubtitle(mpv_handle* handle, ViewerCommand command) {
    if (!m_loaded) {
        return;
    }
    if (m_teletext.Shown()) {
        // The subtitles take the picture back from the teletext.
        HideTeletext(handle, Announce::No);
    }
    if (m_subtitles.empty()) {
        Message(handle, "Untertitel: keine");
        return;
    }
    // No value means off, which is also what the toggle leaves here while a subtitle is shown.
    std::optional<std::size_t> option;
    if (command == ViewerCommand::NextSubtitle) {
        option = NextOption(m_subtitles.size(), m_subtitle, Stepping::ThroughOff);
    } else if (!m_subtitle) {
        // The first subtitle, where none has been shown since the load.
        option = m_lastSubtitle.value_or(0);
    }
    // Only the viewer's own command sets this; a forced subtitle shown at load does not make
    // subtitles wanted for later recordings.
    m_subtitlesWanted = option.has_value();
    ShowSubtitle(handle, option, Announce::Yes);
}

void ViewerControls::ShowSubtitle(mpv_handle* handle, std::optional<std::size_t> option,
                                  Announce announce) {
    // This message comes whatever `announce` says; the callers that pass Announce::No pass a
    // subtitle. m_lastSubtitle and the preference are kept, so the toggle can bring the same one
    // back.
    if (!option) {
        SetText(handle, "sid", "no");
        m_subtitle.reset();
        Message(handle, "Untertitel: aus");
        return;
    }
    const SubtitleOption& chosen = m_subtitles[*option];
    if (chosen.Teletext()) {
        // The decoder takes the page when the track is opened: a page of the track already
        // shown needs the track opened again.
        if (m_subtitle && m_subtitles[*m_subtitle].track == chosen.track) {
            // Going from page 150 to page 151 of track 4 thus sets "sid" to no, "teletext-page" to
            // 151 and "sid" to 4.
            SetText(handle, "sid", "no");
        }
        SetText(handle, "teletext-page", std::to_string(chosen.teletextPage));
    }
    SetText(handle, "sid", std::to_string(chosen.track));
    m_subtitle = option;
    m_lastSubtitle = option;
    // Kept as a description and not as a position, because the next recording's list may be
    // ordered differently.
    m_subtitlePreference = PreferenceOf(chosen);
    if (announce == Announce::Yes) {
        Message(handle, "Untertitel: " + SubtitleLabel(chosen));
    }
}

void ViewerControls::NextAudio(mpv_handle* handle) {
    if (!m_loaded) {
        return;
    }
    // The code below dereferences the next option without a check, so an empty list must be turned
    // away here.
    if (m_audio.empty()) {
        Message(handle, "Ton: keiner");
        return;
    }
    const auto option = NextOption(m_audio.size(), CurrentAudio(handle), Stepping::Round);
    SelectAudio(handle, *option);
    m_audioPreference = PreferenceOf(m_audio[*option]);
    Message(handle, "Ton: " + AudioLabel(m_audio[*option]));
}

void ViewerControls::ToggleAudioDescription(mpv_handle* handle) {
    if (!m_loaded) {
        return;
    }
    const auto current = CurrentAudio(handle);
    // Empty both when mpv's current track is not in the list and when it has no counterpart to
    // switch to.
    const auto other = current ? AudioDescriptionSwitch(m_audio, *current) : std::nullopt;
    if (!other) {
        Message(handle, "Keine Audiodeskription");
        return;
    }
    SelectAudio(handle, *other);
    m_audioPreference = PreferenceOf(m_audio[*other]);
    Message(handle, "Ton: " + AudioLabel(m_audio[*other]));
}

// Leaves the preference to the callers: those acting on a command store it, a load does not.
void ViewerControls::SelectAudio(mpv_handle* handle, std::size_t option) {
    SetText(handle, "aid", std::to_string(m_audio[option].id));
}

std::optional<std::size_t> ViewerControls::CurrentAudio(mpv_handle* handle) const {
    char* text = mpv_get_property_string(handle, "aid");
    // A value that is not a number, such as "no", becomes 0, which matches nothing because mpv
    // counts tracks from 1.
    const std::int64_t id = text ? std::strtoll(text, nullptr, 10) : 0;
    mpv_free(text);
    for (std::size_t i = 0; i < m_audio.size(); ++i) {
        if (m_audio[i].id == id) {
            return i;
        }
    }
    return std::nullopt;
}

void ViewerControls::ChangeVolume(mpv_handle* handle, int steps) {
    double volume = kMaxVolume;
    mpv_get_property(handle, "volume", MPV_FORMAT_DOUBLE, &volume);
    // Rounds to a multiple of the step, so an odd volume falls into line: from 72, up gives
    // round(15.4) * 5 = 75 and down gives round(13.4) * 5 = 65. The clamp then holds 100 + 5 at
    // 100.
    const double stepped = std::round(volume / kVolumeStep + steps) * kVolumeStep;
    const auto percent = static_cast<int>(std::clamp(stepped, 0.0, double{kMaxVolume}));
    SetText(handle, "volume", std::to_string(percent));
    // Changing the volume does not lift the mute, so the message says when there is still no
    // sound.
    int muted = 0;
    mpv_get_property(handle, "mute", MPV_FORMAT_FLAG, &muted);
    Message(handle, "Lautstärke " + std::to_string(percent) + " %" + (muted ? " (Ton aus)" : ""));
}

void ViewerControls::ToggleMute(mpv_handle* handle) {
    int muted = 0;
    mpv_get_property(handle, "mute", MPV_FORMAT_FLAG, &muted);
    muted = !muted;
    MpvCheck(mpv_set_property(handle, "mute", MPV_FORMAT_FLAG, &muted), "mute");
    Message(handle, muted ? "Ton aus" : "Ton an");
}

void ViewerControls::Message(mpv_handle* handle, const std::string& text) {
    m_lastMessage = text;
    TraceMessage(text);
    // Level 0: shown although the on-screen display is otherwise off (osd-level 0).
    const std::string duration = std::to_string(kMessageMs);
    const char* args[] = {"show-text", text.c_str(), duration.c_str(), "0", nullptr};
    // The command is only queued, so the check covers a failure to queue it, not one while it
    // runs.
    MpvCheck(mpv_command_async(handle, 0, args), "show-text");
}

// The labels keep the order of m_audio, so a label's index is also the option's.
std::vector<std::string> ViewerControls::AudioLabels() const {
    std::vector<std::string> labels;
    if (m_loaded) {
        for (const MpvTrack& track : m_audio) {
            labels.push_back(AudioLabel(track));
        }
    }
    return labels;
}

std::vector<std::string> ViewerControls::SubtitleLabels() const {
    std::vector<std::string> labels;
    if (m_loaded) {
        for (const SubtitleOption& option : m_subtitles) {
            labels.push_back(SubtitleLabel(option));
        }
    }
    return labels;
}
