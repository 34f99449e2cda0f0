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

/// Where a key pressed on the video moves playback: back or on by `seconds`, or to the start or
/// the end of the recording.
struct VideoSeek {
    enum class Kind { None, By, ToStart, ToEnd };
    Kind kind = Kind::None;
    double seconds = 0.0;
};

/// The seek of key `key` (a Qt::Key), pressed without modifiers: as in mpv, Left and Right 5 s
/// back and on, Down and Up a minute; Home and End to the start and the end.
VideoSeek VideoSeekFor(int key);

/// What turning the mouse wheel on the video by `notches` does (up is positive): the volume, one
/// step per notch.
ViewerCommand VideoWheel(int notches);
