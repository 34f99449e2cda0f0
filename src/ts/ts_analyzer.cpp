#include "ts_analyzer.h"

#include <algorithm>
#include <cmath>

#include "ts_packet_walker.h"

namespace {

// Reads at the start: at least kHeadMin; up to kHeadPmtWait while PMTs are missing; up to
// kHeadMax while the service's clock has not shown up yet.
constexpr std::size_t kHeadChunk = kTsPacketSize * 1024;
constexpr std::size_t kHeadMin = 2 * kHeadChunk;
constexpr std::size_t kHeadPmtWait = 5 * kHeadChunk;
constexpr std::size_t kHeadMax = 10 * kHeadChunk;
constexpr std::size_t kTailChunk = kTsPacketSize * 512;
constexpr std::size_t kTailMax = kTsPacketSize * 5120;
// A probe reads on in small chunks until it has two samples that agree.
constexpr std::size_t kProbeChunk = kTsPacketSize * 256;
constexpr std::size_t kProbeMax = kTsPacketSize * 5120;
// A disagreeing range this short is read whole rather than bisected further.
constexpr std::int64_t kScanSpan = kTsPacketSize * 2048;
// Points probed between start and end whatever the file: they catch jumps that the rate envelope
// misses over the whole file (a backwards jump shorter than the recording).
constexpr std::size_t kInteriorBudget = kTsPacketSize * 4096;
constexpr int kMaxInterior = 7;
// Worst case, for files whose clock is garbage throughout.
constexpr std::uint64_t kMaxBytes = std::uint64_t{24} << 20;
constexpr int kMaxProbes = 256;
// The plausible byte rates: this factor around those measured at the start and the end.
constexpr double kRateFactor = 4;
// Halves of a disagreeing range whose rates are within this factor of each other show a change of
// bit rate, not a jump.
constexpr double kSimilarRates = 2;
constexpr std::size_t kLookahead = 2 * kTsPacketSize;

} // namespace

TsAnalyzer::TsAnalyzer(TsByteReader& reader) : m_reader(reader) {}

TsAnalysis TsAnalyzer::Run() {
    m_size = std::max<std::int64_t>(0, m_reader.Size());
    ReadHead();
    ChooseClock();
    if (!m_result.hasService) {
        return m_result;
    }
    m_result.patSection = m_programs.PatSectionFor(m_result.service);
    m_result.pmtPidShared = m_programs.PmtPidShared(m_result.service.pmtPid);

    const auto& seen = m_result.clockIsPcr ? m_headPcrs : m_headPes;
    const auto found = seen.find(m_result.clockPid);
    if (found == seen.end()) {
        return m_result;
    }
    const std::vector<TsClockRule::Chained> head =
        m_rule.Chain(found->second, TsClockRule::Ends::Read);
    Insert(head);
    const double headRate = m_rule.RunRate(head);
    if (head.size() >= 2) {
        m_headSpacing = static_cast<double>(head.back().first.offset - head.front().first.offset) /
                        static_cast<double>(head.size() - 1);
    }
    m_rule.SetRates(headRate, headRate / kRateFactor, headRate * kRateFactor);

    ReadTail();
    ProbeInterior();
    Resolve();
    m_result.timeline = Build();
    m_result.frameSpan = FrameSpan(m_result.timeline);
    return m_result;
}

double TsAnalyzer::FrameSpan(const TsTimeline& timeline) const {
    // The main stream: the first video stream with packets, else the first audio stream.
    std::uint16_t pid = kTsNullPid;
    for (const auto kind : {TsStream::Kind::Video, TsStream::Kind::Audio}) {
        for (const TsStream& s : m_result.service.streams) {
            if (pid == kTsNullPid && s.kind == kind && m_headPes.count(s.pid) != 0) {
                pid = s.pid;
            }
        }
    }
    if (pid == kTsNullPid || m_tail.empty() || timeline.Empty()) {
        return 0;
    }
    auto presented = [&](const std::vector<std::uint8_t>& buf, std::int64_t offset, bool eof) {
        std::vector<std::int64_t> out;
        TsPacketWalker walker(buf.data(), buf.size(), offset, eof, m_result.phase);
        while (walker.Next()) {
            const TsPacket packet = walker.Packet();
            if (packet.Pid() == pid && !packet.ErrorFlag() && packet.PtsOffset()) {
                const std::int64_t pts =
                    TsPacket::ReadTimestamp(walker.Data() + packet.PtsOffset());
                out.push_back(timeline.Present(pts, walker.Offset()));
            }
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    const std::vector<std::int64_t> first = presented(m_head, 0, false);
    const std::vector<std::int64_t> last = presented(m_tail, m_tailStart, true);
    if (first.empty() || last.size() < 2) {
        return 0;
    }
    // One frame: the smallest step between the last timestamps (they come out of order).
    std::int64_t frame = 0;
    for (std::size_t i = 1; i < last.size(); ++i) {
        const std::int64_t step = last[i] - last[i - 1];
        if (step > 0 && (frame == 0 || step < frame)) {
            frame = step;
        }
    }
    frame = std::min<std::int64_t>(frame, kTsClockHz / 2);
    const std::int64_t span = last.back() + frame - first.front();
    return span > 0 ? static_cast<double>(span) / static_cast<double>(kTsClockHz) : 0;
}

bool TsAnalyzer::ReadMore(std::int64_t offset, std::size_t n, std::vector<std::uint8_t>* buf) {
    if (offset < 0 || offset >= m_size) {
        return false;
    }
    n = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(n), m_size - offset));
    const std::size_t old = buf->size();
    buf->resize(old + n);
    const std::int64_t got = m_reader.ReadAt(offset, buf->data() + old, n);
    buf->resize(old + static_cast<std::size_t>(std::max<std::int64_t>(0, got)));
    if (got > 0) {
        m_bytesRead += static_cast<std::uint64_t>(got);
    }
    return got > 0;
}

void TsAnalyzer::ReadHead() {
    std::size_t walked = 0;
    while (static_cast<std::int64_t>(m_head.size()) < m_size && m_head.size() < kHeadMax) {
        if (!ReadMore(static_cast<std::int64_t>(m_head.size()), kHeadChunk, &m_head)) {
            break;
        }
        const bool eof = static_cast<std::int64_t>(m_head.size()) == m_size;
        TsPacketWalker walker(m_head.data(), m_head.size(), 0, eof, m_result.phase, walked);
        while (walker.Next()) {
            if (m_result.phase < 0) {
                m_result.phase = static_cast<int>(walker.Offset() % kTsPacketSize);
                m_result.transportStream = true;
            }
            const TsPacket packet = walker.Packet();
            m_programs.Feed(packet, walker.Data());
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
        }
        walked = walker.ResumeIndex();
        if (HeadComplete()) {
            break;
        }
    }
}

bool TsAnalyzer::HeadComplete() const {
    if (m_head.size() < kHeadMin) {
        return false;
    }
    if (!m_result.transportStream) {
        return true;
    }
    if (!m_programs.SelectionSettled()) {
        return m_head.size() >= kHeadPmtWait;
    }
    const TsProgram* p = m_programs.Select();
    if (p == nullptr) {
        return m_head.size() >= kHeadPmtWait;
    }
    const auto enough = [](const std::map<std::uint16_t, std::vector<TsClockSample>>& m,
                           std::uint16_t pid) {
        const auto it = m.find(pid);
        return it != m.end() && it->second.size() >= 3;
    };
    if (enough(m_headPcrs, p->pcrPid)) {
        return true;
    }
    for (const TsStream& s : p->streams) {
        if (s.kind == TsStream::Kind::Audio && enough(m_headPes, s.pid)) {
            return m_head.size() >= kHeadPmtWait; // no PCR yet: give it a while to show up
        }
    }
    return false;
}

void TsAnalyzer::ChooseClock() {
    const TsProgram* p = m_programs.Select();
    if (p == nullptr) {
        return;
    }
    m_result.hasService = true;
    m_result.service = *p;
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

std::vector<TsClockSample> TsAnalyzer::SamplesIn(const std::vector<std::uint8_t>& buf,
                                                 std::int64_t offset, std::int64_t end) const {
    std::vector<TsClockSample> out;
    const bool eof = offset + static_cast<std::int64_t>(buf.size()) >= m_size;
    TsPacketWalker walker(buf.data(), buf.size(), offset, eof, m_result.phase);
    while (walker.Next() && walker.Offset() < end) {
        const TsPacket packet = walker.Packet();
        if (packet.Pid() != m_result.clockPid || packet.ErrorFlag()) {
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

void TsAnalyzer::ReadTail() {
    const std::int64_t headEnd = static_cast<std::int64_t>(m_head.size());
    m_tailStart = m_size;
    if (headEnd >= m_size) {
        return;
    }
    std::int64_t start = std::max(headEnd, m_size - static_cast<std::int64_t>(kTailChunk));
    std::vector<std::uint8_t> buf;
    ReadMore(start, static_cast<std::size_t>(m_size - start), &buf);
    std::vector<TsClockRule::Chained> chain;
    while (true) {
        chain = m_rule.Chain(SamplesIn(buf, start, m_size), TsClockRule::Ends::Read);
        if (chain.size() >= 2 || start <= headEnd || buf.size() >= kTailMax) {
            break;
        }
        const std::int64_t earlier =
            std::max(headEnd, start - static_cast<std::int64_t>(kTailChunk));
        std::vector<std::uint8_t> more;
        ReadMore(earlier, static_cast<std::size_t>(start - earlier), &more);
        more.insert(more.end(), buf.begin(), buf.end());
        buf.swap(more);
        start = earlier;
    }
    m_tailStart = start;
    m_tail = std::move(buf);
    Insert(chain);

    const double tailRate = m_rule.RunRate(chain);
    const double headRate = m_rule.Rate();
    if (headRate > 0 && tailRate > 0) {
        m_rule.SetRates(std::sqrt(headRate * tailRate), std::min(headRate, tailRate) / kRateFactor,
                        std::max(headRate, tailRate) * kRateFactor);
    } else if (tailRate > 0) {
        m_rule.SetRates(tailRate, tailRate / kRateFactor, tailRate * kRateFactor);
    }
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

std::optional<std::pair<TsClockSample, TsClockSample>> TsAnalyzer::Probe(std::int64_t from,
                                                                         std::int64_t end) {
    ++m_probes;
    const std::int64_t limit =
        std::min(m_size, std::min(end, from + static_cast<std::int64_t>(kProbeMax)) +
                             static_cast<std::int64_t>(kLookahead));
    std::vector<std::uint8_t> buf;
    while (from + static_cast<std::int64_t>(buf.size()) < limit) {
        const std::int64_t at = from + static_cast<std::int64_t>(buf.size());
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::int64_t>(kProbeChunk, limit - at));
        if (!ReadMore(at, n, &buf)) {
            break;
        }
        const std::vector<TsClockSample> s = SamplesIn(buf, from, end);
        for (std::size_t i = 0; i + 1 < s.size(); ++i) {
            if (m_rule.Consistent(s[i], s[i + 1])) {
                return std::make_pair(s[i], s[i + 1]);
            }
        }
    }
    return std::nullopt;
}

void TsAnalyzer::Resolve() {
    using Link = Node::Link;
    // Each link is settled in file order; a probe inserts samples right after `a`, whose link to
    // the nearer sample is then looked at again.
    for (auto a = m_nodes.begin(); a != m_nodes.end();) {
        const auto b = std::next(a);
        if (a->second.link != Link::Unknown || b == m_nodes.end()) {
            ++a;
            continue;
        }
        const TsClockSample sa{a->first, a->second.clock};
        const TsClockSample sb{b->first, b->second.clock};
        const bool agree = m_rule.Consistent(sa, sb);
        if (agree || m_bytesRead > kMaxBytes || m_probes > kMaxProbes) {
            a->second.link = agree ? Link::Continuous : Link::Jump;
            continue;
        }
        const std::int64_t end = a->second.searchEnd > 0 ? a->second.searchEnd : b->first;
        if (end - a->first <= kScanSpan) {
            ScanBetween(a, end);
            continue;
        }
        const std::int64_t mid = a->first + (end - a->first) / 2;
        const auto pair = Probe(mid, end);
        if (!pair) {
            a->second.searchEnd = mid; // nothing usable in [mid, end)
            continue;
        }
        const std::int64_t searched = a->second.searchEnd;
        a->second.searchEnd = -1;
        const TsClockSample p = pair->first;
        const TsClockSample q = pair->second;
        m_nodes[p.offset] = Node{p.clock, Link::Continuous, -1};
        Node& atQ = m_nodes[q.offset];
        atQ = Node{q.clock, Link::Unknown, searched > q.offset ? searched : -1};
        // Both halves off the plausible rates alike, by a similar and not absurd factor: the bit
        // rate changed over a long stretch (a static scene), the clock did not jump.
        const std::int64_t t1 = m_rule.Ticks(sa, p);
        const std::int64_t t2 = m_rule.Ticks(q, sb);
        if (t1 > 0 && t2 > 0 && !m_rule.Consistent(sa, p) && !m_rule.Consistent(q, sb)) {
            const double r1 = static_cast<double>(p.offset - sa.offset) / static_cast<double>(t1);
            const double r2 = static_cast<double>(sb.offset - q.offset) / static_cast<double>(t2);
            const bool plausible = std::min(r1, r2) >= m_rule.LowRate() / kRateFactor &&
                                   std::max(r1, r2) <= m_rule.HighRate() * kRateFactor;
            if (plausible && std::max(r1, r2) < kSimilarRates * std::min(r1, r2)) {
                a->second.link = Link::Continuous;
                atQ.link = Link::Continuous;
            }
        }
    }
}

void TsAnalyzer::ScanBetween(std::map<std::int64_t, Node>::iterator a, std::int64_t end) {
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

TsTimeline TsAnalyzer::Build() const {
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
            current = TsSegment{offset, offset, node.clock, 0, 0};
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
    return TsTimeline(std::move(segments), m_size, m_rule.Rate());
}
