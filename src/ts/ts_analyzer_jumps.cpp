// The analyzer's part that finds where the clock jumps between the samples known, builds the
// timeline from the links found, and joins its pieces frame to frame.
#include "ts_analyzer.h"

#include <algorithm>
#include <cmath>

namespace {

// The most a probe reads (in chunks of kProbeChunk).
constexpr std::size_t kProbeMax = kTsPacketSize * 5120;
// Points probed between start and end whatever the file: links an eighth of the file long keep
// what the rates cannot tell apart small.
constexpr std::size_t kInteriorBudget = kTsPacketSize * 4096;
constexpr int kMaxInterior = 7;
constexpr std::size_t kLookahead = 2 * kTsPacketSize;
// Around a jump, the bytes read for the last frames before it (the last shown may have been sent
// a few frames before the end) and the first after it.
constexpr double kJoinBeforeSeconds = 0.3;
constexpr double kJoinAfterSeconds = 0.1;
constexpr std::size_t kJoinMin = kTsPacketSize * 256;
constexpr std::size_t kJoinMax = std::size_t{1} << 20;
// A jump located no closer than this is joined by the bytes, not by the frames.
constexpr std::int64_t kJoinMaxGap = std::int64_t{4} << 20;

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
