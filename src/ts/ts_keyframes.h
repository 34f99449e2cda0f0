#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "ts_codecs.h"

/// A picture that decoding can start from, as the demuxer sees it.
struct TsKeyframe {
    std::int64_t pts = 0;    ///< presented PTS, 90 kHz
    std::int64_t dts = 0;    ///< presented DTS; the PTS where the PES header carries none
    std::int64_t offset = 0; ///< byte offset of the packet its PES starts in
};

/// Where decoding starts for the picture shown at a presented time (TsSource::KeyframeBefore()).
struct TsSeekStart {
    /// The keyframe with the latest PTS at or before the time.
    TsKeyframe keyframe;
    /// Whether a picture decoded after the time was seen as well: the video goes on past it, so
    /// a picture at or after the time exists (else the time lies after the last one, or beyond
    /// what the search read).
    bool pictureAfter = false;
};

/// What the PES starts of one video stream show in a stretch of presented bytes.
struct TsPictureScan {
    /// Keyframes in byte order.
    std::vector<TsKeyframe> keyframes;
    /// Whether any PES start with a timestamp was seen.
    bool anyPicture = false;
    /// The DTS (else PTS) of the last PES start with a timestamp.
    std::int64_t lastDts = 0;
};

/// Whether the picture whose elementary stream begins with `es` (the payload of its PES, up to
/// a few KB of it) is one that decoding can start from: its first unit that decides says so (see
/// TsClassifyUnit). False for other stream types.
bool TsIsKeyframe(std::uint8_t streamType, const std::uint8_t* es, std::size_t size);

/// How much of a PES's payload TsIsKeyframe() is given at most: enough to reach the picture's
/// header past sequence headers, quantiser matrices, parameter sets and SEI.
inline constexpr std::size_t kTsKeyframeHeadBytes = 4096;
/// The bytes after a start code that settle what its unit says.
inline constexpr std::size_t kTsKeyframeUnitBytes = 16;

/// TsIsKeyframe() on the first `size` bytes of a payload that may go on: the answer where those
/// bytes settle it (whatever follows, TsIsKeyframe() on more of the payload says the same), none
/// where more is needed. Streams of other types are settled at once (false).
std::optional<bool> TsKeyframeVerdict(std::uint8_t streamType, const std::uint8_t* es,
                                      std::size_t size);

/// Finds the pictures of `pid` (of `streamType`) in the packets of `data`, the bytes from file
/// offset `fileOffset` on, whose PES start in [begin, end) (indexes into `data`); the bytes up to
/// `size` only complete the picture headers. `phase` as TsPacketWalker's hint.
TsPictureScan TsScanPictures(const std::uint8_t* data, std::size_t size, std::int64_t fileOffset,
                             std::size_t begin, std::size_t end, int phase, std::uint16_t pid,
                             std::uint8_t streamType);
