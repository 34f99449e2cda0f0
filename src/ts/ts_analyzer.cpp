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

TsAnalyzer::TsAnalyzer(TsByteReader& reader) : reader_(reader) {}

TsAnalysis TsAnalyzer::Run() {
    size_ = std::max<std::int64_t>(0, reader_.Size());
    ReadHead();
    ChooseClock();
    if (!result_.has_service) {
        return result_;
    }
    result_.pat_section = programs_.PatSectionFor(result_.service);
    result_.pmt_pid_shared = programs_.PmtPidShared(result_.service.pmt_pid);

    const auto& seen = result_.clock_is_pcr ? head_pcrs_ : head_pes_;
    const auto found = seen.find(result_.clock_pid);
    if (found == seen.end()) {
        return result_;
    }
    const std::vector<TsClockRule::Chained> head = rule_.Chain(found->second, false, false);
    Insert(head);
    const double head_rate = rule_.RunRate(head);
    if (head.size() >= 2) {
        head_spacing_ = static_cast<double>(head.back().first.offset - head.front().first.offset) /
                        static_cast<double>(head.size() - 1);
    }
    rule_.SetRates(head_rate, head_rate / kRateFactor, head_rate * kRateFactor);

    ReadTail();
    ProbeInterior();
    Resolve();
    result_.timeline = Build();
    result_.frame_span = FrameSpan(result_.timeline);
    return result_;
}

double TsAnalyzer::FrameSpan(const TsTimeline& timeline) const {
    // The main stream: the first video stream with packets, else the first audio stream.
    std::uint16_t pid = kTsNullPid;
    for (const auto kind : {TsStream::Kind::Video, TsStream::Kind::Audio}) {
        for (const TsStream& s : result_.service.streams) {
            if (pid == kTsNullPid && s.kind == kind && head_pes_.count(s.pid) != 0) {
                pid = s.pid;
            }
        }
    }
    if (pid == kTsNullPid || tail_.empty() || timeline.Empty()) {
        return 0;
    }
    auto presented = [&](const std::vector<std::uint8_t>& buf, std::int64_t offset, bool eof) {
        std::vector<std::int64_t> out;
        TsPacketWalker walker(buf.data(), buf.size(), offset, eof, result_.phase);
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
    const std::vector<std::int64_t> first = presented(head_, 0, false);
    const std::vector<std::int64_t> last = presented(tail_, tail_start_, true);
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
    if (offset < 0 || offset >= size_) {
        return false;
    }
    n = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(n), size_ - offset));
    const std::size_t old = buf->size();
    buf->resize(old + n);
    const std::int64_t got = reader_.ReadAt(offset, buf->data() + old, n);
    buf->resize(old + static_cast<std::size_t>(std::max<std::int64_t>(0, got)));
    if (got > 0) {
        bytes_read_ += static_cast<std::uint64_t>(got);
    }
    return got > 0;
}

void TsAnalyzer::ReadHead() {
    std::size_t walked = 0;
    while (static_cast<std::int64_t>(head_.size()) < size_ && head_.size() < kHeadMax) {
        if (!ReadMore(static_cast<std::int64_t>(head_.size()), kHeadChunk, &head_)) {
            break;
        }
        const bool eof = static_cast<std::int64_t>(head_.size()) == size_;
        TsPacketWalker walker(head_.data(), head_.size(), 0, eof, result_.phase, walked);
        while (walker.Next()) {
            if (result_.phase < 0) {
                result_.phase = static_cast<int>(walker.Offset() % kTsPacketSize);
                result_.transport_stream = true;
            }
            const TsPacket packet = walker.Packet();
            programs_.Feed(packet, walker.Data());
            if (packet.ErrorFlag()) {
                continue;
            }
            if (packet.PcrOffset()) {
                head_pcrs_[packet.Pid()].push_back(
                    {walker.Offset(), TsPacket::ReadPcrBase(walker.Data() + packet.PcrOffset())});
            }
            const std::size_t stamp = packet.DtsOffset() ? packet.DtsOffset() : packet.PtsOffset();
            if (stamp) {
                head_pes_[packet.Pid()].push_back(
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
    if (head_.size() < kHeadMin) {
        return false;
    }
    if (!result_.transport_stream) {
        return true;
    }
    if (!programs_.SelectionSettled()) {
        return head_.size() >= kHeadPmtWait;
    }
    const TsProgram* p = programs_.Select();
    if (p == nullptr) {
        return head_.size() >= kHeadPmtWait;
    }
    const auto enough = [](const std::map<std::uint16_t, std::vector<TsClockSample>>& m,
                           std::uint16_t pid) {
        const auto it = m.find(pid);
        return it != m.end() && it->second.size() >= 3;
    };
    if (enough(head_pcrs_, p->pcr_pid)) {
        return true;
    }
    for (const TsStream& s : p->streams) {
        if (s.kind == TsStream::Kind::Audio && enough(head_pes_, s.pid)) {
            return head_.size() >= kHeadPmtWait; // no PCR yet: give it a while to show up
        }
    }
    return false;
}

void TsAnalyzer::ChooseClock() {
    const TsProgram* p = programs_.Select();
    if (p == nullptr) {
        return;
    }
    result_.has_service = true;
    result_.service = *p;
    result_.clock_pid = p->pcr_pid;
    result_.clock_is_pcr = true;
    if (head_pcrs_.count(p->pcr_pid) != 0) {
        return;
    }
    // No PCR: the PES timestamps of the service, audio first (they come in order; video PTS
    // are reordered, so for video it is DTS where present).
    for (const TsStream::Kind kind :
         {TsStream::Kind::Audio, TsStream::Kind::Video, TsStream::Kind::Other}) {
        for (const TsStream& s : p->streams) {
            if (s.kind == kind && head_pes_.count(s.pid) != 0) {
                result_.clock_pid = s.pid;
                result_.clock_is_pcr = false;
                return;
            }
        }
    }
}

std::vector<TsClockSample> TsAnalyzer::SamplesIn(const std::vector<std::uint8_t>& buf,
                                                 std::int64_t offset, std::int64_t end) const {
    std::vector<TsClockSample> out;
    const bool eof = offset + static_cast<std::int64_t>(buf.size()) >= size_;
    TsPacketWalker walker(buf.data(), buf.size(), offset, eof, result_.phase);
    while (walker.Next() && walker.Offset() < end) {
        const TsPacket packet = walker.Packet();
        if (packet.Pid() != result_.clock_pid || packet.ErrorFlag()) {
            continue;
        }
        if (result_.clock_is_pcr) {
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
        nodes_.emplace(s.offset, Node{s.clock, Node::Link::Unknown, -1});
        if (i > 0) {
            nodes_[chain[i - 1].first.offset].link =
                chain[i].second ? Node::Link::Jump : Node::Link::Continuous;
        }
    }
}

void TsAnalyzer::ReadTail() {
    const std::int64_t head_end = static_cast<std::int64_t>(head_.size());
    tail_start_ = size_;
    if (head_end >= size_) {
        return;
    }
    std::int64_t start = std::max(head_end, size_ - static_cast<std::int64_t>(kTailChunk));
    std::vector<std::uint8_t> buf;
    ReadMore(start, static_cast<std::size_t>(size_ - start), &buf);
    std::vector<TsClockRule::Chained> chain;
    while (true) {
        chain = rule_.Chain(SamplesIn(buf, start, size_), false, false);
        if (chain.size() >= 2 || start <= head_end || buf.size() >= kTailMax) {
            break;
        }
        const std::int64_t earlier =
            std::max(head_end, start - static_cast<std::int64_t>(kTailChunk));
        std::vector<std::uint8_t> more;
        ReadMore(earlier, static_cast<std::size_t>(start - earlier), &more);
        more.insert(more.end(), buf.begin(), buf.end());
        buf.swap(more);
        start = earlier;
    }
    tail_start_ = start;
    tail_ = std::move(buf);
    Insert(chain);

    const double tail_rate = rule_.RunRate(chain);
    const double head_rate = rule_.Rate();
    if (head_rate > 0 && tail_rate > 0) {
        rule_.SetRates(std::sqrt(head_rate * tail_rate),
                       std::min(head_rate, tail_rate) / kRateFactor,
                       std::max(head_rate, tail_rate) * kRateFactor);
    } else if (tail_rate > 0) {
        rule_.SetRates(tail_rate, tail_rate / kRateFactor, tail_rate * kRateFactor);
    }
}

void TsAnalyzer::ProbeInterior() {
    const std::int64_t from = static_cast<std::int64_t>(head_.size());
    const std::int64_t span = tail_start_ - from;
    if (span < static_cast<std::int64_t>(4 * kProbeChunk) || rule_.Rate() <= 0) {
        return;
    }
    const double cost = std::max(static_cast<double>(kProbeChunk), 2.5 * head_spacing_);
    const int n = std::min(kMaxInterior, static_cast<int>(kInteriorBudget / cost));
    for (int i = 1; i <= n; ++i) {
        const std::int64_t at = from + span * i / (n + 1);
        const std::int64_t end = i < n ? from + span * (i + 1) / (n + 1) : tail_start_;
        if (const auto pair = Probe(at, end)) {
            Insert({{pair->first, false}, {pair->second, false}});
        }
    }
}

std::optional<std::pair<TsClockSample, TsClockSample>> TsAnalyzer::Probe(std::int64_t from,
                                                                         std::int64_t end) {
    ++probes_;
    const std::int64_t limit =
        std::min(size_, std::min(end, from + static_cast<std::int64_t>(kProbeMax)) +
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
            if (rule_.Consistent(s[i], s[i + 1])) {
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
    for (auto a = nodes_.begin(); a != nodes_.end();) {
        const auto b = std::next(a);
        if (a->second.link != Link::Unknown || b == nodes_.end()) {
            ++a;
            continue;
        }
        const TsClockSample sa{a->first, a->second.clock};
        const TsClockSample sb{b->first, b->second.clock};
        const bool agree = rule_.Consistent(sa, sb);
        if (agree || bytes_read_ > kMaxBytes || probes_ > kMaxProbes) {
            a->second.link = agree ? Link::Continuous : Link::Jump;
            continue;
        }
        const std::int64_t end = a->second.search_end > 0 ? a->second.search_end : b->first;
        if (end - a->first <= kScanSpan) {
            ScanBetween(a, end);
            continue;
        }
        const std::int64_t mid = a->first + (end - a->first) / 2;
        const auto pair = Probe(mid, end);
        if (!pair) {
            a->second.search_end = mid; // nothing usable in [mid, end)
            continue;
        }
        const std::int64_t searched = a->second.search_end;
        a->second.search_end = -1;
        const TsClockSample p = pair->first;
        const TsClockSample q = pair->second;
        nodes_[p.offset] = Node{p.clock, Link::Continuous, -1};
        Node& at_q = nodes_[q.offset];
        at_q = Node{q.clock, Link::Unknown, searched > q.offset ? searched : -1};
        // Both halves off the plausible rates alike, by a similar and not absurd factor: the bit
        // rate changed over a long stretch (a static scene), the clock did not jump.
        const std::int64_t t1 = rule_.Ticks(sa, p);
        const std::int64_t t2 = rule_.Ticks(q, sb);
        if (t1 > 0 && t2 > 0 && !rule_.Consistent(sa, p) && !rule_.Consistent(q, sb)) {
            const double r1 = static_cast<double>(p.offset - sa.offset) / static_cast<double>(t1);
            const double r2 = static_cast<double>(sb.offset - q.offset) / static_cast<double>(t2);
            const bool plausible = std::min(r1, r2) >= rule_.LowRate() / kRateFactor &&
                                   std::max(r1, r2) <= rule_.HighRate() * kRateFactor;
            if (plausible && std::max(r1, r2) < kSimilarRates * std::min(r1, r2)) {
                a->second.link = Link::Continuous;
                at_q.link = Link::Continuous;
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
    Insert(rule_.Chain(samples, true, true));
    if (a->second.link == Node::Link::Unknown) {
        a->second.link = Node::Link::Jump; // nothing readable joins them
    }
}

TsTimeline TsAnalyzer::Build() const {
    std::vector<TsSegment> segments;
    const auto close = [&segments](TsSegment& s) {
        s.bytes_per_tick =
            s.span >= TsClockRule::kMinRateTicks
                ? static_cast<double>(s.last_offset - s.first_offset) / static_cast<double>(s.span)
                : 0.0;
        segments.push_back(s);
    };
    TsSegment current;
    bool open = false;
    TsClockSample previous;
    for (const auto& [offset, node] : nodes_) {
        const TsClockSample here{offset, node.clock};
        if (!open) {
            current = TsSegment{offset, offset, node.clock, 0, 0};
            open = true;
        } else {
            current.span += rule_.Ticks(previous, here);
            current.last_offset = offset;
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
    return TsTimeline(std::move(segments), size_, rule_.Rate());
}
