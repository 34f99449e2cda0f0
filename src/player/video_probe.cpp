/*
 * Finds out from the start of a transport stream which video it carries and how long before a
 * target a seek must begin. ProbeVideo() reads blocks into a KeyframeScanner, which cuts them into
 * packets, follows the PAT to the PMT and the PMT to the video's PID, and gathers the first bytes
 * of each PES found there. Picture() tests those bytes and keeps the timestamps of keyframes, from
 * which SeekLead() computes seconds. Bytes must be fed in stream order, since packets, tables and
 * pictures build on what came before.
 */
#include "video_probe.h"

#include <algorithm>
#include <array>

#include "ts_source.h"

namespace {

constexpr std::size_t kPacket = 188;
// Enough of a PES's payload to reach its picture's header past sequence headers, quantiser
// matrices, parameter sets and SEI.
constexpr std::size_t kHeadBytes = 4096;
// Keyframes enough to see the interval, and to see a varying one.
constexpr std::size_t kWantedKeyframes = 5;
// PES timestamps have 33 bits, so they start again at 0 after about 26.5 hours.
constexpr std::int64_t kClockWrap = std::int64_t{1} << 33;
constexpr double kClockHz = 90000.0;
// One frame at 25 fps beyond the lead, for rounding of the demuxer's seek.
constexpr double kFrameMargin = 0.04;

enum StreamType : int { kMpeg1 = 0x01, kMpeg2 = 0x02, kH264 = 0x1b, kHevc = 0x24 };

// The 33 bits lie in five bytes as groups of 3, 15 and 15, each followed by a marker bit that the
// masks and the last shift drop. The bytes 21 00 05 bf 21 (hex) give 65536 + 24448 + 16 = 90000,
// one second.
std::int64_t Timestamp(const std::uint8_t* p) {
    return (std::int64_t{p[0] & 0x0e} << 29) | (std::int64_t{p[1]} << 22) |
           (std::int64_t{p[2] & 0xfe} << 14) | (std::int64_t{p[3]} << 7) | (p[4] >> 1);
}

/// Reads an unsigned Exp-Golomb number; false past the end.
bool ReadUe(const std::uint8_t* data, std::size_t size, std::size_t* bit, unsigned* value) {
    // Counts the zeros before the first 1, then reads as many bits after it. The bits 00101 have
    // two zeros and the rest 01, so the value is 3 + 1 = 4.
    int zeros = 0;
    auto next = [&](unsigned* b) {
        if (*bit >= size * 8) {
            return false;
        }
        *b = (data[*bit / 8] >> (7 - *bit % 8)) & 1;
        ++*bit;
        return true;
    };
    unsigned b = 0;
    while (next(&b) && b == 0) {
        // With 32 zeros the shift of 1u below would be as wide as the type, which is undefined.
        if (++zeros > 31) {
            return false;
        }
    }
    if (b != 1) {
        return false;
    }
    unsigned v = 0;
    for (int i = 0; i < zeros; ++i) {
        if (!next(&b)) {
            return false;
        }
        v = (v << 1) | b;
    }
    *value = (1u << zeros) - 1 + v;
    return true;
}

/// Whether the picture whose first bytes of elementary stream are `es` is a keyframe.
bool IsKeyframe(int streamType, const std::vector<std::uint8_t>& es) {
    // The bound keeps the three bytes after a start code readable, as the MPEG-2 case needs.
    for (std::size_t i = 0; i + 5 < es.size(); ++i) {
        if (es[i] != 0 || es[i + 1] != 0 || es[i + 2] != 1) {
            continue;
        }
        const std::uint8_t* unit = &es[i + 3];
        const std::size_t left = es.size() - i - 3;
        switch (streamType) {
        case kMpeg1:
        case kMpeg2:
            if (unit[0] == 0x00 && left >= 3) {
                // picture_start_code: temporal_reference (10 bits), picture_coding_type (3).
                return ((unit[2] >> 3) & 7) == 1;
            }
            break;
        case kH264: {
            const int type = unit[0] & 0x1f;
            // An IDR slice is a keyframe by its NAL type alone, so its header need not be read.
            if (type == 5) {
                return true;
            }
            if (type == 1) {
                // The first slice: first_mb_in_slice, then slice_type (2 and 7 are I).
                std::size_t bit = 8;
                unsigned firstMb = 0;
                unsigned sliceType = 0;
                return ReadUe(unit, std::min<std::size_t>(left, 16), &bit, &firstMb) &&
                       ReadUe(unit, std::min<std::size_t>(left, 16), &bit, &sliceType) &&
                       sliceType % 5 == 2;
            }
            break;
        }
        case kHevc: {
            const int type = (unit[0] >> 1) & 0x3f;
            // Types from 32 on are parameter sets, SEI and the like, which come before the slices
            // and are passed over. A first byte of 0x26 gives type 19, a keyframe.
            if (type <= 31) {
                // The first slice segment's NAL type: IRAP pictures are 16 to 23.
                return type >= 16 && type <= 23;
            }
            break;
        }
        default:
            return false;
        }
    }
    return false;
}

} // namespace

void KeyframeScanner::Feed(const std::uint8_t* data, std::size_t size) {
    m_carry.insert(m_carry.end(), data, data + size);
    std::size_t at = 0;
    while (at + kPacket <= m_carry.size()) {
        if (m_carry[at] != 0x47) {
            // Out of step: the next byte that starts two packets in a row.
            ++at;
            continue;
        }
        // The second sync byte is asked for only where a whole second packet is held; the last
        // packet of a block is taken on its own 0x47.
        if (at + 2 * kPacket <= m_carry.size() && m_carry[at + kPacket] != 0x47) {
            ++at;
            continue;
        }
        Packet(&m_carry[at]);
        at += kPacket;
    }
    // Fewer than 188 bytes stay behind, the start of a packet that the next call completes.
    // Erasing once after the loop saves moving the rest for each packet.
    m_carry.erase(m_carry.begin(), m_carry.begin() + static_cast<std::ptrdiff_t>(at));
}

void KeyframeScanner::Packet(const std::uint8_t* packet) {
    const int pid = ((packet[1] & 0x1f) << 8) | packet[2];
    const bool start = (packet[1] & 0x40) != 0;
    const int control = (packet[3] >> 4) & 3;
    // Bit 0 of the control field says that there is a payload, bit 1 that an adaptation field
    // comes before it.
    if ((control & 1) == 0) {
        return;
    }
    std::size_t offset = 4;
    if (control & 2) {
        offset += 1 + packet[4];
    }
    // An adaptation field of length 183 ends at 4 + 1 + 183 = 188 and leaves no payload.
    if (offset >= kPacket) {
        return;
    }
    const std::uint8_t* payload = packet + offset;
    const std::size_t size = kPacket - offset;
    if ((pid == 0 || pid == m_pmtPid) && start) {
        // The first payload byte tells how many bytes to skip before the section starts.
        const std::size_t pointer = payload[0];
        if (1 + pointer < size) {
            Section(payload + 1 + pointer, size - 1 - pointer);
        }
        return;
    }
    if (pid != m_videoPid) {
        return;
    }
    // The new PES ends the one before, which may never have filled its head. Picture() has to run
    // first, because PesStart() overwrites the head and the timestamps it judges.
    if (start) {
        Picture();
        PesStart(payload, size);
    } else if (m_collecting) {
        m_head.insert(m_head.end(), payload, payload + size);
        if (m_head.size() >= kHeadBytes) {
            Picture();
        }
    }
}

void KeyframeScanner::Section(const std::uint8_t* s, std::size_t size) {
    if (size < 12) {
        return;
    }
    // The length counts the bytes after its own field, hence the 3 added below; it is cut to what
    // this packet holds.
    const std::size_t length = std::min<std::size_t>(((s[1] & 0x0f) << 8) | s[2], size - 3);
    // The last four bytes are the CRC.
    const std::size_t end = length + 3 >= 4 ? length + 3 - 4 : 0;
    if (s[0] == 0x00 && m_pmtPid < 0) {
        for (std::size_t i = 8; i + 4 <= end; i += 4) {
            const int program = (s[i] << 8) | s[i + 1];
            // Program number 0 points to the network table, not to a PMT.
            if (program != 0) {
                m_pmtPid = ((s[i + 2] & 0x1f) << 8) | s[i + 3];
                return;
            }
        }
    } else if (s[0] == 0x02 && m_videoPid < 0) {
        // The streams follow the 12 bytes of header and the program's descriptors; each entry is
        // five bytes plus its own descriptors.
        std::size_t i = 12 + (((s[10] & 0x0f) << 8) | s[11]);
        for (; i + 5 <= end; i += 5 + (((s[i + 3] & 0x0f) << 8) | s[i + 4])) {
            const int type = s[i];
            if (type == kMpeg1 || type == kMpeg2 || type == kH264 || type == kHevc) {
                m_streamType = type;
                m_videoPid = ((s[i + 1] & 0x1f) << 8) | s[i + 2];
                return;
            }
        }
    }
}

void KeyframeScanner::PesStart(const std::uint8_t* p, std::size_t size) {
    m_collecting = false;
    m_head.clear();
    if (size < 9 || p[0] != 0 || p[1] != 0 || p[2] != 1) {
        return;
    }
    const int flags = p[7] >> 6;
    const std::size_t header = 9 + p[8];
    // A PES without a pts is not collected, so its picture is never counted; 14 bytes are needed
    // to read the pts.
    if ((flags & 2) == 0 || header > size || size < 14) {
        return;
    }
    m_current.pts = Timestamp(p + 9);
    m_current.dts = (flags == 3 && size >= 19) ? Timestamp(p + 14) : m_current.pts;
    m_head.assign(p + header, p + size);
    m_collecting = true;
}

// Clears the collecting state, so a PES already judged when its head was full is not counted again
// when the next one starts.
void KeyframeScanner::Picture() {
    if (m_collecting && IsKeyframe(m_streamType, m_head)) {
        m_keyframes.push_back(m_current);
    }
    m_collecting = false;
    m_head.clear();
}

std::optional<double> SeekLead(const std::vector<KeyframeScanner::Keyframe>& keyframes) {
    if (keyframes.size() < 2) {
        return std::nullopt;
    }
    std::int64_t interval = 0;
    std::int64_t lead = 0;
    for (std::size_t i = 0; i < keyframes.size(); ++i) {
        // Adding the wrap before the modulo keeps the difference right across a restart of the
        // clock: pts 10 and dts 2^33 - 3590 give 3600.
        lead = std::max(lead, (keyframes[i].pts - keyframes[i].dts + kClockWrap) % kClockWrap);
        if (i > 0) {
            interval = std::max(interval, (keyframes[i].pts - keyframes[i - 1].pts + kClockWrap) %
                                              kClockWrap);
        }
    }
    // Keyframes 90000 ticks apart with a lead of 7200 give 1.08 + 0.04 = 1.12 seconds.
    return static_cast<double>(interval + lead) / kClockHz + kFrameMargin;
}

VideoProbe ProbeVideo(TsSource& source, std::size_t maxBytes) {
    KeyframeScanner scanner;
    std::array<char, 64 * 1024> buf{};
    std::size_t total = 0;
    while (total < maxBytes && scanner.Keyframes().size() < kWantedKeyframes) {
        const std::int64_t n = source.Read(buf.data(), buf.size());
        // Zero or a negative count ends the probe, and the result rests on what was found so far.
        if (n <= 0) {
            break;
        }
        scanner.Feed(reinterpret_cast<const std::uint8_t*>(buf.data()),
                     static_cast<std::size_t>(n));
        total += static_cast<std::size_t>(n);
    }
    source.Seek(0);
    return {SeekLead(scanner.Keyframes()), scanner.StreamType()};
}

// False for HEVC, and for 0 where no video was found.
bool IsMpeg2OrH264(int streamType) {
    return streamType == kMpeg1 || streamType == kMpeg2 || streamType == kH264;
}
