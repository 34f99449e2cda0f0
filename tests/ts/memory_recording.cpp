/*
 * Serves reads from a byte vector the way a file would: short at the end, 0 outside the data, and
 * counting the bytes copied rather than those asked for.
 */
#include "memory_recording.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

std::int64_t MemoryRecording::ReadAt(std::int64_t offset, std::uint8_t* buf, std::size_t n) {
    if (offset < 0 || offset >= Size()) {
        return 0;
    }
    // With 1000 bytes held, asking for 100 at offset 950 copies 50.
    const std::size_t take = std::min(n, m_bytes.size() - static_cast<std::size_t>(offset));
    std::memcpy(buf, m_bytes.data() + offset, take);
    m_bytesRead += take;
    return static_cast<std::int64_t>(take);
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}
