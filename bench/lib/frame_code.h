#pragma once

#include <cstddef>
#include <vector>

/// The frame number that bench/run burns into its recordings, read back from a picture as shown.
///
/// Each recording carries two copies of a strip across the picture's full width, at 3/8 and 5/8 of
/// its height, of 20 equal cells, each black or white: cell 0 white, 1 black, 2..15 the frame
/// number's 14 bits (most significant first), 16 black, 17 white, 18 black, 19 white. The reader
/// finds the strips wherever the picture sits (letterboxed, scaled, inside a larger window) by
/// their black cells 1 and 18, so the surroundings may be of any colour.
namespace frame_code {

/// No strip readable: no picture yet, or one that is not a recording's frame.
constexpr int kNone = -1;
/// The strips show different numbers: a picture made of two frames.
constexpr int kTorn = -2;

/// The number shown in a picture of 4-byte pixels (B, G, R, unused), `stride` bytes a row.
int Read(const unsigned char* pixels, int width, int height, std::size_t stride);

/// As Read, and where a number was read, the middle row of each strip in `rows` (top first), so
/// that later looks may read only those rows.
int Read(const unsigned char* pixels, int width, int height, std::size_t stride,
         std::vector<int>* rows);

} // namespace frame_code
