#include "ts_packet_span.h"

#include <algorithm>

#include "ts_packet.h"
#include "ts_packet_walker.h"

namespace {

// Once a boundary is found, what was taken for junk is looked at again, so that junk inside the
// recording that a look happened to land in does not cut packets off; where it holds packets, the
// boundary is looked for again past them, this many times at most.
constexpr int kRounds = 3;

struct Runs {
    std::int64_t first = -1;
    std::int64_t lastEnd = -1;
};

Runs RunsIn(const std::uint8_t* data, std::size_t size, bool atEof, bool toTheEnd) {
    Runs runs;
    TsPacketWalker walker(data, size, 0, atEof);
    std::int64_t previous = -1;
    std::int64_t runStart = -1;
    int count = 0;
    while (walker.Next()) {
        const std::int64_t at = walker.Offset();
        if (previous >= 0 && at == previous + static_cast<std::int64_t>(kTsPacketSize)) {
            ++count;
        } else {
            count = 1;
            runStart = at;
        }
        previous = at;
        if (count >= TsPacketSpan::kRun) {
            if (runs.first < 0) {
                runs.first = runStart;
            }
            runs.lastEnd = at + static_cast<std::int64_t>(walker.Packet().Size());
            if (!toTheEnd) {
                break;
            }
        }
    }
    return runs;
}

} // namespace

std::int64_t TsPacketSpan::FirstRun(const std::uint8_t* data, std::size_t size, bool atEof) {
    return RunsIn(data, size, atEof, false).first;
}

std::int64_t TsPacketSpan::LastRunEnd(const std::uint8_t* data, std::size_t size, bool atEof) {
    return RunsIn(data, size, atEof, true).lastEnd;
}

TsPacketSpan::Look TsPacketSpan::LookAt(std::int64_t offset) {
    std::vector<std::uint8_t> buf;
    const std::size_t n =
        static_cast<std::size_t>(std::clamp<std::int64_t>(m_size - offset, 0, kWindow));
    if (offset < 0 || n == 0 || !m_read(offset, n, &buf)) {
        return Look::Failed;
    }
    const bool eof = offset + static_cast<std::int64_t>(n) >= m_size;
    return FirstRun(buf.data(), buf.size(), eof) >= 0 ? Look::Packets : Look::None;
}

bool TsPacketSpan::Narrow(std::int64_t* a, std::int64_t* b, Look atA) {
    while (*b - *a > static_cast<std::int64_t>(kWindow)) {
        const std::int64_t mid = *a + (*b - *a) / 2;
        const Look look = LookAt(mid);
        if (look == Look::Failed) {
            return false;
        }
        (look == atA ? *a : *b) = mid;
    }
    return true;
}

std::optional<std::int64_t> TsPacketSpan::Recheck(std::int64_t found, std::int64_t junk) {
    const std::int64_t window = static_cast<std::int64_t>(kWindow);
    const std::int64_t gap = junk > found ? junk - found : found - junk;
    for (std::int64_t distance = 2 * window; distance < gap; distance *= 2) {
        const std::int64_t at = junk > found ? found + distance : found - distance;
        const Look look = LookAt(at);
        if (look == Look::Failed) {
            return std::nullopt;
        }
        if (look == Look::Packets) {
            return at;
        }
    }
    return -1;
}

std::int64_t TsPacketSpan::FindStart(std::int64_t from) {
    const std::int64_t window = static_cast<std::int64_t>(kWindow);
    if (from < 0 || from >= m_size) {
        return -1;
    }
    // Windows at `from`, twice as far, four times ..., the last one at the end of the file.
    std::int64_t lo = std::max<std::int64_t>(0, from - window); // holds no run
    std::int64_t hi = -1;                                       // holds one
    for (std::int64_t at = from;; at = std::min(std::max(2 * at, at + window), kStartReach)) {
        const std::int64_t p = std::max(from, std::min(at, m_size - window));
        const Look look = LookAt(p);
        if (look == Look::Failed) {
            return -1;
        }
        if (look == Look::Packets) {
            hi = p;
            break;
        }
        lo = p;
        if (p + window >= m_size || at >= kStartReach) {
            return -1;
        }
    }
    return Settle(lo, hi, std::max<std::int64_t>(0, from - window), true);
}

std::int64_t TsPacketSpan::FindEnd(std::int64_t packetsAt, std::int64_t junkFrom) {
    const std::int64_t window = static_cast<std::int64_t>(kWindow);
    if (packetsAt < 0 || junkFrom <= packetsAt || junkFrom > m_size) {
        return -1;
    }
    // Windows back from the junk, each twice as far from the last as the one before.
    std::int64_t lo = packetsAt; // holds a run
    std::int64_t hi = junkFrom;  // none from here on
    for (std::int64_t step = window; hi - step > lo; step *= 2) {
        const Look look = LookAt(hi - step);
        if (look == Look::Failed) {
            return -1;
        }
        if (look == Look::Packets) {
            lo = hi - step;
            break;
        }
        hi -= step;
    }
    return Settle(lo, hi, junkFrom, false);
}

std::int64_t TsPacketSpan::Settle(std::int64_t lo, std::int64_t hi, std::int64_t junk, bool start) {
    std::int64_t found = -1;
    for (int round = 0; round < kRounds; ++round) {
        if (!Narrow(&lo, &hi, start ? Look::None : Look::Packets)) {
            return -1;
        }
        // The window on either side, read whole.
        std::vector<std::uint8_t> buf;
        const std::int64_t to = std::min(m_size, hi + static_cast<std::int64_t>(kWindow));
        if (!m_read(lo, static_cast<std::size_t>(to - lo), &buf)) {
            return -1;
        }
        const bool eof = to >= m_size;
        const std::int64_t at =
            start ? FirstRun(buf.data(), buf.size(), eof) : LastRunEnd(buf.data(), buf.size(), eof);
        if (at < 0) {
            return found;
        }
        found = lo + at;
        const std::optional<std::int64_t> more = Recheck(found, junk);
        if (!more || *more < 0) {
            return more ? found : -1;
        }
        // Packets past junk inside the recording: the boundary lies between them and the junk.
        lo = start ? junk : *more;
        hi = start ? *more : junk;
    }
    return found;
}
