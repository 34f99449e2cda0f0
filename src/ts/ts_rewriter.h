#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ts_analyzer.h"
#include "ts_timeline.h"

/// Turns the bytes of a recording into those presented to the demuxer: the played service alone,
/// with continuous timestamps.
///
/// Every packet keeps its place, so byte offsets (and seeking by them) stay as in the file:
/// - the PAT becomes one listing the service alone;
/// - the service's PMT, PCR and elementary streams and the SDT stay; their PCR, PTS and DTS are
///   moved onto the timeline (see TsTimeline::Present);
/// - everything else (other services, the programme guide (EIT), time tables (TDT/TOT), network
///   and conditional access tables) becomes null packets, so that no other clock reaches the
///   demuxer.
/// Bytes that are no transport stream are left as they are.
class TsRewriter {
  public:
    explicit TsRewriter(const TsAnalysis& analysis);

    /// True when the bytes are presented unchanged (no service was found).
    bool Passthrough() const { return m_passthrough; }
    /// The timeline the service's timestamps are presented on.
    const TsTimeline& Timeline() const { return m_timeline; }
    /// Rewrites in place the packets in `data`, the file's bytes from `offset` on. Packets that
    /// run past the buffer are left alone unless `atEof` says that the file ends there too.
    void Rewrite(std::uint8_t* data, std::size_t size, std::int64_t offset, bool atEof) const;

  private:
    enum class Action : std::uint8_t { Null, Keep, Stamps, Pat, Pmt };
    void Restamp(std::uint8_t* packet, const TsPacket& view, std::int64_t offset) const;
    static void Replace(std::uint8_t* packet, std::size_t size,
                        const std::vector<std::uint8_t>& with);

    bool m_passthrough = true;
    int m_phase = -1;
    std::array<Action, 8192> m_actions{};
    std::vector<std::uint8_t> m_patPacket;
    std::vector<std::uint8_t> m_pmtPacket;
    TsTimeline m_timeline;
    // From m_changeFrom on (-1: nowhere) each PID is presented as m_pidMap says.
    std::int64_t m_changeFrom = -1;
    std::array<std::uint16_t, 8192> m_pidMap{};
};
