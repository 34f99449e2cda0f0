#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

/// The PID the writer sends its teletext on.
inline constexpr std::uint16_t kTeletextPid = 0x200;

/// One teletext page as the writer sends it.
struct SentTeletextPage {
    /// The page as viewers dial it, 100 to 899.
    int page = 100;
    /// A subtitle page (header control bit C6): `text` boxed on rows 20 and 22, over the
    /// picture. Otherwise a page of rows 1 to 23 in `colour`, `text` on row 2.
    bool subtitle = false;
    std::string text;
    /// A teletext colour, 1 (red) to 7 (white): the background of a page that is no subtitle.
    int colour = 7;
    /// The subpage (the header's subcode, 0 to 0x3F7F); pages of several take turns.
    int subpage = 0;
};

/// What the writer adds to a recording.
struct TeletextPlan {
    /// Sent in turn, one every fifth of a second from the first video timestamp on.
    std::vector<SentTeletextPage> pages;
    /// The pages the PMT's teletext descriptor announces, all in German: page and teletext type
    /// (1 the initial page, 2 subtitles, 5 subtitles for the hard of hearing).
    std::vector<std::pair<int, int>> announced;
};

/// Makes `out` from the transport stream `in` (one program, PMT on PID 0x1000 as ffmpeg writes
/// it) with a teletext stream added on PID 0x200 that carries `plan`. False when `in` cannot be
/// read or has no such PMT.
bool AddTeletext(const std::string& in, const std::string& out, const TeletextPlan& plan);

/// The packets of one teletext PES carrying `page` at `pts` (90 kHz ticks) on kTeletextPid, their
/// continuity counters from `continuity` on (which they advance).
std::vector<std::uint8_t> TeletextPackets(std::uint8_t& continuity, std::int64_t pts,
                                          const SentTeletextPage& page);

/// AddTeletext with one subtitle page, `page`, announced as German subtitles and carrying
/// `text`, as broadcasters send subtitle pages.
bool AddTeletextSubtitles(const std::string& in, const std::string& out, int page,
                          const std::string& text);
