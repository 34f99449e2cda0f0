#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <mpv/client.h>

#include "mpv_tracks.h"
#include "teletext_view.h"
#include "track_options.h"
#include "ts_teletext.h"
#include "viewer_command.h"

/// Subtitles, audio track, audio description, teletext, volume and mute as the viewer steers
/// them, each change named in a short message on libmpv's own on-screen display. The choices
/// hold for the rest of the run: the next recording gets the subtitle and audio track in the same
/// language and of the same kind where it has them, and mpv keeps volume and mute across files.
/// Nothing is stored.
class ViewerControls {
  public:
    /// How long a message stays on the picture.
    static constexpr int kMessageMs = 2000;
    /// Volume step of one key press or wheel notch, in percent, and the highest volume.
    static constexpr int kVolumeStep = 5;
    static constexpr int kMaxVolume = 100;

    /// A recording was loaded: learns its subtitles and audio tracks and selects what the viewer
    /// chose before; otherwise a forced subtitle if there is one, and mpv's German-first audio,
    /// the main mix where mpv chose an audio description.
    void OnLoaded(mpv_handle* handle, const std::vector<MpvTrack>& tracks,
                  const std::vector<TsTeletextPage>& pages);
    /// Nothing is loaded any more: track commands do nothing until the next load.
    void OnUnloaded();

    void Run(mpv_handle* handle, ViewerCommand command);
    /// A digit (0 to 9) of the teletext page to show, typed while the teletext is shown;
    /// nothing otherwise.
    void TypeTeletextDigit(mpv_handle* handle, int digit);

    /// Whether the teletext is on the picture.
    bool TeletextShown() const { return m_teletext.Shown(); }

    /// The recording's sound tracks and subtitles as the messages name them, in the order the
    /// keys step through them; empty with nothing loaded.
    std::vector<std::string> AudioLabels() const;
    std::vector<std::string> SubtitleLabels() const;

    /// The message shown last; for tests and diagnostics.
    const std::string& LastMessage() const { return m_lastMessage; }

  private:
    // ToggleSubtitles or NextSubtitle.
    void ChangeSubtitle(mpv_handle* handle, ViewerCommand command);
    void NextAudio(mpv_handle* handle);
    void ToggleAudioDescription(mpv_handle* handle);
    void ToggleTeletext(mpv_handle* handle);
    void ChangeVolume(mpv_handle* handle, int steps);
    void ToggleMute(mpv_handle* handle);

    // Whether a change is named on the picture: those the viewer asks for are, those a load
    // makes are not.
    enum class Announce { Yes, No };
    void ShowSubtitle(mpv_handle* handle, std::optional<std::size_t> option, Announce announce);
    // Takes the teletext off the picture and puts back the subtitles it replaced.
    void HideTeletext(mpv_handle* handle, Announce announce);
    void SelectAudio(mpv_handle* handle, std::size_t option);
    std::optional<std::size_t> CurrentAudio(mpv_handle* handle) const;
    void Message(mpv_handle* handle, const std::string& text);

    bool m_loaded = false;
    std::vector<SubtitleOption> m_subtitles;
    std::vector<MpvTrack> m_audio;
    // The subtitle shown now, and the one shown last, which `v` brings back.
    std::optional<std::size_t> m_subtitle;
    std::optional<std::size_t> m_lastSubtitle;
    TeletextView m_teletext;
    // What mpv showed as subtitles before the teletext, where that was none of the options (a
    // forced track, or none).
    std::string m_sidBeforeTeletext;

    // Carried from recording to recording.
    std::optional<TrackPreference> m_subtitlePreference;
    bool m_subtitlesWanted = false;
    std::optional<TrackPreference> m_audioPreference;
    std::string m_lastMessage;
};
