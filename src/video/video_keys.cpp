#include "video_keys.h"

#include <QtCore/qnamespace.h>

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

VideoSeek VideoSeekFor(int key) {
    using Kind = VideoSeek::Kind;
    switch (key) {
    case Qt::Key_Left:
        return {Kind::By, -5.0};
    case Qt::Key_Right:
        return {Kind::By, 5.0};
    case Qt::Key_Down:
        return {Kind::By, -60.0};
    case Qt::Key_Up:
        return {Kind::By, 60.0};
    case Qt::Key_Home:
        return {Kind::ToStart, 0.0};
    case Qt::Key_End:
        return {Kind::ToEnd, 0.0};
    default:
        return {};
    }
}

ViewerCommand VideoWheel(int notches) {
    return notches > 0 ? ViewerCommand::VolumeUp : ViewerCommand::VolumeDown;
}
