#include "ts_codecs.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr std::uint8_t kPrivatePes = 0x06;
constexpr std::uint8_t kMpeg4Video = 0x10;

struct TypeFacts {
    std::uint8_t type;
    TsStream::Kind kind;
    TsVideoCodec codec;
};

constexpr TsStream::Kind kVideo = TsStream::Kind::Video;
constexpr TsStream::Kind kAudio = TsStream::Kind::Audio;

// The stream types of pictures and sound; any other type (private data, 0x06, among them) is
// neither by its type alone.
constexpr TypeFacts kTypes[] = {
    {kTsMpeg1Video, kVideo, TsVideoCodec::Mpeg2},
    {kTsMpeg2Video, kVideo, TsVideoCodec::Mpeg2},
    {kMpeg4Video, kVideo, TsVideoCodec::Mpeg4},
    {kTsH264Video, kVideo, TsVideoCodec::H264},
    {0x20, kVideo, TsVideoCodec::None}, // H.264 MVC sub-bitstream
    {kTsHevcVideo, kVideo, TsVideoCodec::Hevc},
    {0x33, kVideo, TsVideoCodec::None}, // VVC
    {0x42, kVideo, TsVideoCodec::None}, // AVS
    {0xD1, kVideo, TsVideoCodec::None}, // Dirac
    {0xEA, kVideo, TsVideoCodec::None}, // VC-1
    {0x03, kAudio, TsVideoCodec::None}, // MPEG-1 audio
    {0x04, kAudio, TsVideoCodec::None}, // MPEG-2 audio
    {0x0F, kAudio, TsVideoCodec::None}, // AAC (ADTS)
    {0x11, kAudio, TsVideoCodec::None}, // AAC (LATM)
    {0x1C, kAudio, TsVideoCodec::None}, // MPEG-4 audio
    {0x2D, kAudio, TsVideoCodec::None}, // MPEG-H 3D audio
    // The types of AC-3, DTS, TrueHD and E-AC-3 in ATSC and Blu-ray recordings.
    {0x81, kAudio, TsVideoCodec::None},
    {0x82, kAudio, TsVideoCodec::None},
    {0x83, kAudio, TsVideoCodec::None},
    {0x84, kAudio, TsVideoCodec::None},
    {0x85, kAudio, TsVideoCodec::None},
    {0x86, kAudio, TsVideoCodec::None},
    {0x87, kAudio, TsVideoCodec::None},
};

const TypeFacts* Find(std::uint8_t type) {
    const auto found = std::find_if(std::begin(kTypes), std::end(kTypes),
                                    [type](const TypeFacts& f) { return f.type == type; });
    return found == std::end(kTypes) ? nullptr : found;
}

// Reads the unsigned Exp-Golomb numbers of a slice header.
class BitReader {
  public:
    BitReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_bits(size * 8) {}

    bool Ue(unsigned* value) {
        int zeros = 0;
        int bit = 0;
        while ((bit = Bit()) == 0) {
            if (++zeros > 31) {
                return false;
            }
        }
        unsigned v = 0;
        for (int i = 0; i < zeros && bit >= 0; ++i) {
            bit = Bit();
            v = (v << 1) | static_cast<unsigned>(bit & 1);
        }
        *value = (1u << zeros) - 1 + v;
        return bit >= 0;
    }

  private:
    // -1 past the end.
    int Bit() {
        if (m_at >= m_bits) {
            return -1;
        }
        const int b = (m_data[m_at / 8] >> (7 - m_at % 8)) & 1;
        ++m_at;
        return b;
    }

    const std::uint8_t* m_data;
    std::size_t m_bits;
    std::size_t m_at = 0;
};

} // namespace

TsStream::Kind TsStreamKind(std::uint8_t type, bool audioDescriptor) {
    if (const TypeFacts* facts = Find(type)) {
        return facts->kind;
    }
    return type == kPrivatePes && audioDescriptor ? kAudio : TsStream::Kind::Other;
}

TsVideoCodec TsCodecOf(std::uint8_t type) {
    const TypeFacts* facts = Find(type);
    return facts != nullptr ? facts->codec : TsVideoCodec::None;
}

bool TsKeyframesTold(std::uint8_t type) {
    const TsVideoCodec codec = TsCodecOf(type);
    return codec == TsVideoCodec::Mpeg2 || codec == TsVideoCodec::H264 ||
           codec == TsVideoCodec::Hevc;
}

std::uint8_t TsSequenceStarts(const std::uint8_t* p, std::size_t n) {
    std::uint8_t found = 0;
    for (std::size_t i = TsNextStartCode(p, n, 0); i < n; i = TsNextStartCode(p, n, i + 1)) {
        const std::uint8_t code = p[i + 3];
        const auto bit = [](TsVideoCodec codec, bool seen) {
            return seen ? TsCodecBit(codec) : std::uint8_t{0};
        };
        found |= bit(TsVideoCodec::Mpeg2, code == 0xB3);
        found |= bit(TsVideoCodec::H264, (code & 0x9F) == 0x07); // forbidden bit clear, type 7
        found |= bit(TsVideoCodec::Hevc, code == 0x42);          // type 33, layer 0
        found |= bit(TsVideoCodec::Mpeg4, (code & 0xF0) == 0x20);
    }
    return found;
}

TsUnit TsClassifyUnit(std::uint8_t type, const std::uint8_t* unit, std::size_t left) {
    switch (TsCodecOf(type)) {
    case TsVideoCodec::Mpeg2:
        if (unit[0] != 0x00) {
            // A slice before any picture header: a PES that starts inside its picture.
            return unit[0] <= 0xAF ? TsUnit::Other : TsUnit::Undecided;
        }
        // picture_start_code: temporal_reference (10 bits), picture_coding_type (3 bits; 1 is I).
        return left >= 3 && ((unit[2] >> 3) & 7) == 1 ? TsUnit::Keyframe : TsUnit::Other;
    case TsVideoCodec::H264: {
        const int nal = unit[0] & 0x1F;
        if (nal == 5) {
            return TsUnit::Keyframe;
        }
        if (nal != 1) {
            // Slice data partitions (2 to 4) are no keyframe's; the rest precede the picture.
            return nal >= 2 && nal <= 4 ? TsUnit::Other : TsUnit::Undecided;
        }
        // The first slice: first_mb_in_slice, then slice_type (2 and 7 are I).
        BitReader bits(unit + 1, std::min<std::size_t>(left - 1, 8));
        unsigned firstMb = 0;
        unsigned sliceType = 0;
        return bits.Ue(&firstMb) && bits.Ue(&sliceType) && sliceType % 5 == 2 ? TsUnit::Keyframe
                                                                              : TsUnit::Other;
    }
    case TsVideoCodec::Hevc: {
        // NAL types up to 31 are slice segments; IRAP pictures are 16 to 23.
        const int nal = (unit[0] >> 1) & 0x3F;
        if (nal > 31) {
            return TsUnit::Undecided;
        }
        return nal >= 16 && nal <= 23 ? TsUnit::Keyframe : TsUnit::Other;
    }
    default:
        return TsUnit::Other;
    }
}
