#pragma once

#include <string>

/// Makes `out` from the transport stream `in` (one program, PMT on PID 0x1000 as ffmpeg writes
/// it) with a teletext stream added on PID 0x200: its PMT entry announces `page` as German
/// subtitles, and every half second from the first video timestamp on it sends that page with
/// `text` boxed on rows 20 and 22, as broadcasters send subtitle pages. False when `in` cannot be
/// read or has no such PMT.
bool AddTeletextSubtitles(const std::string& in, const std::string& out, int page,
                          const std::string& text);
