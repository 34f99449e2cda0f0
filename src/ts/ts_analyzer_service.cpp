// The analyzer's part that is about the service played: where its clock is read and the samples
// read from it, its PIDs where the recording is joined to the same service from another multiplex,
// its teletext pages.
#include "ts_analyzer.h"

#include <algorithm>
#include <cmath>

#include "ts_packet_walker.h"
#include "ts_teletext_headers.h"

void TsAnalyzer::ChooseClock() {
    const TsProgram* p = m_programs.Select();
    if (p == nullptr) {
        return;
    }
    m_result.hasService = true;
    m_result.service = m_programs.Presentable(*p);
    m_result.services = m_programs.Playable();
    // The PCR PID stands as the default: if the head holds neither PCRs nor PES timestamps of this
    // service, these two values remain as set here.
    m_result.clockPid = p->pcrPid;
    m_result.clockIsPcr = true;
    if (m_headPcrs.count(p->pcrPid) != 0) {
        return;
    }
    // No PCR: the PES timestamps of the service, audio first (they come in order; video PTS
    // are reordered, so for video it is DTS where present).
    for (const TsStream::Kind kind :
         {TsStream::Kind::Audio, TsStream::Kind::Video, TsStream::Kind::Other}) {
        // The kind is the outer loop, so with streams listed as video, audio and both stamped in
        // the head, the audio one is taken although it comes second.
        for (const TsStream& s : p->streams) {
            if (s.kind == kind && m_headPes.count(s.pid) != 0) {
                m_result.clockPid = s.pid;
                m_result.clockIsPcr = false;
                return;
            }
        }
    }
}

void TsAnalyzer::MeasureLead() {
    // How far the service's timestamps (DTS, else PTS) run ahead of its clock: the median over
    // the head, where the clock runs on.
    const Samples& clocks = m_result.clockIsPcr ? m_headPcrs : m_headPes;
    const auto clock = clocks.find(m_result.clockPid);
    // The rate is a divisor below; without a clock or a rate, m_leadTicks keeps the value it had.
    if (clock == clocks.end() || m_rule.Rate() <= 0) {
        return;
    }
    const std::vector<TsClockSample>& c = clock->second;
    std::vector<std::int64_t> leads;
    for (const TsStream& s : m_result.service.streams) {
        const auto pes = m_headPes.find(s.pid);
        // When the clock is itself a PES stream that is audio or video, its stamps are measured
        // against themselves and add leads of 0 to the median.
        if (pes == m_headPes.end() || s.kind == TsStream::Kind::Other) {
            continue;
        }
        for (const TsClockSample& stamp : pes->second) {
            // Finds the first clock sample past the stamp, so the one before it lies at or ahead
            // of the stamp in the file. This needs the samples in offset order; a stamp ahead of
            // the first sample has nothing to be measured from and is skipped.
            const auto after = std::upper_bound(
                c.begin(), c.end(), stamp.offset,
                [](std::int64_t o, const TsClockSample& x) { return o < x.offset; });
            if (after == c.begin()) {
                continue;
            }
            const TsClockSample& before = *std::prev(after);
            // The clock is carried forward from that sample at the typical rate in bytes per tick.
            // With a sample of 90000 at offset 1000, a rate of 2 and a stamp at offset 3000, the
            // clock is expected at 91000; a stamp of 136000 then leads by 45000 ticks, half a
            // second.
            const double expected =
                static_cast<double>(before.clock) +
                static_cast<double>(stamp.offset - before.offset) / m_rule.Rate();
            const std::int64_t lead =
                TsClockDiff(stamp.clock, static_cast<std::int64_t>(std::llround(expected)));
            // Leads outside one second behind to five seconds ahead are dropped, so damaged stamps
            // or a jump in the clock do not pull on the median.
            if (lead >= -kTsClockHz && lead <= 5 * kTsClockHz) {
                leads.push_back(lead);
            }
        }
    }
    if (!leads.empty()) {
        // Only the middle element has to be in place, so no full sort is done. For an even count
        // this is the upper of the two middle values: of four leads, the third smallest.
        std::nth_element(leads.begin(),
                         leads.begin() + static_cast<std::ptrdiff_t>(leads.size() / 2),
                         leads.end());
        // A negative median is stored as 0.
        m_leadTicks = std::max<std::int64_t>(0, leads[leads.size() / 2]);
    }
}

// Collects the clock samples of packets that start before `end`, even if the buffer goes on. PIDs
// are compared after PresentedPid, so packets past a PID change still count towards the clock PID
// chosen from the head.
std::vector<TsClockSample> TsAnalyzer::SamplesIn(const std::vector<std::uint8_t>& buf,
                                                 std::int64_t offset, std::int64_t end) const {
    std::vector<TsClockSample> out;
    const bool eof = offset + static_cast<std::int64_t>(buf.size()) >= m_size;
    TsPacketWalker walker(buf.data(), buf.size(), offset, eof, m_result.phase);
    while (walker.Next() && walker.Offset() < end) {
        const TsPacket packet = walker.Packet();
        if (PresentedPid(packet.Pid(), walker.Offset()) != m_result.clockPid ||
            packet.ErrorFlag()) {
            continue;
        }
        if (m_result.clockIsPcr) {
            if (packet.PcrOffset()) {
                out.push_back(
                    {walker.Offset(), TsPacket::ReadPcrBase(walker.Data() + packet.PcrOffset())});
            }
        } else {
            // An offset of 0 means the field is absent; it cannot be a real position, as a packet
            // begins with its header.
            const std::size_t stamp = packet.DtsOffset() ? packet.DtsOffset() : packet.PtsOffset();
            if (stamp) {
                out.push_back({walker.Offset(), TsPacket::ReadTimestamp(walker.Data() + stamp)});
            }
        }
    }
    return out;
}

// Unlike SamplesIn, this takes the PTS even where a DTS is present, and walks the whole buffer.
// `pid` is meant in the numbering of the service as first seen, not that after a change.
std::vector<TsClockSample> TsAnalyzer::StampsIn(const std::vector<std::uint8_t>& buf,
                                                std::int64_t offset, std::uint16_t pid) const {
    std::vector<TsClockSample> out;
    const bool eof = offset + static_cast<std::int64_t>(buf.size()) >= m_size;
    TsPacketWalker walker(buf.data(), buf.size(), offset, eof, m_result.phase);
    while (walker.Next()) {
        const TsPacket packet = walker.Packet();
        if (PresentedPid(packet.Pid(), walker.Offset()) == pid && !packet.ErrorFlag() &&
            packet.PtsOffset()) {
            out.push_back(
                {walker.Offset(), TsPacket::ReadTimestamp(walker.Data() + packet.PtsOffset())});
        }
    }
    return out;
}

// A negative `from` means no change is known. With `from` 5000 and the pair 0x200 to 0x100, PID
// 0x200 stays as it is at offset 4999 and becomes 0x100 at 5000; PIDs without a pair pass through.
std::uint16_t TsAnalyzer::PresentedPid(std::uint16_t pid, std::int64_t offset) const {
    const TsPidChange& change = m_result.pidChange;
    if (change.from < 0 || offset < change.from) {
        return pid;
    }
    for (const auto& [from, to] : change.pids) {
        if (from == pid) {
            return to;
        }
    }
    return pid;
}

// Works on a local TsPidChange and stores it only at the very end, so each early return leaves
// m_result.pidChange untouched.
void TsAnalyzer::FollowPids(const std::vector<std::uint8_t>& tail, std::int64_t tailStart) {
    const TsProgram& old = m_result.service;
    if (!m_result.clockIsPcr || old.pcrPid == kTsNullPid) {
        return;
    }
    TsProgramMap tables;
    const bool eof = tailStart + static_cast<std::int64_t>(tail.size()) >= m_size;
    TsPacketWalker walker(tail.data(), tail.size(), tailStart, eof, m_result.phase);
    while (walker.Next()) {
        tables.Feed(walker.Packet(), walker.Data());
    }
    const TsProgram* now = nullptr;
    for (const TsProgram& p : tables.Programs()) {
        if (p.number == old.number && p.pmtKnown) {
            now = &p;
        }
    }
    // An unchanged PCR PID is taken as no change to follow, whatever the other PIDs do.
    if (now == nullptr || now->pcrPid == kTsNullPid || now->pcrPid == old.pcrPid ||
        old.pmtSection.size() > kTsPacketSize - 5) {
        return;
    }
    // Each new stream takes the place of the first old one of its kind not yet taken; the new
    // PIDs must be free in the old service, or what is whose would be lost.
    const auto usedByOld = [&old](std::uint16_t pid) {
        return pid == old.pmtPid || pid == old.pcrPid ||
               std::any_of(old.streams.begin(), old.streams.end(),
                           [pid](const TsStream& s) { return s.pid == pid; });
    };
    TsPidChange change;
    std::vector<bool> taken(old.streams.size());
    // A new stream with no old one of its kind left gets no pair: with two new audio streams
    // against one old, the second keeps its own PID.
    for (const TsStream& s : now->streams) {
        for (std::size_t i = 0; i < old.streams.size(); ++i) {
            if (!taken[i] && old.streams[i].kind == s.kind) {
                taken[i] = true;
                change.pids.push_back({s.pid, old.streams[i].pid});
                break;
            }
        }
    }
    change.pids.push_back({now->pmtPid, old.pmtPid});
    const bool pcrMapped = std::any_of(change.pids.begin(), change.pids.end(),
                                       [&](const auto& m) { return m.first == now->pcrPid; });
    if (!pcrMapped) {
        change.pids.push_back({now->pcrPid, old.pcrPid});
    }
    for (const auto& [from, to] : change.pids) {
        if (from != to && usedByOld(from)) {
            return;
        }
    }
    // Where the clock moves from the old PCR PID to the new: bisected, then read whole.
    std::int64_t lo = static_cast<std::int64_t>(m_head.size());
    std::int64_t hi = tailStart;
    const std::int64_t scan = std::max<std::int64_t>(kScanSpan, std::llround(4 * m_headSpacing));
    // Throughout, `hi` is the tail's start or a place where the new clock was seen, and `lo` is
    // where the old one or none was. A span of 80 MB with a scan of 10 MB takes three halvings. If
    // reading is cut short by MayRead, the span left is simply longer.
    while (hi - lo > scan && MayRead()) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        const std::optional<bool> isNew = NewPidsAt(mid, old.pcrPid, now->pcrPid);
        if (!isNew) {
            lo = mid; // no clock there to tell: the change is looked for after it
        } else if (*isNew) {
            hi = mid;
        } else {
            lo = mid;
        }
    }
    std::vector<std::uint8_t> buf;
    // Reads past `hi` because a probe tells only whose PCR comes first after its offset; the first
    // packet with a new PID may lie somewhat beyond it.
    ReadMore(lo, static_cast<std::size_t>(std::min(m_size, hi + scan) - lo), &buf);
    TsPacketWalker scanWalker(buf.data(), buf.size(), lo,
                              lo + static_cast<std::int64_t>(buf.size()) >= m_size, m_result.phase);
    while (scanWalker.Next()) {
        const std::uint16_t pid = scanWalker.Packet().Pid();
        const bool isNewPid = std::any_of(change.pids.begin(), change.pids.end(),
                                          [pid](const auto& m) { return m.first == pid; });
        // A PID paired with itself occurs on both sides of the change, so only one the old service
        // did not use can mark it.
        if (isNewPid && !usedByOld(pid)) {
            change.from = scanWalker.Offset();
            break;
        }
    }
    if (change.from >= 0) {
        m_result.pidChange = std::move(change);
    }
}

// The first PCR on either PID decides; nullopt means the probe met neither. The probe grows with
// m_headSpacing, so that sparse PCRs still fall within it.
std::optional<bool> TsAnalyzer::NewPidsAt(std::int64_t offset, std::uint16_t oldPcr,
                                          std::uint16_t newPcr) {
    std::vector<std::uint8_t> buf;
    const std::size_t n =
        static_cast<std::size_t>(std::max(static_cast<double>(kProbeChunk), 1.5 * m_headSpacing));
    ReadMore(offset, n, &buf);
    TsPacketWalker walker(buf.data(), buf.size(), offset, false, m_result.phase);
    while (walker.Next()) {
        const TsPacket packet = walker.Packet();
        if (packet.PcrOffset() && packet.Pid() == newPcr) {
            return true;
        }
        if (packet.PcrOffset() && packet.Pid() == oldPcr) {
            return false;
        }
    }
    return std::nullopt;
}

void TsAnalyzer::FindTeletextPages() {
    std::vector<TsTeletextPage>& pages = m_result.teletextPages;
    pages = TeletextPagesOf(m_result.service.pmtSection);
    std::vector<std::uint16_t> pids;
    for (const TsStream& s : m_result.service.streams) {
        if (s.teletext) {
            pids.push_back(s.pid);
        }
    }
    // Without teletext streams, the pages read from the PMT section are the whole result.
    if (pids.empty()) {
        return;
    }
    // Subtitle pages come and go with what is said: the head and the tail, read already, are
    // where they are looked for. The tail's PIDs are the head's unless they change on the way.
    TsTeletextHeaders headers(pids);
    const auto walk = [&](const std::vector<std::uint8_t>& bytes, std::int64_t offset) {
        const bool eof = offset + static_cast<std::int64_t>(bytes.size()) >= m_size;
        TsPacketWalker walker(bytes.data(), bytes.size(), offset, eof, m_result.phase);
        while (walker.Next()) {
            headers.Feed(walker.Packet(), walker.Data());
        }
        headers.Finish();
    };
    walk(m_head, 0);
    // The headers are fed raw PIDs, not passed through PresentedPid, so after a change the PIDs
    // gathered above would no longer fit the tail.
    if (!m_tail.empty() && m_result.pidChange.from < 0) {
        walk(m_tail, m_tailStart);
    }
    // Comes after both walks, as it adds to the announced pages what the headers gathered from
    // them.
    headers.AddUnannounced(m_result.service.streams, &pages);
}
