#pragma once

#include <array>
#include <optional>
#include <string>

#include "mpv_options.h"

/// A size in pixels.
struct PictureSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const PictureSize&, const PictureSize&) = default;
};

/// The size a picture of display aspect `aspect` (width / height) is shown at in `area`, the
/// aspect kept: as wide or as high as the area, in even numbers of pixels. Empty for an empty
/// area or an aspect that is not positive.
PictureSize FittedSize(double aspect, PictureSize area);

/// The picture being decoded, as mpv describes it ("video-params", "hwdec-current").
struct VideoPicture {
    PictureSize size;
    /// Display aspect, width / height; 0 where unknown.
    double aspect = 0.0;
    /// mpv's names of the colours ("bt.709", "bt.601-625", ...); "" where unknown.
    std::string primaries;
    std::string gamma;
    std::string matrix;
    /// Decoded in hardware: the frames stay on the GPU.
    bool hardware = false;
};

/// The video filters of the recording playing and how the software renderer scales: what the
/// frames need (interlaced or not, SD colours, decoded in hardware or not, the size they are
/// shown at, the frames an exact seek decodes before its target) decides the chain mpv's "vf"
/// is given, whether mpv's own deinterlacer runs and the options of FFmpeg's scaler. A new
/// recording starts with a new one; nothing is chosen before its first frame.
class VideoFilters {
  public:
    /// The first frame of the recording is shown: whether it is interlaced, and its primaries.
    void Start(bool interlaced, const std::string& primaries);
    /// The decoder reported whether a frame is interlaced; true where that switches the
    /// deinterlacer on, and the filters are to be chosen anew.
    bool TakeInterlaced(bool interlaced);
    /// Chooses the filters for `picture`, shown in `area` (device pixels) by the software
    /// renderer, or {0, 0} where no view draws through it.
    void Choose(const VideoPicture& picture, PictureSize area);
    /// An exact seek to `target` seconds (mpv's time) starts, which decodes from the keyframe
    /// before it; none where the video may end before the target, and every frame counts.
    void Seek(std::optional<double> target);

    /// Whether Choose() was called: before that the recording's frames keep mpv's defaults.
    bool Chosen() const { return m_chosen; }
    /// The chain for mpv's "vf"; "" where the frames show as they are decoded.
    std::string Chain() const;
    /// Whether mpv's own deinterlacer ("deinterlace") is to run: it picks the GPU's for frames
    /// decoded in hardware.
    bool MpvDeinterlaces() const { return m_interlaced && m_hardware; }
    /// The options of the software renderer's scaler ("sws-..."), each to be set as it is.
    std::array<MpvOption, 3> ScalerOptions() const;

  private:
    // A picture decoded at one size and shown at another by the software renderer, which
    // scales and converts it to RGB in one pass of FFmpeg's scaler.
    struct Shown {
        PictureSize decoded;
        PictureSize shown;
    };

    std::optional<Shown> ShownFor(const VideoPicture& picture, PictureSize area) const;
    bool Deinterlaced() const { return m_interlaced && !m_hardware; }
    bool Prescaled() const;
    bool LinesScaledAfter() const;
    PictureSize FilteredSize() const;

    bool m_chosen = false;
    bool m_interlaced = false;
    bool m_sdPrimaries = false;
    bool m_hardware = false;
    std::optional<Shown> m_shown;
    std::optional<double> m_from;
};
