#pragma once

#include <cstddef>
#include <cstdint>

// The fields that packets and tables share, and the walks over the loops of tables: each read
// checked against the bytes present, so that a length that runs past them ends the walk.

inline std::uint16_t TsRead16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

/// A 13-bit PID after 3 other bits, as packet headers and tables give theirs.
inline std::uint16_t TsReadPid(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(((p[0] & 0x1F) << 8) | p[1]);
}

/// A 12-bit length after 4 other bits, as loops and sections give theirs.
inline std::size_t TsRead12(const std::uint8_t* p) {
    return static_cast<std::size_t>(((p[0] & 0x0F) << 8) | p[1]);
}

/// Calls `f(tag, payload, length)` for each descriptor of the loop at `d` of `n` bytes; false,
/// after those that fit, where one runs past the end of the loop.
template <class F> bool TsForEachDescriptor(const std::uint8_t* d, std::size_t n, F&& f) {
    std::size_t i = 0;
    while (i < n) {
        if (n - i < 2 || n - i - 2 < d[i + 1]) {
            return false;
        }
        f(d[i], d + i + 2, static_cast<std::size_t>(d[i + 1]));
        i += 2 + d[i + 1];
    }
    return true;
}

/// Calls `f(entry, descriptors, length)` for each entry of the loop at `d` of `n` bytes, entries of
/// `head` bytes (at least 2) whose last 12 bits give the length of the descriptors after them, as
/// the PMT's streams, the SDT's services and the EIT's events are; false where an entry does not
/// fit or `f` returns false.
template <class F>
bool TsForEachEntry(const std::uint8_t* d, std::size_t n, std::size_t head, F&& f) {
    std::size_t i = 0;
    while (i < n) {
        if (n - i < head) {
            return false;
        }
        const std::size_t length = TsRead12(d + i + head - 2);
        if (n - i - head < length || !f(d + i, d + i + head, length)) {
            return false;
        }
        i += head + length;
    }
    return true;
}

/// Whether the loop at `d` of `n` bytes is a whole number of descriptors.
inline bool TsDescriptorsFit(const std::uint8_t* d, std::size_t n) {
    return TsForEachDescriptor(d, n, [](std::uint8_t, const std::uint8_t*, std::size_t) {});
}
