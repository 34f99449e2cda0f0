#include "ts_timeline.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ts_packet.h"

namespace {

// The extrapolation before the first and after the last sample is capped: a long run of bytes
// without the clock says little about time.
constexpr std::int64_t kMaxEndTicks = kTsClockHz;
// Where the presented clock starts when the file's own start cannot be kept (it would wrap).
constexpr std::int64_t kRebasedOrigin = 10 * kTsClockHz;
// Room above the presented timeline for PTS that lead the PCR.
constexpr std::int64_t kLeadRoom = 30 * kTsClockHz;
// How far from a jump (in playback time) a value may still belong to the other side.
constexpr double kBoundaryTicks = 5.0 * kTsClockHz;

// Longer than any recording (about 400 years): what a rate near zero cannot exceed.
constexpr double kMaxTicks = static_cast<double>(std::int64_t{1} << 50);

std::int64_t TicksFor(std::int64_t bytes, double bytesPerTick) {
    if (bytes <= 0 || !(bytesPerTick > 0)) {
        return 0;
    }
    const double ticks = std::min(kMaxTicks, static_cast<double>(bytes) / bytesPerTick);
    return static_cast<std::int64_t>(std::llround(ticks));
}

} // namespace

TsTimeline::TsTimeline(std::vector<TsSegment> segments, std::int64_t fileSize,
                       double fallbackBytesPerTick, std::int64_t readEnd, std::int64_t leadTicks)
    : m_segments(std::move(segments)), m_fallbackBytesPerTick(fallbackBytesPerTick),
      m_leadTicks(leadTicks) {
    if (m_segments.empty()) {
        return;
    }
    std::int64_t t = std::min(kMaxEndTicks, TicksFor(m_segments.front().firstOffset, Rate(0)));
    for (std::size_t k = 0; k < m_segments.size(); ++k) {
        m_starts.push_back(t);
        t += m_segments[k].span;
        if (k + 1 < m_segments.size()) {
            const std::int64_t given = m_segments[k].ticksToNext;
            t += given >= 0
                     ? given
                     : TicksFor(m_segments[k + 1].firstOffset - m_segments[k].lastOffset, Rate(k));
        }
    }
    const std::size_t last = m_segments.size() - 1;
    const std::int64_t lastOffset = m_segments[last].lastOffset;
    const std::int64_t read = readEnd < 0 ? fileSize : std::clamp(readEnd, lastOffset, fileSize);
    t += std::min(kMaxEndTicks, TicksFor(read - lastOffset, Rate(last)));
    t += TicksFor(fileSize - read, Rate(last));
    m_duration = t;
    Place(-1);
}

TsTimeline TsTimeline::FromPieces(std::vector<TsSegment> pieces, std::int64_t origin) {
    TsTimeline timeline;
    timeline.m_segments = std::move(pieces);
    timeline.m_pieces = true;
    if (timeline.m_segments.empty()) {
        return timeline;
    }
    std::int64_t t = 0;
    for (const TsSegment& s : timeline.m_segments) {
        timeline.m_starts.push_back(t);
        t += std::max<std::int64_t>(0, s.span);
    }
    timeline.m_duration = t;
    timeline.Place(origin);
    return timeline;
}

void TsTimeline::Place(std::int64_t preferred) {
    // The file's own clock is kept where the whole timeline fits below the wrap; otherwise the
    // presented clock starts low, so that the demuxer never sees a wrap.
    const std::int64_t own = preferred >= 0 ? TsClockWrap(preferred)
                                            : TsClockWrap(m_segments[0].firstClock - m_starts[0]);
    const std::int64_t origin =
        own + m_duration + kLeadRoom < kTsClockModulus ? own : kRebasedOrigin;
    m_origin = origin;
    m_identity = true;
    for (std::size_t k = 0; k < m_segments.size(); ++k) {
        m_shifts.push_back(TsClockWrap(origin + m_starts[k] - m_segments[k].firstClock));
        m_identity = m_identity && m_shifts.back() == 0;
    }
}

double TsTimeline::Duration() const {
    return static_cast<double>(m_duration) / static_cast<double>(kTsClockHz);
}

double TsTimeline::Rate(std::size_t k) const {
    const double r = m_segments[k].bytesPerTick;
    return r > 0 ? r : m_fallbackBytesPerTick;
}

std::int64_t TsTimeline::ExpectedClock(std::size_t k, std::int64_t offset) const {
    const TsSegment& s = m_segments[k];
    if (offset <= s.firstOffset) {
        return s.firstClock - TicksFor(s.firstOffset - offset, Rate(k));
    }
    if (offset >= s.lastOffset) {
        return s.firstClock + s.span + TicksFor(offset - s.lastOffset, Rate(k));
    }
    return s.firstClock + TicksFor(offset - s.firstOffset, Rate(k));
}

std::size_t TsTimeline::SegmentAt(std::int64_t offset) const {
    const auto after =
        std::upper_bound(m_segments.begin() + 1, m_segments.end(), offset,
                         [](std::int64_t o, const TsSegment& s) { return o < s.firstOffset; });
    return static_cast<std::size_t>(after - m_segments.begin()) - 1;
}

std::int64_t TsTimeline::Present(std::int64_t clock, std::int64_t offset,
                                 std::uint16_t track) const {
    return TsClockWrap(clock + ShiftFor(clock, offset, track));
}

std::int64_t TsTimeline::PresentedStart(std::size_t k) const {
    return k < m_starts.size() ? TsClockWrap(m_origin + m_starts[k]) : 0;
}

std::size_t TsTimeline::PieceAt(std::int64_t offset, std::uint16_t track) const {
    const auto entry = [&](std::size_t k) {
        for (const auto& [t, from] : m_segments[k].entries) {
            if (t == track) {
                return from;
            }
        }
        return m_segments[k].firstOffset;
    };
    std::size_t k = SegmentAt(offset);
    // A stream's packets may move to the next piece a little before the main stream's, or after.
    while (k > 0 && offset < entry(k)) {
        --k;
    }
    while (k + 1 < m_segments.size() && offset >= entry(k + 1)) {
        ++k;
    }
    return k;
}

std::int64_t TsTimeline::ShiftFor(std::int64_t clock, std::int64_t offset,
                                  std::uint16_t track) const {
    if (m_identity) {
        return 0;
    }
    if (m_pieces) {
        return m_shifts[PieceAt(offset, track)];
    }
    const auto distance = [&](std::size_t k) {
        return std::llabs(TsClockDiff(clock, ExpectedClock(k, offset) + m_leadTicks));
    };
    const std::size_t at = SegmentAt(offset);
    if (at + 1 < m_segments.size() && offset > m_segments[at].lastOffset) {
        return m_shifts[distance(at + 1) < distance(at) ? at + 1 : at];
    }
    std::size_t best = at;
    std::int64_t bestDistance = distance(at);
    if (static_cast<double>(bestDistance) <= kBoundaryTicks) {
        return m_shifts[best];
    }
    const auto near = [&](std::size_t k) {
        const TsSegment& s = m_segments[k];
        const double window = kBoundaryTicks * Rate(k);
        return static_cast<double>(s.firstOffset - offset) <= window &&
               static_cast<double>(offset - s.lastOffset) <= window;
    };
    for (std::size_t k : {at - 1, at + 1}) {
        if (k < m_segments.size() && near(k) && distance(k) < bestDistance) {
            best = k;
            bestDistance = distance(k);
        }
    }
    return m_shifts[best];
}

std::int64_t TsTimeline::OffsetOf(std::int64_t presented, std::int64_t fileSize) const {
    if (m_segments.empty()) {
        return -1;
    }
    // The presented clock rises through the segments: the last one starting at or before the
    // value holds it, or the gap after it does.
    std::size_t k = 0;
    std::int64_t into = 0;
    for (std::size_t i = 0; i < m_segments.size(); ++i) {
        const std::int64_t d = TsClockDiff(presented, m_segments[i].firstClock + m_shifts[i]);
        if (i == 0 || d >= 0) {
            k = i;
            into = d;
        }
        if (d < 0) {
            break;
        }
    }
    const TsSegment& s = m_segments[k];
    const double rate = Rate(k);
    const std::int64_t end = k + 1 < m_segments.size() ? m_segments[k + 1].firstOffset : fileSize;
    const double at =
        into <= s.span
            ? static_cast<double>(s.firstOffset) + rate * static_cast<double>(into)
            : static_cast<double>(s.lastOffset) + rate * static_cast<double>(into - s.span);
    return static_cast<std::int64_t>(
        std::clamp(at, 0.0, static_cast<double>(std::max(end, s.firstOffset))));
}
