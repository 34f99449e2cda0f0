#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "ts_byte_reader.h"
#include "ts_clock_rule.h"
#include "ts_packet_span.h"
#include "ts_program_map.h"
#include "ts_service_info.h"
#include "ts_teletext.h"
#include "ts_timeline.h"

/// From `from` on, the played service's streams come on other PIDs (the recording is joined to
/// one of the same service from another multiplex): each pair maps a PID there to the one it is
/// presented on, so that the demuxer sees the same streams throughout.
struct TsPidChange {
    std::int64_t from = -1;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> pids;
};

/// What opening a recording learns about it: where in the file it lies, the service played and
/// its timeline.
///
/// The recording is the file's bytes from `start` to `end`: junk before its first packets and
/// after its last (see TsPacketSpan) is no part of it. Every other offset here counts from
/// `start`.
struct TsAnalysis {
    /// File offset of the recording's first byte: 0, or its first packet where junk comes before.
    std::int64_t start = 0;
    /// File offset just past its last packet where junk follows them; -1 where it runs to the end
    /// of the file.
    std::int64_t end = -1;
    /// Packet starts were found (the bytes are a transport stream).
    bool transportStream = false;
    /// Offset modulo 188 of the packets at the start of the recording; -1 when none.
    int phase = -1;
    /// A service was chosen (a PAT and its PMT were found).
    bool hasService = false;
    TsProgram service;
    /// The programs with clear pictures or sound, in PAT order: those a viewer may switch to.
    std::vector<std::uint16_t> services;
    /// Several programs send their PMTs on the service's PMT PID.
    bool pmtPidShared = false;
    /// The PAT to present, listing the service alone.
    std::vector<std::uint8_t> patSection;
    /// Where the service's clock is read: a PID, and whether from its PCR or its PES timestamps.
    std::uint16_t clockPid = kTsNullPid;
    bool clockIsPcr = true;
    /// Where the service's PIDs change; `from` is -1 where they do not.
    TsPidChange pidChange;
    TsTimeline timeline;
    /// What the bytes read at open tell of the services (SDT, EIT present/following, TDT/TOT),
    /// at the offsets read; null for bytes that are no transport stream.
    std::shared_ptr<const TsServiceInfo> serviceInfo;
    /// Seconds from the start of the first frame to the end of the last one on the presented
    /// timeline, from the PES timestamps of the service's main stream; 0 when they could not be
    /// read.
    double frameSpan = 0;
    /// The service's teletext pages: those its PMT announces, in its order, then the subtitle
    /// pages its teletext packets in the bytes read mark as such (header bit C6) and the PMT
    /// does not announce, by PID and page.
    std::vector<TsTeletextPage> teletextPages;
};

/// Builds a recording's timeline from a bounded number of small reads.
///
/// The start (programs, service, a second or more of the clock for its byte rate) and the end are
/// read, and a few points in between. Where the start holds no packets, or the end none, they are
/// looked for further in (see TsPacketSpan), and the recording is the bytes between. Between two
/// known clock samples the clock must have advanced by what the bytes between them take at the
/// rates measured (see TsClockRule); where it has not, the range is bisected, the links furthest
/// off first, until the jump lies between two adjacent samples or the two halves agree. Across each
/// jump found, the pieces' own last and first frames join them. A file without jumps thus costs the
/// same whatever its size, and each jump a few dozen small reads; whatever the file or the disk
/// does, opening stays within kMaxReads read attempts and kMaxBytes bytes, and stops reading after
/// kMaxFailures reads that fail or come short. Links not looked into for want of budget are judged
/// by the looser rule.
class TsAnalyzer {
  public:
    static constexpr int kMaxReads = 256;
    static constexpr std::uint64_t kMaxBytes = std::uint64_t{24} << 20;
    static constexpr int kMaxFailures = 4;

  private:
    // What the steps (ts_analyzer*.cpp) share of their tuning. A probe reads on in chunks of
    // kProbeChunk until it has two samples that agree; a disagreeing range of kScanSpan is read
    // whole rather than bisected further; a rate whose halves differ by kWander wanders too much
    // for more clock to make it sharper.
    static constexpr std::size_t kProbeChunk = kTsPacketSize * 256;
    static constexpr std::int64_t kScanSpan = kTsPacketSize * 2048;
    static constexpr double kWander = 0.01;

  public:
    /// `service`: the program to play where it has clear pictures or sound (0: the usual choice,
    /// see TsProgramMap::Select).
    explicit TsAnalyzer(TsByteReader& reader, std::uint16_t service = 0);
    TsAnalysis Run();

  private:
    // Run() but for the service information.
    void Steps();
    void CollectServiceInfo();
    // A known sample and how the clock goes on to the next known sample.
    struct Node {
        enum class Link { Unknown, Continuous, Jump };
        std::int64_t clock = 0;
        Link link = Link::Unknown;
        // Below `searchEnd` (if set) nothing between this sample and the next was found.
        std::int64_t searchEnd = -1;
    };
    using Nodes = std::map<std::int64_t, Node>;
    using Samples = std::map<std::uint16_t, std::vector<TsClockSample>>;

    // Appends up to `n` bytes at `offset` to `buf`, within the budget; false unless all came.
    bool ReadMore(std::int64_t offset, std::size_t n, std::vector<std::uint8_t>* buf);
    bool MayRead() const;
    void ReadHead();
    // Where the head holds no packets, or only after junk, the recording is taken to start at its
    // first packets and the head read again from there; true where it was.
    bool SkipJunkBefore();
    // Where the tail read at `tailStart` ends in junk, the recording's end before it; -1 where it
    // does not.
    std::int64_t EndBeforeJunk(const std::vector<std::uint8_t>& tail, std::int64_t tailStart);
    // Ends the recording at `end` where that is short of its end; true where it was.
    bool EndAt(std::int64_t end);
    // A search for packets within the budget.
    TsPacketSpan Span();
    // Bytes the head still wants read: 0 once it holds what opening needs from it.
    std::size_t HeadWants() const;
    void ChooseClock();
    void MeasureLead();
    std::vector<TsClockSample> SamplesIn(const std::vector<std::uint8_t>& buf, std::int64_t offset,
                                         std::int64_t end) const;
    // PES timestamps (PTS) of `pid` in `buf`, in file order.
    std::vector<TsClockSample> StampsIn(const std::vector<std::uint8_t>& buf, std::int64_t offset,
                                        std::uint16_t pid) const;
    void Insert(const std::vector<TsClockRule::Chained>& chain);
    void SetRates(double headRate, double tailRate);
    void ReadTail();
    // Looks in the tail's tables for the service on other PIDs; where it is, finds where they
    // change and how they map.
    void FollowPids(const std::vector<std::uint8_t>& tail, std::int64_t tailStart);
    std::optional<bool> NewPidsAt(std::int64_t offset, std::uint16_t oldPcr, std::uint16_t newPcr);
    // The PID a packet at `offset` is presented on.
    std::uint16_t PresentedPid(std::uint16_t pid, std::int64_t offset) const;
    void ProbeInterior();
    // Two samples in [from, end) that agree, or (between `left` and `right`) one that agrees
    // with either, returned twice.
    std::optional<std::pair<TsClockSample, TsClockSample>>
    Probe(std::int64_t from, std::int64_t end, const TsClockSample* left = nullptr,
          const TsClockSample* right = nullptr);
    void Resolve();
    void ScanBetween(Nodes::iterator a, std::int64_t end);
    TsTimeline Build();
    void JoinFrames(std::vector<TsSegment>* segments);
    std::uint16_t MainPid() const;
    double FrameSpan(const TsTimeline& timeline) const;
    // The service's teletext pages, from its PMT and from the packets of the head and the tail.
    void FindTeletextPages();

    TsByteReader& m_reader;
    const std::uint16_t m_service;
    // The recording within the file: offsets count from m_base, and it is m_size bytes long.
    std::int64_t m_base = 0;
    std::int64_t m_size = 0;
    // The tail was looked at for junk after the recording.
    bool m_endKnown = false;
    std::uint64_t m_bytesRead = 0;
    int m_reads = 0;
    int m_failures = 0;
    // Where the file could not be read on from, near its end; -1 when it could.
    std::int64_t m_readEnd = -1;
    TsAnalysis m_result;

    std::vector<std::uint8_t> m_head;
    std::int64_t m_tailStart = 0;
    std::vector<std::uint8_t> m_tail;
    TsProgramMap m_programs;
    // The service information of the head, taken as it is walked.
    TsServiceInfo m_tables;
    // Clock values seen in the head, per PID: PCRs and PES timestamps (DTS, else PTS).
    Samples m_headPcrs;
    Samples m_headPes;
    Samples m_headPts;        // PES PTS alone, for the first frame
    double m_headSpacing = 0; // mean bytes between clock samples in the head
    std::int64_t m_leadTicks = 0;

    Nodes m_nodes;
    TsClockRule m_rule;
};
