#include "ts_open_cache.h"

#include <algorithm>
#include <cstring>

std::int64_t TsOpenCache::ReadAt(std::int64_t offset, std::uint8_t* buf, std::size_t n) {
    if (offset < 0) {
        return m_file.ReadAt(offset, buf, n);
    }
    // What is kept first (an open that reads a place twice reads it once), then the rest.
    const std::size_t served = Serve(offset, buf, n);
    if (served == n) {
        return static_cast<std::int64_t>(n);
    }
    const std::int64_t rest = offset + static_cast<std::int64_t>(served);
    const std::int64_t got = Record(rest, buf + served, n - served);
    if (got < 0) {
        return served > 0 ? static_cast<std::int64_t>(served) : -1;
    }
    return static_cast<std::int64_t>(served) + got;
}

std::int64_t TsOpenCache::Record(std::int64_t offset, std::uint8_t* buf, std::size_t n) {
    const std::int64_t got = m_file.ReadAt(offset, buf, n);
    if (got <= 0) {
        return got;
    }
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto count = static_cast<std::size_t>(got);
    if (!m_recording || m_kept + count > kMaxBytes) {
        return got;
    }
    // Reads in a row make one extent: the head is read in chunks one after the other.
    const auto joins = std::find_if(m_extents.begin(), m_extents.end(),
                                    [offset](const Extent& e) { return e.End() == offset; });
    if (joins != m_extents.end()) {
        joins->bytes.insert(joins->bytes.end(), buf, buf + count);
    } else {
        m_extents.push_back({offset, std::vector<std::uint8_t>(buf, buf + count)});
    }
    m_kept += count;
    return got;
}

std::size_t TsOpenCache::Serve(std::int64_t offset, std::uint8_t* buf, std::size_t n) const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    for (const Extent& e : m_extents) {
        if (offset >= e.offset && offset < e.End()) {
            const auto from = static_cast<std::size_t>(offset - e.offset);
            const std::size_t count = std::min(n, e.bytes.size() - from);
            std::memcpy(buf, e.bytes.data() + from, count);
            return count;
        }
    }
    return 0;
}

void TsOpenCache::Seal(std::int64_t from, std::int64_t to) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_recording = false;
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
    std::vector<Extent> dropped;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_recording = false;
        dropped.swap(m_extents);
        m_kept = 0;
    }
}

std::size_t TsOpenCache::Kept() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_kept;
}
