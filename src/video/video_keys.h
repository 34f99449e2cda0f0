#pragma once

#include "viewer_command.h"

/// What a key typed on the video does: a command for the player, full screen, or nothing of the
/// video's (the key goes on to the window, which pauses on Space).
struct VideoKey {
    enum class Kind { Other, FullScreen, Player };
    Kind kind = Kind::Other;
    ViewerCommand command = ViewerCommand::ToggleSubtitles;
};

/// The key that types `character` (as the keyboard layout gives it, so `#` works on German and
/// English keyboards alike), pressed without Ctrl, Alt or Meta. mpv's and VLC's letters where they
/// agree: v subtitles on/off, j next subtitle, # or a next audio track, 9 and 0 volume down and
/// up, m mute, f full screen.
VideoKey VideoKeyFor(char32_t character);

/// What turning the mouse wheel on the video by `notches` does (up is positive): the volume, one
/// step per notch.
ViewerCommand VideoWheel(int notches);
