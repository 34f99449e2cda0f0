#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "ts_packet.h"
#include "ts_program_map.h"
#include "ts_teletext.h"

/// The page headers of teletext streams (EN 300 706, 9.3.1) read from their PES packets (EN 300
/// 472): which pages the teletext itself marks as subtitles with control bit C6, whether or not
/// the PMT's teletext descriptor announces them (many announce only the initial page).
///
/// Only headers whose Hamming-coded bytes all arrive intact count, and only pages with a decimal
/// number, which viewers can dial.
class TsTeletextHeaders {
  public:
    /// A PES packet larger than this (teletext PES packets are at most 1472 bytes) is damage and
    /// is passed over.
    static constexpr std::size_t kMaxPes = 8 * 1472;

    /// Watches the teletext streams on `pids`.
    explicit TsTeletextHeaders(std::vector<std::uint16_t> pids);

    /// Takes a packet of any PID, in file order; a continuity break drops the PES packet it was in.
    void Feed(const TsPacket& packet, const std::uint8_t* data);
    /// Reads the PES packets still being collected: the bytes end here.
    void Finish();

    /// Per PID, the subtitle pages (100 to 899) found so far, in page order.
    const std::map<std::uint16_t, std::set<int>>& SubtitlePages() const { return m_subtitles; }
    /// Appends to `pages` (those the PMT announces) the subtitle pages found that it lacks, by
    /// PID and page, each in the language `pages` gives its magazine on its PID, else the first
    /// there, else its stream's (`streams`).
    void AddUnannounced(const std::vector<TsStream>& streams,
                        std::vector<TsTeletextPage>* pages) const;

  private:
    struct Collecting {
        std::vector<std::uint8_t> pes;
        bool open = false;
        int continuity = -1;
    };
    void Read(std::uint16_t pid, const std::vector<std::uint8_t>& pes);
    void ReadHeader(std::uint16_t pid, const std::uint8_t* unit);

    std::map<std::uint16_t, Collecting> m_streams;
    std::map<std::uint16_t, std::set<int>> m_subtitles;
};
