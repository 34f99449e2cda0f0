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

/// The frames handed to the software renderer at the size they are shown, in square pixels, so
/// that it only converts them to RGB.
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
    /// Where set, the filters scale the frames for the software renderer.
    std::optional<ShownPicture> shown;
};

/// The video filters for a recording's frames; "" where they show as they are decoded.
std::string VideoFilterChain(const VideoFilters& filters);

/// Video through the render API only; applied after PlayerOptions() when a view shows the video.
std::span<const MpvOption> ViewOptions();
