#pragma once

/// What the viewer asks of the player beyond the window's transport commands.
enum class ViewerCommand {
    ToggleSubtitles, ///< subtitles on (the last shown, else the first) or off
    NextSubtitle, ///< the next subtitle in the recording's order, German first; off after the last
    NextAudio,    ///< the next audio track in the same order, round
    VolumeUp,
    VolumeDown,
    ToggleMute,
};
