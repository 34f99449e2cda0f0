#include "ts_analyzer.h"

#include <algorithm>
#include <cmath>

#include "ts_packet_span.h"
#include "ts_packet_walker.h"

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
// How far the rate over a stretch may be off the measured one in a stream at a constant rate
// (clocks of the multiplexer and of its PCRs drifting apart).
constexpr double kBaseTolerance = 2e-5;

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
