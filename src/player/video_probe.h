#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

class TsSource;

/// Finds the keyframes of a transport stream's video in its bytes, fed in order from the start:
/// the first video stream of the first program its PAT lists, MPEG-2 (an I picture), H.264 (an
/// IDR or I slice) or HEVC (an IRAP picture), each with its PES timestamps.
class KeyframeScanner {
  public:
    struct Keyframe {
        std::int64_t pts = 0; ///< 90 kHz
        std::int64_t dts = 0; ///< 90 kHz; the pts where the PES gives none
    };

    void Feed(const std::uint8_t* data, std::size_t size);
    const std::vector<Keyframe>& Keyframes() const { return m_keyframes; }
    /// The video's stream type as its PMT declares it (0x02 MPEG-2, 0x1b H.264, 0x24 HEVC); 0
    /// while none is known.
    int StreamType() const { return m_streamType; }

  private:
    void Packet(const std::uint8_t* packet);
    void Section(const std::uint8_t* section, std::size_t size);
    void PesStart(const std::uint8_t* payload, std::size_t size);
    void Picture();

    std::vector<std::uint8_t> m_carry;
    int m_pmtPid = -1;
    int m_videoPid = -1;
    int m_streamType = 0;
    // The start of the current video PES's payload, where the picture's header lies.
    std::vector<std::uint8_t> m_head;
    bool m_collecting = false;
    Keyframe m_current;
    std::vector<Keyframe> m_keyframes;
};

/// How far before a target an exact seek must make the demuxer start so that it finds the
/// keyframe before the target: the longest keyframe interval plus the keyframes' decoding lead
/// (pts - dts), plus a frame. Measured from the first `maxBytes` of the stream, or the first few
/// keyframes found there; none where fewer than two keyframes were found.
std::optional<double> SeekLead(const std::vector<KeyframeScanner::Keyframe>& keyframes);

/// What the start of a recording tells of its video.
struct VideoProbe {
    /// SeekLead() of the keyframes found.
    std::optional<double> seekLead;
    /// The stream type of the video (see KeyframeScanner::StreamType()); 0 when none was found.
    int streamType = 0;
};

/// Reads the start of `source` and moves it back to its start.
VideoProbe ProbeVideo(TsSource& source, std::size_t maxBytes = 4 << 20);

/// Whether the stream type is MPEG-1/2 or H.264, the video of SD and HD broadcasts.
bool IsMpeg2OrH264(int streamType);
