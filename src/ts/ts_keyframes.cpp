/*
 * Judges whether decoding can start at a picture by walking the start codes of its elementary
 * stream until one unit decides, and finds such pictures in a stretch of transport packets. The
 * scan gathers the head of each timed PES from the packets of one PID and judges it when the next
 * PES starts, enough bytes are held or the data ends. Nothing is kept between calls.
 */
#include "ts_keyframes.h"

#include <algorithm>

#include "ts_packet.h"
#include "ts_packet_walker.h"

std::optional<bool> TsKeyframeVerdict(std::uint8_t streamType, const std::uint8_t* es,
                                      std::size_t size) {
    if (!TsKeyframesTold(streamType)) {
        return false;
    }
    // The unit begins at i + 3, so the bound leaves at least two bytes of it: a start code at 10
    // needs a size of 15 or more.
    for (std::size_t i = TsNextStartCode(es, size, 0); i + 4 < size;
         i = TsNextStartCode(es, size, i + 1)) {
        // A unit cut short may read otherwise once more of it is there.
        if (size - i - 3 < kTsKeyframeUnitBytes) {
            return std::nullopt;
        }
        const TsUnit unit = TsClassifyUnit(streamType, es + i + 3, size - i - 3);
        if (unit != TsUnit::Undecided) {
            return unit == TsUnit::Keyframe;
        }
    }
    // Later bytes may still bring a unit that decides, whereas TsIsKeyframe() takes its bytes as
    // all there is and says false here.
    return std::nullopt;
}

bool TsIsKeyframe(std::uint8_t streamType, const std::uint8_t* es, std::size_t size) {
    for (std::size_t i = TsNextStartCode(es, size, 0); i + 4 < size;
         i = TsNextStartCode(es, size, i + 1)) {
        const TsUnit unit = TsClassifyUnit(streamType, es + i + 3, size - i - 3);
        if (unit != TsUnit::Undecided) {
            return unit == TsUnit::Keyframe;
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
    // With nothing gathered this only clears the head, so it can run at each PES start, on a full
    // head and after the loop without recording a picture twice.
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
            // Checked only at a PES start, after the picture before it is settled: with `end` at
            // 1000, one begun at 900 still gathers bytes from beyond 1000.
            if (walker.Index() >= end) {
                break;
            }
            // Gathering stays off, so the packets that continue a PES without a PTS are passed
            // over too.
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
            // The elementary stream's bytes after the PES header; none here where it runs on.
            from = packet.EsOffset() != 0 ? packet.EsOffset() : packet.Size();
        }
        if (gathering && from < packet.Size()) {
            head.insert(head.end(), bytes + from, bytes + packet.Size());
            // Payloads are added whole, so the head may run a little past the limit: 4000 bytes
            // and 184 more make 4184.
            if (head.size() >= kTsKeyframeHeadBytes) {
                decide();
            }
        }
    }
    decide();
    return scan;
}
