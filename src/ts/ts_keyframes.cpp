#include "ts_keyframes.h"

#include <algorithm>

#include "ts_packet.h"
#include "ts_packet_walker.h"

namespace {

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

// The verdict of the unit after a start code: a picture says yes or no, anything else (headers,
// parameter sets, SEI) leaves it to the next unit.
enum class Unit { Keyframe, Other, Undecided };

Unit Classify(std::uint8_t streamType, const std::uint8_t* unit, std::size_t left) {
    switch (streamType) {
    case kTsMpeg1Video:
    case kTsMpeg2Video:
        if (unit[0] != 0x00) {
            // A slice before any picture header: a PES that starts inside its picture.
            return unit[0] <= 0xAF ? Unit::Other : Unit::Undecided;
        }
        // picture_start_code: temporal_reference (10 bits), picture_coding_type (3 bits; 1 is I).
        return left >= 3 && ((unit[2] >> 3) & 7) == 1 ? Unit::Keyframe : Unit::Other;
    case kTsH264Video: {
        const int type = unit[0] & 0x1F;
        if (type == 5) {
            return Unit::Keyframe;
        }
        if (type != 1) {
            // Slice data partitions (2 to 4) are no keyframe's; the rest precede the picture.
            return type >= 2 && type <= 4 ? Unit::Other : Unit::Undecided;
        }
        // The first slice: first_mb_in_slice, then slice_type (2 and 7 are I).
        BitReader bits(unit + 1, std::min<std::size_t>(left - 1, 8));
        unsigned firstMb = 0;
        unsigned sliceType = 0;
        return bits.Ue(&firstMb) && bits.Ue(&sliceType) && sliceType % 5 == 2 ? Unit::Keyframe
                                                                              : Unit::Other;
    }
    case kTsHevcVideo: {
        // NAL types up to 31 are slice segments; IRAP pictures are 16 to 23.
        const int type = (unit[0] >> 1) & 0x3F;
        if (type > 31) {
            return Unit::Undecided;
        }
        return type >= 16 && type <= 23 ? Unit::Keyframe : Unit::Other;
    }
    default:
        return Unit::Other;
    }
}

} // namespace

std::optional<bool> TsKeyframeVerdict(std::uint8_t streamType, const std::uint8_t* es,
                                      std::size_t size) {
    if (streamType != kTsMpeg1Video && streamType != kTsMpeg2Video && streamType != kTsH264Video &&
        streamType != kTsHevcVideo) {
        return false;
    }
    for (std::size_t i = 0; i + 4 < size; ++i) {
        if (es[i] != 0 || es[i + 1] != 0 || es[i + 2] != 1) {
            continue;
        }
        // A unit cut short may read otherwise once more of it is there.
        if (size - i - 3 < kTsKeyframeUnitBytes) {
            return std::nullopt;
        }
        const Unit unit = Classify(streamType, es + i + 3, size - i - 3);
        if (unit != Unit::Undecided) {
            return unit == Unit::Keyframe;
        }
    }
    return std::nullopt;
}

bool TsIsKeyframe(std::uint8_t streamType, const std::uint8_t* es, std::size_t size) {
    for (std::size_t i = 0; i + 4 < size; ++i) {
        if (es[i] != 0 || es[i + 1] != 0 || es[i + 2] != 1) {
            continue;
        }
        const Unit unit = Classify(streamType, es + i + 3, size - i - 3);
        if (unit != Unit::Undecided) {
            return unit == Unit::Keyframe;
        }
    }
    return false;
}

TsPictureScan TsScanPictures(const std::uint8_t* data, std::size_t size, std::int64_t fileOffset,
                             std::size_t begin, std::size_t end, int phase, std::uint16_t pid,
                             std::uint8_t streamType) {
    TsPictureScan scan;
    // The picture whose header is being gathered.
    bool gathering = false;
    TsKeyframe current;
    std::vector<std::uint8_t> head;
    const auto decide = [&] {
        if (gathering && TsIsKeyframe(streamType, head.data(), head.size())) {
            scan.keyframes.push_back(current);
        }
        gathering = false;
        head.clear();
    };
    TsPacketWalker walker(data, size, fileOffset, false, phase, begin);
    while (walker.Next()) {
        const TsPacket packet = walker.Packet();
        if (packet.Pid() != pid || packet.PayloadOffset() == 0 || packet.Scrambled()) {
            continue;
        }
        const std::uint8_t* bytes = walker.Data();
        std::size_t from = packet.PayloadOffset();
        if (packet.PayloadStart()) {
            decide();
            if (walker.Index() >= end) {
                break;
            }
            if (packet.PtsOffset() == 0) {
                continue;
            }
            current.pts = TsPacket::ReadTimestamp(bytes + packet.PtsOffset());
            current.dts = packet.DtsOffset() ? TsPacket::ReadTimestamp(bytes + packet.DtsOffset())
                                             : current.pts;
            current.offset = walker.Offset();
            scan.anyPicture = true;
            scan.lastDts = current.dts;
            gathering = true;
            // The PES header's own length follows its fixed 9 bytes.
            from += 9 + bytes[from + 8];
        }
        if (gathering && from < packet.Size()) {
            head.insert(head.end(), bytes + from, bytes + packet.Size());
            if (head.size() >= kTsKeyframeHeadBytes) {
                decide();
            }
        }
    }
    decide();
    return scan;
}
