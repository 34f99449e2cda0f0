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

/// Reads the start of `source` for SeekLead() and moves it back to its start.
std::optional<double> MeasureSeekLead(TsSource& source, std::size_t maxBytes = 4 << 20);
