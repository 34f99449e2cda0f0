/*
 * Answers reads from byte ranges held in memory and goes to the underlying reader only for the
 * gaps, keeping what those bring. ReadAt() alternates between Take(), which copies a kept run or
 * measures the gap before the next one, and Record(), which reads that gap and stores it. The
 * mutex guards the extents, their byte count, the bounds and the recording flag, and is not held
 * during a file read.
 */
#include "ts_open_cache.h"

#include <algorithm>
#include <cstring>

std::int64_t TsOpenCache::ReadAt(std::int64_t offset, std::uint8_t* buf, std::size_t n) {
    if (offset < 0) {
        return m_file.ReadAt(offset, buf, n);
    }
    // What is kept from memory (an open that reads a place twice reads it once), what lies
    // between from the file.
    std::size_t done = 0;
    // With bytes 0-99 and 150-199 kept, a read of 200 at offset 0 takes 100 from memory, 50 from
    // the file and 50 from memory. Each turn gains at least one byte or leaves the loop.
    while (done < n) {
        const std::int64_t at = offset + static_cast<std::int64_t>(done);
        const Piece piece = Take(at, buf + done, n - done);
        if (piece.kept) {
            done += piece.size;
            continue;
        }
        const std::int64_t got = Record(at, buf + done, piece.size);
        if (got < 0) {
            // A failure, not an end: what was kept before it does not make it a short read.
            return -1;
        }
        done += static_cast<std::size_t>(got);
        if (static_cast<std::size_t>(got) < piece.size) {
            break; // the file's end
        }
    }
    return static_cast<std::int64_t>(done);
}

TsOpenCache::Piece TsOpenCache::Take(std::int64_t offset, std::uint8_t* buf, std::size_t n) const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Shrinks to the nearest extent ahead. The extents are in no set order, so the search goes on
    // until one covers the offset: from 100, extents at 400 and 250 give 300, then 150.
    std::size_t before = n;
    for (const Extent& e : m_extents) {
        if (offset >= e.offset && offset < e.End()) {
            const auto from = static_cast<std::size_t>(offset - e.offset);
            const std::size_t count = std::min(n, e.bytes.size() - from);
            std::memcpy(buf, e.bytes.data() + from, count);
            return {true, count};
        }
        if (e.offset > offset && e.offset - offset < static_cast<std::int64_t>(before)) {
            before = static_cast<std::size_t>(e.offset - offset);
        }
    }
    return {false, before};
}

std::int64_t TsOpenCache::Record(std::int64_t offset, std::uint8_t* buf, std::size_t n) {
    const std::int64_t got = m_file.ReadAt(offset, buf, n);
    if (got <= 0) {
        return got;
    }
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Only what lies within the bounds sealed with.
    const std::int64_t from = std::max(offset, m_from);
    const std::int64_t to = std::min(offset + got, m_to);
    // A read is kept whole or not at all within the bounds: with 11 MiB held, one of 2 MiB is left
    // out, while a later, smaller one may still fit.
    if (!m_recording || from >= to || m_kept + static_cast<std::size_t>(to - from) > kMaxBytes) {
        return got;
    }
    // Once sealed, the range may begin inside the read: with m_from at 188, a read at 0 is kept
    // from buf + 188.
    const std::uint8_t* first = buf + (from - offset);
    const auto count = static_cast<std::size_t>(to - from);
    // Reads in a row make one extent: the head is read in chunks one after the other.
    const auto joins = std::find_if(m_extents.begin(), m_extents.end(),
                                    [from](const Extent& e) { return e.End() == from; });
    if (joins != m_extents.end()) {
        joins->bytes.insert(joins->bytes.end(), first, first + count);
    } else {
        m_extents.push_back({from, std::vector<std::uint8_t>(first, first + count)});
    }
    m_kept += count;
    return got;
}

// The bounds stay in force for Record(), and the count is built anew from what survives: an extent
// of 1000 bytes at 0, sealed to [188, 900), becomes 712 bytes at 188.
void TsOpenCache::Seal(std::int64_t from, std::int64_t to) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_from = from;
    m_to = to;
    std::vector<Extent> kept;
    m_kept = 0;
    for (Extent& e : m_extents) {
        const std::int64_t start = std::max(e.offset, from);
        const std::int64_t end = std::min(e.End(), to);
        if (start >= end) {
            continue;
        }
        const auto first = e.bytes.begin() + static_cast<std::ptrdiff_t>(start - e.offset);
        kept.push_back({start, std::vector<std::uint8_t>(first, first + (end - start))});
        m_kept += kept.back().bytes.size();
    }
    m_extents = std::move(kept);
}

void TsOpenCache::Drop() {
    // Declared outside the locked block so that the memory is freed after the mutex is released,
    // without holding up other readers.
    std::vector<Extent> dropped;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the lock, so a Record() whose file read is still under way finds it false and
        // adds nothing afterwards.
        m_recording = false;
        dropped.swap(m_extents);
        m_kept = 0;
    }
}

std::size_t TsOpenCache::Kept() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_kept;
}
