#include "video_keys.h"

VideoKey VideoKeyFor(char32_t character) {
    using Kind = VideoKey::Kind;
    switch (character) {
    case U'v':
        return {Kind::Player, ViewerCommand::ToggleSubtitles};
    case U'j':
        return {Kind::Player, ViewerCommand::NextSubtitle};
    case U'#':
    case U'a':
        return {Kind::Player, ViewerCommand::NextAudio};
    case U'9':
        return {Kind::Player, ViewerCommand::VolumeDown};
    case U'0':
        return {Kind::Player, ViewerCommand::VolumeUp};
    case U'm':
        return {Kind::Player, ViewerCommand::ToggleMute};
    case U'f':
        return {Kind::FullScreen, {}};
    default:
        return {};
    }
}

ViewerCommand VideoWheel(int notches) {
    return notches > 0 ? ViewerCommand::VolumeUp : ViewerCommand::VolumeDown;
}
