#include "ts_analyzer.h"

#include <algorithm>
#include <cmath>

#include "ts_packet_span.h"
#include "ts_packet_walker.h"
#include "ts_teletext_headers.h"

namespace {

// Reads at the start (none over kMaxChunk): at least kHeadMin; kHeadChunk more at a time up to
// kHeadPmtWait while PMTs are missing or no clock has shown up; up to kHeadMax while the clock
// spans less than kRateTicks, each read what the rest of it takes at the rate so far.
constexpr std::size_t kHeadChunk = kTsPacketSize * 1024;
constexpr std::size_t kMaxChunk = std::size_t{4} << 20;
constexpr std::size_t kHeadMin = 2 * kHeadChunk;
constexpr std::size_t kHeadPmtWait = 5 * kHeadChunk;
constexpr std::size_t kHeadMax = std::size_t{8} << 20;
// Reads at the end, each one further back twice as long, up to kTailMax in all, until the clock
// there spans kTailTicks: enough for a rate to compare with the start's.
constexpr std::size_t kTailChunk = kTsPacketSize * 512;
constexpr std::size_t kTailMax = std::size_t{4} << 20;
constexpr std::int64_t kTailTicks = TsClockRule::kMinRateTicks;
// The clock a byte rate is measured over: below a second, a bit rate that varies from frame to
// frame tells little about the next hour.
constexpr std::int64_t kRateTicks = kTsClockHz;
// Where the rate's halves over this much clock differ by kWander, it wanders too much for more
// clock to make it sharper.
constexpr std::int64_t kWanderTicks = kTsClockHz * 2 / 5;
constexpr double kWander = 0.01;
// A probe reads on in small chunks until it has two samples that agree.
constexpr std::size_t kProbeChunk = kTsPacketSize * 256;
constexpr std::size_t kProbeMax = kTsPacketSize * 5120;
// A disagreeing range this short is read whole rather than bisected further.
constexpr std::int64_t kScanSpan = kTsPacketSize * 2048;
// Points probed between start and end whatever the file: links an eighth of the file long keep
// what the rates cannot tell apart small.
constexpr std::size_t kInteriorBudget = kTsPacketSize * 4096;
constexpr int kMaxInterior = 7;
constexpr std::size_t kLookahead = 2 * kTsPacketSize;
// How far the rate over a stretch may be off the measured one in a stream at a constant rate
// (clocks of the multiplexer and of its PCRs drifting apart).
constexpr double kBaseTolerance = 2e-5;
// Around a jump, the bytes read for the last frames before it (the last shown may have been sent
// a few frames before the end) and the first after it.
constexpr double kJoinBeforeSeconds = 0.3;
constexpr double kJoinAfterSeconds = 0.1;
constexpr std::size_t kJoinMin = kTsPacketSize * 256;
constexpr std::size_t kJoinMax = std::size_t{1} << 20;
// A jump located no closer than this is joined by the bytes, not by the frames.
constexpr std::int64_t kJoinMaxGap = std::int64_t{4} << 20;

// The longest run of a chain: its ticks and bytes, and the rates of its two halves.
struct RunStats {
    double ticks = 0;
    double bytes = 0;
    double firstHalf = 0;
    double secondHalf = 0;

    double Rate() const { return ticks >= TsClockRule::kMinRateTicks ? bytes / ticks : 0; }
    // How far the halves' rates differ beyond what whole ticks at both ends can tell.
    double Spread() const {
        if (Rate() <= 0 || firstHalf <= 0 || secondHalf <= 0) {
            return 0;
        }
        return std::max(0.0, std::abs(firstHalf - secondHalf) / Rate() - 8 / ticks);
    }
};

RunStats LongestRun(const TsClockRule& rule, const std::vector<TsClockRule::Chained>& chain) {
    RunStats best;
    std::size_t begin = 0;
    for (std::size_t i = 1; i <= chain.size(); ++i) {
        if (i < chain.size() && !chain[i].second) {
            continue;
        }
        std::vector<double> at{0}; // ticks from the run's first sample to each
        for (std::size_t k = begin + 1; k < i; ++k) {
            at.push_back(at.back() +
                         static_cast<double>(rule.Ticks(chain[k - 1].first, chain[k].first)));
        }
        if (at.back() > best.ticks) {
            best = RunStats{};
            best.ticks = at.back();
            best.bytes = static_cast<double>(chain[i - 1].first.offset - chain[begin].first.offset);
            const std::size_t mid = static_cast<std::size_t>(
                std::lower_bound(at.begin(), at.end(), at.back() / 2) - at.begin());
            const auto rate = [&](std::size_t from, std::size_t to) {
                const double ticks = at[to] - at[from];
                const double bytes = static_cast<double>(chain[begin + to].first.offset -
                                                         chain[begin + from].first.offset);
                return ticks > 0 ? bytes / ticks : 0.0;
            };
            if (mid > 0 && mid + 1 < at.size()) {
                best.firstHalf = rate(0, mid);
                best.secondHalf = rate(mid, at.size() - 1);
            }
        }
        begin = i;
    }
    return best;
}

// The smallest step between timestamps in order: a frame, where they are a stream's pictures
// (reordered pictures come sorted, repeated ones step 0); 0 where no two differ.
std::int64_t SmallestStep(const std::vector<std::int64_t>& sorted) {
    std::int64_t smallest = 0;
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        const std::int64_t step = sorted[i] - sorted[i - 1];
        if (step > 0 && (smallest == 0 || step < smallest)) {
            smallest = step;
        }
    }
    return smallest;
}

} // namespace

TsAnalyzer::TsAnalyzer(TsByteReader& reader, std::uint16_t service)
    : m_reader(reader), m_service(service) {
    m_programs.SetWanted(service);
}

TsAnalysis TsAnalyzer::Run() {
    Steps();
    if (m_result.hasService) {
        FindTeletextPages();
    }
    if (m_result.transportStream) {
        CollectServiceInfo();
    }
    return m_result;
}

void TsAnalyzer::CollectServiceInfo() {
    // From what was read anyway: the head (taken as it was walked) and the tail.
    auto info = std::make_shared<TsServiceInfo>(std::move(m_tables));
    const bool headIsAll = static_cast<std::int64_t>(m_head.size()) >= m_size;
    if (!headIsAll && !m_tail.empty()) {
        info->FeedBytes(m_tail.data(), m_tail.size(), m_tailStart, true);
    }
    m_result.serviceInfo = std::move(info);
}

void TsAnalyzer::Steps() {
    m_size = std::max<std::int64_t>(0, m_reader.Size());
    ReadHead();
    if (SkipJunkBefore()) {
        ReadHead();
    }
    ChooseClock();
    if (!m_result.hasService) {
        return;
    }
    m_result.patSection = m_programs.PatSectionFor(m_result.service);
    m_result.pmtPidShared = m_programs.PmtPidShared(m_result.service.pmtPid);

    const Samples& seen = m_result.clockIsPcr ? m_headPcrs : m_headPes;
    const auto found = seen.find(m_result.clockPid);
    if (found == seen.end()) {
        return;
    }
    const std::vector<TsClockRule::Chained> head =
        m_rule.Chain(found->second, TsClockRule::Ends::Read);
    Insert(head);
    const RunStats headRun = LongestRun(m_rule, head);
    if (head.size() >= 2) {
        m_headSpacing = static_cast<double>(head.back().first.offset - head.front().first.offset) /
                        static_cast<double>(head.size() - 1);
    }
    SetRates(headRun.Rate(), 0);
    m_rule.SetTolerance(kBaseTolerance + (headRun.ticks > 0 ? 2 / headRun.ticks : 0) +
                        2 * headRun.Spread());
    MeasureLead();

    ReadTail();
    ProbeInterior();
    Resolve();
    m_result.timeline = Build();
    m_result.frameSpan = FrameSpan(m_result.timeline);
}

bool TsAnalyzer::MayRead() const {
    return m_reads < kMaxReads && m_bytesRead < kMaxBytes && m_failures < kMaxFailures;
}

bool TsAnalyzer::ReadMore(std::int64_t offset, std::size_t n, std::vector<std::uint8_t>* buf) {
    if (offset < 0 || offset >= m_size || n == 0 || !MayRead()) {
        return false;
    }
    n = static_cast<std::size_t>(
        std::min<std::int64_t>({static_cast<std::int64_t>(n), m_size - offset,
                                static_cast<std::int64_t>(kMaxBytes - m_bytesRead)}));
    ++m_reads;
    const std::size_t old = buf->size();
    buf->resize(old + n);
    // A reader that claims more than it was asked for is believed for none of it.
    std::int64_t got = m_reader.ReadAt(m_base + offset, buf->data() + old, n);
    if (got > static_cast<std::int64_t>(n)) {
        got = -1;
    }
    buf->resize(old + static_cast<std::size_t>(std::max<std::int64_t>(0, got)));
    if (got > 0) {
        m_bytesRead += static_cast<std::uint64_t>(got);
    }
    if (got < static_cast<std::int64_t>(n)) {
        ++m_failures;
        return false;
    }
    return true;
}

void TsAnalyzer::ReadHead() {
    std::size_t walked = 0;
    std::size_t want = kHeadMin;
    m_head.reserve(static_cast<std::size_t>(std::min<std::int64_t>(m_size, kHeadMax)));
    while (want > 0 && static_cast<std::int64_t>(m_head.size()) < m_size &&
           m_head.size() < kHeadMax) {
        const bool whole = ReadMore(static_cast<std::int64_t>(m_head.size()),
                                    std::min({want, kMaxChunk, kHeadMax - m_head.size()}), &m_head);
        const bool eof = static_cast<std::int64_t>(m_head.size()) == m_size;
        TsPacketWalker walker(m_head.data(), m_head.size(), 0, eof, m_result.phase, walked);
        while (walker.Next()) {
            if (m_result.phase < 0) {
                m_result.phase = static_cast<int>(walker.Offset() % kTsPacketSize);
                m_result.transportStream = true;
            }
            const TsPacket packet = walker.Packet();
            m_programs.Feed(packet, walker.Data());
            if (m_tables.Wants(packet.Pid())) {
                m_tables.Feed(walker.Offset(), packet, walker.Data());
            }
            if (packet.ErrorFlag()) {
                continue;
            }
            if (packet.PcrOffset()) {
                m_headPcrs[packet.Pid()].push_back(
                    {walker.Offset(), TsPacket::ReadPcrBase(walker.Data() + packet.PcrOffset())});
            }
            const std::size_t stamp = packet.DtsOffset() ? packet.DtsOffset() : packet.PtsOffset();
            if (stamp) {
                m_headPes[packet.Pid()].push_back(
                    {walker.Offset(), TsPacket::ReadTimestamp(walker.Data() + stamp)});
            }
            if (packet.PtsOffset()) {
                m_headPts[packet.Pid()].push_back(
                    {walker.Offset(), TsPacket::ReadTimestamp(walker.Data() + packet.PtsOffset())});
            }
        }
        walked = walker.ResumeIndex();
        // A read that failed ends the head where it stopped.
        want = whole ? HeadWants() : 0;
    }
}

bool TsAnalyzer::SkipJunkBefore() {
    const bool whole = static_cast<std::int64_t>(m_head.size()) >= m_size;
    std::int64_t start = TsPacketSpan::FirstRun(m_head.data(), m_head.size(), whole);
    if (start < 0 && !whole && !m_head.empty()) {
        start = Span().FindStart(static_cast<std::int64_t>(m_head.size()));
    }
    if (start < TsPacketSpan::kSlack) {
        return false;
    }
    // Everything learnt from the head is of the junk.
    m_base = start;
    m_size -= start;
    m_result = TsAnalysis{};
    m_result.start = start;
    m_head.clear();
    m_programs = TsProgramMap();
    m_programs.SetWanted(m_service);
    m_tables = TsServiceInfo();
    m_headPcrs.clear();
    m_headPes.clear();
    m_headPts.clear();
    return true;
}

TsPacketSpan TsAnalyzer::Span() {
    return TsPacketSpan([this](std::int64_t offset, std::size_t n,
                               std::vector<std::uint8_t>* buf) { return ReadMore(offset, n, buf); },
                        m_size);
}

std::size_t TsAnalyzer::HeadWants() const {
    const std::size_t size = m_head.size();
    const std::size_t upToMin = size < kHeadMin ? kHeadMin - size : 0;
    if (!m_result.transportStream) {
        return upToMin;
    }
    const std::size_t more = std::max(upToMin, kHeadChunk);
    const TsProgram* p = m_programs.SelectionSettled() ? m_programs.Select() : nullptr;
    if (p == nullptr) {
        return size < kHeadPmtWait ? more : 0;
    }
    // What the rest of kRateTicks takes at the rate so far, and a little more.
    const auto wants = [&](const std::vector<TsClockSample>& samples) {
        const RunStats run = LongestRun(m_rule, m_rule.Chain(samples, TsClockRule::Ends::Read));
        // A rate that wanders within the head by more than a longer measurement could sharpen
        // is measured well enough.
        if (run.ticks >= static_cast<double>(kRateTicks) ||
            (run.ticks >= static_cast<double>(kWanderTicks) && run.Spread() > kWander)) {
            return upToMin;
        }
        if (run.ticks <= 0 || run.bytes <= 0) {
            return more;
        }
        const double need =
            (static_cast<double>(kRateTicks) - run.ticks) * run.bytes / run.ticks * 1.05;
        return std::max(upToMin, static_cast<std::size_t>(need) + kHeadChunk / 16);
    };
    if (const auto pcr = m_headPcrs.find(p->pcrPid); pcr != m_headPcrs.end()) {
        return wants(pcr->second);
    }
    if (size < kHeadPmtWait) {
        return more; // no PCR yet: give it a while to show up
    }
    for (const TsStream& s : p->streams) {
        if (const auto pes = m_headPes.find(s.pid);
            s.kind == TsStream::Kind::Audio && pes != m_headPes.end()) {
            return wants(pes->second);
        }
    }
    return upToMin; // no clock to measure
}

void TsAnalyzer::ChooseClock() {
    const TsProgram* p = m_programs.Select();
    if (p == nullptr) {
        return;
    }
    m_result.hasService = true;
    m_result.service = m_programs.Presentable(*p);
    m_result.services = m_programs.Playable();
    m_result.clockPid = p->pcrPid;
    m_result.clockIsPcr = true;
    if (m_headPcrs.count(p->pcrPid) != 0) {
        return;
    }
    // No PCR: the PES timestamps of the service, audio first (they come in order; video PTS
    // are reordered, so for video it is DTS where present).
    for (const TsStream::Kind kind :
         {TsStream::Kind::Audio, TsStream::Kind::Video, TsStream::Kind::Other}) {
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
    if (clock == clocks.end() || m_rule.Rate() <= 0) {
        return;
    }
    const std::vector<TsClockSample>& c = clock->second;
    std::vector<std::int64_t> leads;
    for (const TsStream& s : m_result.service.streams) {
        const auto pes = m_headPes.find(s.pid);
        if (pes == m_headPes.end() || s.kind == TsStream::Kind::Other) {
            continue;
        }
        for (const TsClockSample& stamp : pes->second) {
            const auto after = std::upper_bound(
                c.begin(), c.end(), stamp.offset,
                [](std::int64_t o, const TsClockSample& x) { return o < x.offset; });
            if (after == c.begin()) {
                continue;
            }
            const TsClockSample& before = *std::prev(after);
            const double expected =
                static_cast<double>(before.clock) +
                static_cast<double>(stamp.offset - before.offset) / m_rule.Rate();
            const std::int64_t lead =
                TsClockDiff(stamp.clock, static_cast<std::int64_t>(std::llround(expected)));
            if (lead >= -kTsClockHz && lead <= 5 * kTsClockHz) {
                leads.push_back(lead);
            }
        }
    }
    if (!leads.empty()) {
        std::nth_element(leads.begin(),
                         leads.begin() + static_cast<std::ptrdiff_t>(leads.size() / 2),
                         leads.end());
        m_leadTicks = std::max<std::int64_t>(0, leads[leads.size() / 2]);
    }
}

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
            const std::size_t stamp = packet.DtsOffset() ? packet.DtsOffset() : packet.PtsOffset();
            if (stamp) {
                out.push_back({walker.Offset(), TsPacket::ReadTimestamp(walker.Data() + stamp)});
            }
        }
    }
    return out;
}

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

void TsAnalyzer::Insert(const std::vector<TsClockRule::Chained>& chain) {
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const TsClockSample& s = chain[i].first;
        m_nodes.emplace(s.offset, Node{s.clock, Node::Link::Unknown, -1});
        if (i > 0) {
            m_nodes[chain[i - 1].first.offset].link =
                chain[i].second ? Node::Link::Jump : Node::Link::Continuous;
        }
    }
}

void TsAnalyzer::SetRates(double headRate, double tailRate) {
    if (headRate > 0 && tailRate > 0) {
        m_rule.SetRates(std::sqrt(headRate * tailRate), std::min(headRate, tailRate),
                        std::max(headRate, tailRate));
    } else if (headRate > 0 || tailRate > 0) {
        const double rate = std::max(headRate, tailRate);
        m_rule.SetRates(rate, rate, rate);
    }
}

void TsAnalyzer::ReadTail() {
    const std::int64_t headEnd = static_cast<std::int64_t>(m_head.size());
    m_tailStart = m_size;
    if (headEnd >= m_size) {
        if (!m_endKnown) {
            m_endKnown = true;
            EndAt(EndBeforeJunk(m_head, 0));
        }
        return;
    }
    // Enough for the clock to span kTailTicks at the rate of the start.
    std::size_t want = kTailChunk;
    if (m_rule.Rate() > 0) {
        want = static_cast<std::size_t>(
            std::clamp(m_rule.Rate() * static_cast<double>(kTailTicks) * 1.25,
                       static_cast<double>(kTailChunk), static_cast<double>(kTailMax)));
    }
    std::int64_t start = std::max(headEnd, m_size - static_cast<std::int64_t>(want));
    std::vector<std::uint8_t> buf;
    if (!ReadMore(start, static_cast<std::size_t>(m_size - start), &buf)) {
        m_readEnd = start + static_cast<std::int64_t>(buf.size());
    }
    if (m_readEnd < 0 && !m_endKnown) {
        m_endKnown = true;
        if (EndAt(EndBeforeJunk(buf, start))) {
            ReadTail(); // at the recording's end
            return;
        }
    }
    FollowPids(buf, start);
    std::vector<TsClockRule::Chained> chain;
    while (true) {
        chain = m_rule.Chain(SamplesIn(buf, start, m_size), TsClockRule::Ends::Read);
        const bool enough = LongestRun(m_rule, chain).ticks >= static_cast<double>(kTailTicks);
        if (enough || start <= headEnd || buf.size() >= kTailMax || m_readEnd >= 0 || !MayRead()) {
            break;
        }
        const std::int64_t n = std::min<std::int64_t>(
            {static_cast<std::int64_t>(std::max(buf.size(), kTailChunk)), start - headEnd,
             static_cast<std::int64_t>(kTailMax - buf.size())});
        std::vector<std::uint8_t> more;
        if (!ReadMore(start - n, static_cast<std::size_t>(n), &more)) {
            break; // what came is not joined to the bytes after it
        }
        more.insert(more.end(), buf.begin(), buf.end());
        buf.swap(more);
        start -= n;
    }
    if (m_readEnd >= 0 && chain.empty()) {
        m_readEnd = 0; // nothing read after the last sample known: all of it counts at the rate
    }
    m_tailStart = start;
    m_tail = std::move(buf);
    Insert(chain);
    SetRates(m_rule.Rate(), LongestRun(m_rule, chain).Rate());
}

std::int64_t TsAnalyzer::EndBeforeJunk(const std::vector<std::uint8_t>& tail,
                                       std::int64_t tailStart) {
    const std::int64_t last = TsPacketSpan::LastRunEnd(
        tail.data(), tail.size(), tailStart + static_cast<std::int64_t>(tail.size()) >= m_size);
    if (last >= 0) {
        const std::int64_t end = tailStart + last;
        return m_size - end >= TsPacketSpan::kSlack ? end : -1;
    }
    // None at all: the last ones lie between the head's and the tail.
    const std::int64_t headLast = TsPacketSpan::LastRunEnd(m_head.data(), m_head.size(), false);
    if (tailStart == 0 || headLast < 0) {
        return -1;
    }
    const std::int64_t packetsAt =
        std::max<std::int64_t>(0, headLast - static_cast<std::int64_t>(TsPacketSpan::kWindow));
    return Span().FindEnd(packetsAt, tailStart);
}

bool TsAnalyzer::EndAt(std::int64_t end) {
    if (end <= 0 || end >= m_size) {
        return false;
    }
    m_size = end;
    m_result.end = m_base + end;
    if (static_cast<std::int64_t>(m_head.size()) > end) {
        m_head.resize(static_cast<std::size_t>(end));
    }
    return true;
}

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
    ReadMore(lo, static_cast<std::size_t>(std::min(m_size, hi + scan) - lo), &buf);
    TsPacketWalker scanWalker(buf.data(), buf.size(), lo,
                              lo + static_cast<std::int64_t>(buf.size()) >= m_size, m_result.phase);
    while (scanWalker.Next()) {
        const std::uint16_t pid = scanWalker.Packet().Pid();
        const bool isNewPid = std::any_of(change.pids.begin(), change.pids.end(),
                                          [pid](const auto& m) { return m.first == pid; });
        if (isNewPid && !usedByOld(pid)) {
            change.from = scanWalker.Offset();
            break;
        }
    }
    if (change.from >= 0) {
        m_result.pidChange = std::move(change);
    }
}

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

void TsAnalyzer::ProbeInterior() {
    const std::int64_t from = static_cast<std::int64_t>(m_head.size());
    const std::int64_t span = m_tailStart - from;
    if (span < static_cast<std::int64_t>(4 * kProbeChunk) || m_rule.Rate() <= 0) {
        return;
    }
    const double cost = std::max(static_cast<double>(kProbeChunk), 2.5 * m_headSpacing);
    const int n = std::min(kMaxInterior, static_cast<int>(kInteriorBudget / cost));
    for (int i = 1; i <= n; ++i) {
        const std::int64_t at = from + span * i / (n + 1);
        const std::int64_t end = i < n ? from + span * (i + 1) / (n + 1) : m_tailStart;
        if (const auto pair = Probe(at, end)) {
            Insert({{pair->first, false}, {pair->second, false}});
        }
    }
}

std::optional<std::pair<TsClockSample, TsClockSample>>
TsAnalyzer::Probe(std::int64_t from, std::int64_t end, const TsClockSample* left,
                  const TsClockSample* right) {
    const std::int64_t limit =
        std::min(m_size, std::min(end, from + static_cast<std::int64_t>(kProbeMax)) +
                             static_cast<std::int64_t>(kLookahead));
    // The first read long enough for two samples where they come far apart.
    std::size_t chunk =
        static_cast<std::size_t>(std::max(static_cast<double>(kProbeChunk), 1.2 * m_headSpacing));
    std::vector<std::uint8_t> buf;
    while (from + static_cast<std::int64_t>(buf.size()) < limit) {
        const std::int64_t at = from + static_cast<std::int64_t>(buf.size());
        const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(chunk, limit - at));
        chunk = kProbeChunk;
        const bool whole = ReadMore(at, n, &buf);
        const std::vector<TsClockSample> s = SamplesIn(buf, from, end);
        // Between two known samples, one that agrees with either is as good as a pair.
        if (left != nullptr && right != nullptr && !s.empty() &&
            (m_rule.Consistent(*left, s[0]) || m_rule.Consistent(s[0], *right))) {
            return std::make_pair(s[0], s[0]);
        }
        for (std::size_t i = 0; i + 1 < s.size(); ++i) {
            if (m_rule.Consistent(s[i], s[i + 1])) {
                return std::make_pair(s[i], s[i + 1]);
            }
        }
        if (!whole) {
            break;
        }
    }
    return std::nullopt;
}

void TsAnalyzer::Resolve() {
    using Link = Node::Link;
    while (true) {
        // Settle what the rule can; of the rest, look into the link furthest off first.
        auto worst = m_nodes.end();
        std::int64_t worstExcess = 0;
        for (auto a = m_nodes.begin(); a != m_nodes.end(); ++a) {
            const auto b = std::next(a);
            if (a->second.link != Link::Unknown || b == m_nodes.end()) {
                continue;
            }
            const std::int64_t excess =
                m_rule.Excess({a->first, a->second.clock}, {b->first, b->second.clock});
            if (excess <= 0) {
                a->second.link = Link::Continuous;
            } else if (excess > worstExcess) {
                worst = a;
                worstExcess = excess;
            }
        }
        if (worst == m_nodes.end()) {
            return;
        }
        if (!MayRead() || m_rule.Rate() <= 0) {
            // Where the rate holds steady, a link off it is a jump, its length then taken from
            // the bytes; where the rate wanders, the looser rule tells.
            const bool steady = m_rule.Tolerance() < kWander;
            for (auto a = m_nodes.begin(); a != m_nodes.end(); ++a) {
                const auto b = std::next(a);
                if (a->second.link == Link::Unknown && b != m_nodes.end()) {
                    const TsClockSample sa{a->first, a->second.clock};
                    const TsClockSample sb{b->first, b->second.clock};
                    const bool continuous =
                        steady ? m_rule.Consistent(sa, sb) : m_rule.Plausible(sa, sb);
                    a->second.link = continuous ? Link::Continuous : Link::Jump;
                }
            }
            return;
        }
        const auto a = worst;
        const auto b = std::next(a);
        const std::int64_t end = a->second.searchEnd > 0 ? a->second.searchEnd : b->first;
        if (end - a->first <= std::max<std::int64_t>(kScanSpan, std::llround(4 * m_headSpacing))) {
            ScanBetween(a, end);
            continue;
        }
        const std::int64_t mid = a->first + (end - a->first) / 2;
        const TsClockSample sa{a->first, a->second.clock};
        const TsClockSample sb{b->first, b->second.clock};
        const auto pair = Probe(mid, end, &sa, &sb);
        if (!pair) {
            a->second.searchEnd = mid; // nothing usable in [mid, end)
            continue;
        }
        const std::int64_t searched = a->second.searchEnd;
        a->second.searchEnd = -1;
        const bool single = pair->first.offset == pair->second.offset;
        m_nodes[pair->first.offset] =
            Node{pair->first.clock, single ? Link::Unknown : Link::Continuous, -1};
        m_nodes[pair->second.offset] =
            Node{pair->second.clock, Link::Unknown, searched > pair->second.offset ? searched : -1};
    }
}

void TsAnalyzer::ScanBetween(Nodes::iterator a, std::int64_t end) {
    const auto b = std::next(a);
    std::vector<std::uint8_t> buf;
    ReadMore(a->first, static_cast<std::size_t>(end - a->first) + kLookahead, &buf);
    std::vector<TsClockSample> samples{{a->first, a->second.clock}};
    for (const TsClockSample& s : SamplesIn(buf, a->first, end)) {
        if (s.offset > a->first && s.offset < b->first) {
            samples.push_back(s);
        }
    }
    samples.push_back({b->first, b->second.clock});
    Insert(m_rule.Chain(samples, TsClockRule::Ends::Known));
    if (a->second.link == Node::Link::Unknown) {
        a->second.link = Node::Link::Jump; // nothing readable joins them
    }
}

TsTimeline TsAnalyzer::Build() {
    std::vector<TsSegment> segments;
    const auto close = [&segments](TsSegment& s) {
        s.bytesPerTick =
            s.span >= TsClockRule::kMinRateTicks
                ? static_cast<double>(s.lastOffset - s.firstOffset) / static_cast<double>(s.span)
                : 0.0;
        segments.push_back(s);
    };
    TsSegment current;
    bool open = false;
    TsClockSample previous;
    for (const auto& [offset, node] : m_nodes) {
        const TsClockSample here{offset, node.clock};
        if (!open) {
            current = TsSegment{offset, offset, node.clock, 0, 0, -1};
            open = true;
        } else {
            current.span += m_rule.Ticks(previous, here);
            current.lastOffset = offset;
        }
        previous = here;
        if (node.link == Node::Link::Jump) {
            close(current);
            open = false;
        }
    }
    if (open) {
        close(current);
    }
    JoinFrames(&segments);
    return TsTimeline(std::move(segments), m_size, m_rule.Rate(), m_readEnd, m_leadTicks);
}

std::uint16_t TsAnalyzer::MainPid() const {
    // The first video stream with timestamps, else the first audio stream.
    for (const auto kind : {TsStream::Kind::Video, TsStream::Kind::Audio}) {
        for (const TsStream& s : m_result.service.streams) {
            if (s.kind == kind && m_headPes.count(s.pid) != 0) {
                return s.pid;
            }
        }
    }
    return kTsNullPid;
}

void TsAnalyzer::JoinFrames(std::vector<TsSegment>* segments) {
    // Across a jump, the end of the last frame before it meets the start of the first after it,
    // so that pieces of whole frames add up exactly.
    const std::uint16_t pid = MainPid();
    if (pid == kTsNullPid || m_rule.Rate() <= 0) {
        return;
    }
    const auto window = [this](double seconds) {
        return static_cast<std::int64_t>(std::clamp(m_rule.Rate() * seconds * kTsClockHz,
                                                    static_cast<double>(kJoinMin),
                                                    static_cast<double>(kJoinMax)));
    };
    for (std::size_t k = 0; k + 1 < segments->size() && MayRead(); ++k) {
        TsSegment& before = (*segments)[k];
        const TsSegment& after = (*segments)[k + 1];
        if (after.firstOffset - before.lastOffset > kJoinMaxGap) {
            continue;
        }
        const std::int64_t from =
            std::max<std::int64_t>(0, before.lastOffset - window(kJoinBeforeSeconds));
        const std::int64_t to = std::min(m_size, after.firstOffset + window(kJoinAfterSeconds));
        std::vector<std::uint8_t> buf;
        ReadMore(from, static_cast<std::size_t>(to - from), &buf);
        const std::int64_t lastClock = TsClockWrap(before.firstClock + before.span);
        std::vector<std::int64_t> ends;       // ticks after the last sample before the jump
        std::int64_t first = kTsClockModulus; // ticks after the first sample after it
        for (const TsClockSample& s : StampsIn(buf, from, pid)) {
            // Ticks from the last sample before the jump and from the first after it; between
            // the two (where the jump lies) the nearer clock tells the side.
            const std::int64_t fromLast = TsClockDiff(s.clock, lastClock);
            const std::int64_t fromFirst = TsClockDiff(s.clock, after.firstClock);
            bool isBefore = s.offset <= before.lastOffset;
            if (!isBefore && s.offset < after.firstOffset) {
                const double rate = m_rule.Rate();
                const std::int64_t sinceLast =
                    std::llround(static_cast<double>(s.offset - before.lastOffset) / rate);
                const std::int64_t untilFirst =
                    std::llround(static_cast<double>(after.firstOffset - s.offset) / rate);
                isBefore = std::llabs(fromLast - sinceLast - m_leadTicks) <=
                           std::llabs(fromFirst + untilFirst - m_leadTicks);
            }
            if (isBefore) {
                ends.push_back(fromLast);
            } else {
                first = std::min(first, fromFirst);
            }
        }
        std::sort(ends.begin(), ends.end());
        const std::int64_t frame = SmallestStep(ends);
        if (ends.empty() || frame == 0 || frame > kTsClockHz / 2) {
            continue;
        }
        const std::int64_t end = ends.back() + frame;
        const bool plausible = end >= -kTsClockHz / 2 && end <= 5 * kTsClockHz &&
                               first >= -kTsClockHz && first <= 5 * kTsClockHz;
        if (plausible && end - first >= 0) {
            before.ticksToNext = end - first;
        }
    }
}

double TsAnalyzer::FrameSpan(const TsTimeline& timeline) const {
    const std::uint16_t pid = MainPid();
    // Where the head holds the whole recording, its last timestamps are the last.
    const bool inHead = static_cast<std::int64_t>(m_head.size()) >= m_size;
    if (pid == kTsNullPid || (m_tail.empty() && !inHead) || timeline.Empty()) {
        return 0;
    }
    auto presented = [&](const std::vector<TsClockSample>& stamps) {
        std::vector<std::int64_t> out;
        for (const TsClockSample& s : stamps) {
            out.push_back(timeline.Present(s.clock, s.offset));
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    const auto head = m_headPts.find(pid);
    if (head == m_headPts.end()) {
        return 0;
    }
    const std::vector<std::int64_t> first = presented(head->second);
    const std::vector<std::int64_t> last =
        presented(m_tail.empty() ? head->second : StampsIn(m_tail, m_tailStart, pid));
    if (first.empty() || last.size() < 2) {
        return 0;
    }
    // One frame: the smallest step between the last timestamps (they come out of order).
    const std::int64_t frame = std::min<std::int64_t>(SmallestStep(last), kTsClockHz / 2);
    const std::int64_t span = last.back() + frame - first.front();
    return span > 0 ? static_cast<double>(span) / static_cast<double>(kTsClockHz) : 0;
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
    if (!m_tail.empty() && m_result.pidChange.from < 0) {
        walk(m_tail, m_tailStart);
    }
    headers.AddUnannounced(m_result.service.streams, &pages);
}
