#pragma once

/// What the viewer asks of the player beyond the window's transport commands.
enum class ViewerCommand {
    ToggleSubtitles, ///< subtitles on (the last shown, else the first) or off
    NextSubtitle, ///< the next subtitle in the recording's order, German first; off after the last
    NextAudio,    ///< the next audio track in the same order, round
    VolumeUp,
    VolumeDown,
    ToggleMute,
    /// audio description on or off, in the language playing
    ToggleAudioDescription,
    /// the recording's teletext on the picture (page 100 first) or off, the subtitles back
    ToggleTeletext,
    LeaveTeletext, ///< teletext off where it is shown; nothing otherwise
};
