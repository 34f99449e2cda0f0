#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <mpv/client.h>

#include "mpv_tracks.h"

/// The recording's teletext on the picture, a page at a time, as a television shows it. mpv
/// shows the teletext stream as its subtitle track, and libavcodec's libzvbi decoder draws the
/// page that mpv's `teletext-page` names as a bitmap each time the page comes (so subpages go
/// round by themselves, the latest shown). mpv 0.35 passes the decoder nothing but the page, so
/// the bitmap is the decoder's own: 12 by 10 pixels a character, the header row left out,
/// scaled to the picture by mpv.
///
/// A page is chosen by typing its three digits, shown as they come ("Seite 1_ _"). What the
/// subtitles were before is the caller's to put back when the teletext goes.
class TeletextView {
  public:
    /// The page shown first.
    static constexpr int kFirstPage = 100;

    /// Learns the recording's teletext track: the first German one, else the first.
    void OnLoaded(const std::vector<MpvTrack>& tracks);
    void OnUnloaded();

    /// Whether the recording has teletext.
    bool Available() const { return m_track.has_value(); }
    bool Shown() const { return m_shown; }
    /// Shows page kFirstPage of the teletext in place of the subtitles; returns the message that
    /// says so. Needs Available().
    std::string Show(mpv_handle* handle);
    /// Takes the teletext off the picture, the subtitles with it.
    void Hide(mpv_handle* handle);
    /// One digit (0 to 9) of the page to show typed; returns the message showing what is typed
    /// so far ("Seite 1_ _"), the page once all three are ("Seite 101"). A page starts with 1 to
    /// 8; another first digit is refused with a message.
    std::string Type(mpv_handle* handle, int digit);

  private:
    void ShowPage(mpv_handle* handle, int page);

    std::optional<std::int64_t> m_track;
    bool m_shown = false;
    // The digits typed of the next page.
    std::string m_typed;
};
