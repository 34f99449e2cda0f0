#pragma once

#include <cstddef>
#include <cstdint>

#include "ts_pmt.h"

// What the reader knows of each stream type (ISO/IEC 13818-1 table 2-34): its kind, the start
// codes of its elementary stream, and what makes one of its pictures a keyframe.

/// The stream types of the video whose keyframes the reader finds.
inline constexpr std::uint8_t kTsMpeg1Video = 0x01;
inline constexpr std::uint8_t kTsMpeg2Video = 0x02;
inline constexpr std::uint8_t kTsH264Video = 0x1B;
inline constexpr std::uint8_t kTsHevcVideo = 0x24;

/// The video codecs whose elementary streams the reader looks into.
enum class TsVideoCodec : std::uint8_t { None, Mpeg2, H264, Hevc, Mpeg4 };

/// The kind of a stream of `type`: by the type alone, but for private PES data (0x06), which is
/// audio where `audioDescriptor` (its descriptors name an audio codec).
TsStream::Kind TsStreamKind(std::uint8_t type, bool audioDescriptor);
/// The codec of a video stream of `type`; None for a type whose pictures are not looked into.
TsVideoCodec TsCodecOf(std::uint8_t type);
/// Whether a stream of `type` has keyframes that TsClassifyUnit() tells from its other pictures:
/// MPEG-1/2, H.264 and HEVC video.
bool TsKeyframesTold(std::uint8_t type);

/// The offset of the first start code (00 00 01 and its code byte) at or after `from` in the `n`
/// bytes at `p`; `n` where there is none.
inline std::size_t TsNextStartCode(const std::uint8_t* p, std::size_t n, std::size_t from) {
    for (std::size_t i = from; i + 3 < n; ++i) {
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
            return i;
        }
    }
    return n;
}

/// One bit per codec but None (which has 0), to gather several in a byte.
inline std::uint8_t TsCodecBit(TsVideoCodec codec) {
    return codec == TsVideoCodec::None
               ? 0
               : static_cast<std::uint8_t>(1 << (static_cast<int>(codec) - 1));
}
/// The codecs (TsCodecBit) whose start of a decodable picture stands among the start codes of
/// the `n` bytes at `p`: an MPEG-1/2 sequence header, an H.264 or HEVC sequence parameter set, an
/// MPEG-4 video object layer.
std::uint8_t TsSequenceStarts(const std::uint8_t* p, std::size_t n);

/// What the unit after a start code says of the picture it belongs to.
enum class TsUnit { Keyframe, Other, Undecided };
/// The unit at `unit` (the bytes after a start code prefix, `left` of them, at least 2) of a
/// stream of `type`: a picture header or slice says whether its picture is a keyframe; headers,
/// parameter sets and SEI leave it to the next unit. Other for a type whose keyframes are not
/// told.
TsUnit TsClassifyUnit(std::uint8_t type, const std::uint8_t* unit, std::size_t left);
