#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "ts_packet.h"
#include "ts_section.h"

/// One elementary stream of a program, as its PMT lists it.
struct TsStream {
    enum class Kind { Video, Audio, Other };
    std::uint16_t pid = kTsNullPid;
    std::uint8_t type = 0;
    Kind kind = Kind::Other;
};

/// A program (service) of the multiplex: its PAT entry and, once seen, its PMT.
struct TsProgram {
    std::uint16_t number = 0;
    std::uint16_t pmtPid = kTsNullPid;
    bool pmtKnown = false;
    std::uint16_t pcrPid = kTsNullPid;
    std::vector<TsStream> streams;
    /// The PMT section as received, CRC included.
    std::vector<std::uint8_t> pmtSection;
};

/// The programs of a transport stream, learnt from its PAT and PMTs as packets pass by, and the
/// choice of the one to play.
class TsProgramMap {
  public:
    TsProgramMap();

    /// Takes any packet of the stream (PAT, PMTs and the others, which are only counted).
    void Feed(const TsPacket& packet, const std::uint8_t* data);

    bool HasPat() const { return m_hasPat; }
    /// True once more packets cannot change Select(): the PMTs up to the first program with clear
    /// video are known, or all of them are.
    bool SelectionSettled() const;
    /// Programs in PAT order (the network entry, number 0, left out).
    const std::vector<TsProgram>& Programs() const { return m_programs; }
    /// True when several programs of the PAT send their PMTs on `pid`.
    bool PmtPidShared(std::uint16_t pid) const;

    /// The program to play: the first (in PAT order) with clear video packets seen so far, else
    /// the first with clear audio packets, else the first with any video or audio packets, else
    /// the first whose PMT is known. Null when there is none.
    const TsProgram* Select() const;

    /// A PAT section listing `program` alone, version and transport_stream_id kept.
    std::vector<std::uint8_t> PatSectionFor(const TsProgram& program) const;

  private:
    struct PidCount {
        std::uint32_t packets = 0;
        std::uint32_t clear = 0;
    };
    void OnPat(const std::vector<std::uint8_t>& s);
    void OnPmt(const std::vector<std::uint8_t>& s);
    bool HasPackets(const TsProgram& p, TsStream::Kind kind, bool clearOnly) const;

    bool m_hasPat = false;
    std::uint16_t m_transportStreamId = 0;
    std::uint8_t m_patVersion = 0;
    std::vector<TsProgram> m_programs;
    std::map<std::uint16_t, TsSectionAssembler> m_assemblers;
    std::unique_ptr<std::array<PidCount, 8192>> m_counts;
};
