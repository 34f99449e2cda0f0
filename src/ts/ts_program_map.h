#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ts_packet.h"
#include "ts_pmt.h"
#include "ts_section.h"

/// A program (service) of the multiplex: its PAT entry and, once seen, its PMT.
struct TsProgram {
    std::uint16_t number = 0;
    std::uint16_t pmtPid = kTsNullPid;
    bool pmtKnown = false;
    std::uint16_t pcrPid = kTsNullPid;
    std::vector<TsStream> streams;
    /// The PMT section as received, CRC included.
    std::vector<std::uint8_t> pmtSection;
    /// The PMT came only with a CRC that fails (the same bytes more than once): pmtSection then
    /// carries the CRC that fits, for the demuxer, which would refuse the copy received.
    bool pmtRecrc = false;
    /// Video streams left out of pmtSection, for want of a decodable picture (see
    /// TsProgramMap::DecodableVideo).
    bool videoLeftOut = false;
};

/// The programs of a transport stream, learnt from its PAT and PMTs as packets pass by, and the
/// choice of the one to play.
///
/// Tables count only in the long section syntax, whose CRC is checked: the first good copy of a
/// table counts, and damage (a failing CRC, a cleared syntax bit) is passed over for a later copy.
/// Where no good copy comes, a copy whose CRC fails the same way each time it comes is taken. A
/// PAT that lists no program (or none at all) leaves the programs of the PMTs found on any PID.
/// PIDs 0x0000-0x000F are the standard's own tables and are never a program's.
class TsProgramMap {
  public:
    TsProgramMap();

    /// The program the viewer chose by its number: Select() takes it where it has clear
    /// pictures or sound. 0 for the usual choice.
    void SetWanted(std::uint16_t number) { m_wanted = number; }
    /// The programs (in PAT order) with clear video or audio packets: those worth switching to.
    std::vector<std::uint16_t> Playable() const;

    /// Takes any packet of the stream (PAT, PMTs and the others, which are only counted).
    void Feed(const TsPacket& packet, const std::uint8_t* data);

    bool HasPat() const { return m_hasPat; }
    /// True once more packets cannot change Select(): the PMTs up to the first program with clear
    /// video are known, or all of them are.
    bool SelectionSettled() const;
    /// Programs in PAT order (the network entry, number 0, left out); where the PAT lists none,
    /// those of the PMTs found, in the order found.
    const std::vector<TsProgram>& Programs() const;
    /// True when several programs of the PAT send their PMTs on `pid`.
    bool PmtPidShared(std::uint16_t pid) const;

    /// The program to play: the first (in PAT order) with clear video packets that showed the
    /// start of a decodable picture (a sequence header, SPS or VOL), else the first with clear
    /// video packets, else the first with clear audio packets, else the first with any video or
    /// audio packets, else the first whose PMT is known. Null when there is none.
    const TsProgram* Select() const;

    /// True when a stream of `stream`'s kind showed the start of a decodable picture in its
    /// packets so far; also true for video of a kind not looked into.
    bool DecodableVideo(const TsStream& stream) const;

    /// `program` as it is best presented: where some of its video streams showed a decodable
    /// picture and others did not, those others left out (of its streams and its PMT section).
    TsProgram Presentable(const TsProgram& program) const;

    /// A PAT section listing `program` alone, version and transport_stream_id kept.
    std::vector<std::uint8_t> PatSectionFor(const TsProgram& program) const;

  private:
    struct PidCount {
        std::uint32_t packets = 0;
        std::uint32_t clear = 0;
    };
    enum class Packets { Clear, Any, Decodable };
    void OnSection(std::uint16_t pid, const std::vector<std::uint8_t>& s, bool crcFits);
    void OnPat(const std::vector<std::uint8_t>& s);
    void OnPmt(std::uint16_t pid, const std::vector<std::uint8_t>& s, bool crcFits);
    bool IsPmtPid(std::uint16_t pid) const;
    bool HasPackets(const TsProgram& p, TsStream::Kind kind, Packets which) const;
    bool IsPlayable(const TsProgram& p) const;
    const TsProgram* Wanted() const;
    std::uint16_t m_wanted = 0;

    bool m_hasPat = false;
    std::uint16_t m_transportStreamId = 0;
    std::uint8_t m_patVersion = 0;
    std::vector<TsProgram> m_programs;
    // Programs of PMTs on PIDs that the PAT does not name.
    std::vector<TsProgram> m_unlisted;
    std::map<std::uint16_t, TsSectionAssembler> m_assemblers;
    // Per PID, the last complete section whose CRC failed.
    std::map<std::uint16_t, std::vector<std::uint8_t>> m_failed;
    std::unique_ptr<std::array<PidCount, 8192>> m_counts;
    // Per PID, the codecs (TsCodecBit) whose picture starts showed at the start of its PES
    // packets.
    std::unique_ptr<std::array<std::uint8_t, 8192>> m_starts;
};
