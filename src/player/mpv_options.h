#pragma once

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

/// The video filters for a recording's frames; "" where they show as they are decoded.
/// `sdPrimaries`: the colours are shown as SD television shows them, as BT.709 ones, rather
/// than converted from the SD gamut in linear light. `deinterlace`: each field of an interlaced
/// frame becomes a frame of its own, deinterlaced in software.
std::string VideoFilterChain(bool sdPrimaries, bool deinterlace);

/// Video through the render API only; applied after PlayerOptions() when a view shows the video.
std::span<const MpvOption> ViewOptions();
