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

std::int64_t TicksFor(std::int64_t bytes, double bytes_per_tick) {
    if (bytes <= 0 || bytes_per_tick <= 0) {
        return 0;
    }
    return static_cast<std::int64_t>(std::llround(static_cast<double>(bytes) / bytes_per_tick));
}

} // namespace

TsTimeline::TsTimeline(std::vector<TsSegment> segments, std::int64_t file_size,
                       double fallback_bytes_per_tick)
    : segments_(std::move(segments)), fallback_bytes_per_tick_(fallback_bytes_per_tick) {
    if (segments_.empty()) {
        return;
    }
    std::int64_t t = std::min(kMaxEndTicks, TicksFor(segments_.front().first_offset, Rate(0)));
    for (std::size_t k = 0; k < segments_.size(); ++k) {
        starts_.push_back(t);
        t += segments_[k].span;
        if (k + 1 < segments_.size()) {
            t += TicksFor(segments_[k + 1].first_offset - segments_[k].last_offset, Rate(k));
        }
    }
    const std::size_t last = segments_.size() - 1;
    t += std::min(kMaxEndTicks, TicksFor(file_size - segments_[last].last_offset, Rate(last)));
    duration_ = t;

    // The file's own clock is kept where the whole timeline fits below the wrap; otherwise the
    // presented clock starts low, so that the demuxer never sees a wrap.
    const std::int64_t own = TsClockWrap(segments_[0].first_clock - starts_[0]);
    origin_ = own + duration_ + kLeadRoom < kTsClockModulus ? own : kRebasedOrigin;
    identity_ = true;
    for (std::size_t k = 0; k < segments_.size(); ++k) {
        shifts_.push_back(TsClockWrap(origin_ + starts_[k] - segments_[k].first_clock));
        identity_ = identity_ && shifts_.back() == 0;
    }
}

double TsTimeline::Duration() const {
    return static_cast<double>(duration_) / static_cast<double>(kTsClockHz);
}

double TsTimeline::Rate(std::size_t k) const {
    const double r = segments_[k].bytes_per_tick;
    return r > 0 ? r : fallback_bytes_per_tick_;
}

std::int64_t TsTimeline::ExpectedClock(std::size_t k, std::int64_t offset) const {
    const TsSegment& s = segments_[k];
    if (offset <= s.first_offset) {
        return s.first_clock - TicksFor(s.first_offset - offset, Rate(k));
    }
    if (offset >= s.last_offset) {
        return s.first_clock + s.span + TicksFor(offset - s.last_offset, Rate(k));
    }
    return s.first_clock + TicksFor(offset - s.first_offset, Rate(k));
}

std::size_t TsTimeline::SegmentAt(std::int64_t offset) const {
    const auto after =
        std::upper_bound(segments_.begin() + 1, segments_.end(), offset,
                         [](std::int64_t o, const TsSegment& s) { return o < s.first_offset; });
    return static_cast<std::size_t>(after - segments_.begin()) - 1;
}

std::int64_t TsTimeline::Present(std::int64_t clock, std::int64_t offset) const {
    return TsClockWrap(clock + ShiftFor(clock, offset));
}

std::int64_t TsTimeline::ShiftFor(std::int64_t clock, std::int64_t offset) const {
    if (identity_) {
        return 0;
    }
    std::size_t best = SegmentAt(offset);
    const auto near = [&](std::size_t k) {
        const TsSegment& s = segments_[k];
        const double window = kBoundaryTicks * Rate(k);
        return static_cast<double>(s.first_offset - offset) <= window &&
               static_cast<double>(offset - s.last_offset) <= window;
    };
    std::int64_t best_distance = std::llabs(TsClockDiff(clock, ExpectedClock(best, offset)));
    for (std::size_t k : {best - 1, best + 1}) {
        if (k < segments_.size() && near(k)) {
            const std::int64_t d = std::llabs(TsClockDiff(clock, ExpectedClock(k, offset)));
            if (d < best_distance) {
                best = k;
                best_distance = d;
            }
        }
    }
    return shifts_[best];
}
