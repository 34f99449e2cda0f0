#include "video_keys.h"

#include <QKeyEvent>

// The key table numbers its named keys as Qt does, so that key events compare with them as they
// are.
static_assert(static_cast<int>(Key::Named::Space) == Qt::Key_Space);
static_assert(static_cast<int>(Key::Named::Escape) == Qt::Key_Escape);
static_assert(static_cast<int>(Key::Named::F1) == Qt::Key_F1);
static_assert(static_cast<int>(Key::Named::Home) == Qt::Key_Home);
static_assert(static_cast<int>(Key::Named::End) == Qt::Key_End);
static_assert(static_cast<int>(Key::Named::Left) == Qt::Key_Left);
static_assert(static_cast<int>(Key::Named::Up) == Qt::Key_Up);
static_assert(static_cast<int>(Key::Named::Right) == Qt::Key_Right);
static_assert(static_cast<int>(Key::Named::Down) == Qt::Key_Down);
static_assert(static_cast<int>(Key::Named::PageUp) == Qt::Key_PageUp);
static_assert(static_cast<int>(Key::Named::PageDown) == Qt::Key_PageDown);

namespace {

const KeyBinding* BindingIn(const QKeyEvent& event, KeyPlace place) {
    if ((event.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (const KeyBinding* binding = FindNamedKey(event.key(), place)) {
            return binding;
        }
    }
    const QString text = event.text();
    const bool plain =
        (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) ==
        Qt::NoModifier;
    return plain && text.size() == 1 ? FindCharacterKey(text.at(0).unicode(), place) : nullptr;
}

} // namespace

const KeyBinding* VideoKeyBinding(const QKeyEvent& event, bool teletext) {
    const KeyBinding* binding = teletext ? BindingIn(event, kInTeletext) : nullptr;
    return binding ? binding : BindingIn(event, kOnVideo);
}

int TypedDigit(const QKeyEvent& event) {
    const QString text = event.text();
    return text.size() == 1 && text.at(0).isDigit() ? text.at(0).digitValue() : -1;
}

ViewerCommand VideoWheel(int notches) {
    return notches > 0 ? ViewerCommand::VolumeUp : ViewerCommand::VolumeDown;
}
