#pragma once

#include <optional>
#include <span>
#include <string>

/// One mpv option, set before the core is initialised.
struct MpvOption {
    const char* name;
    const char* value;
};

/// Everything the player sets on its mpv core: it reads only the recording handed to it, keeps no
/// settings, makes no network access, and plays broadcast recordings the way a viewer expects.
std::span<const MpvOption> PlayerOptions();

/// What this machine changes in PlayerOptions(): no hardware decoding without a GPU device.
std::span<const MpvOption> MachineOptions();
/// No video or audio output, for tests and tools; applied after PlayerOptions().
std::span<const MpvOption> HeadlessOptions();

/// Whether `primaries` (as mpv names them) are those of SD television, BT.601 for 625 or 525 lines.
bool IsSdPrimaries(const std::string& primaries);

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

/// A picture decoded at one size and shown at another by the software renderer, which scales and
/// converts it to RGB in one pass of FFmpeg's scaler.
struct ShownPicture {
    PictureSize decoded;
    PictureSize shown;
};

struct VideoFilters {
    /// The colours are shown as SD television shows them, as BT.709 ones, rather than converted
    /// from the SD gamut in linear light.
    bool sdPrimaries = false;
    /// Each field of an interlaced frame becomes a frame of its own, deinterlaced in software.
    bool deinterlace = false;
    /// Where set, the software renderer shows the frames at this size (see RendererScaler()).
    std::optional<ShownPicture> shown;
    /// Where set, frames before this time (mpv's, in seconds) are dropped before the other
    /// filters: an exact seek decodes from the keyframe before its target, and none of the
    /// frames before it is shown.
    std::optional<double> from;
};

/// mpv's name of the scaler filter for the software renderer's pass from `from` (after the video
/// filters) to `to`: two taps where the picture shrinks by less than a third (SD's 576 lines to
/// 540) or grows, a filter that widens with the ratio where it shrinks more, so nothing aliases.
const char* RendererScaler(PictureSize from, PictureSize to);
/// The size the video filters hand to the renderer: the decoded size, narrowed to the width
/// shown where an interlaced picture is shown narrower (see VideoFilterChain()).
PictureSize FilteredSize(const VideoFilters& filters);

/// The video filters for a recording's frames; "" where they show as they are decoded. The
/// frames before `from` are dropped only where the others filter them in software (deinterlace,
/// prescale): other frames cost nothing before the renderer, which draws only those shown.
std::string VideoFilterChain(const VideoFilters& filters);

/// Video through the render API only; applied after PlayerOptions() when a view shows the video.
std::span<const MpvOption> ViewOptions();
