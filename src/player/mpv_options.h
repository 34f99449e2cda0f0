#pragma once

#include <span>

/// One mpv option and the value it is set to.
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

/// Video through the render API only; applied after PlayerOptions() when a view shows the video.
std::span<const MpvOption> ViewOptions();
