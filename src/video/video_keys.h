#pragma once

#include "key_bindings.h"
#include "viewer_command.h"

class QKeyEvent;

/// The binding of a key pressed on the video (see KeyBindings()): a named key pressed without
/// modifiers, the keypad's counting as the others; else the character it types, pressed without
/// Ctrl, Alt or Meta (Shift gives `#` on English keyboards). While the video shows the teletext
/// (`teletext`), its bindings there come first. Null for a key the video has no binding for.
const KeyBinding* VideoKeyBinding(const QKeyEvent& event, bool teletext);

/// The digit a key event types, 0 to 9; -1 for another key.
int TypedDigit(const QKeyEvent& event);

/// What turning the mouse wheel on the video by `notches` does (up is positive): the volume, one
/// step per notch.
ViewerCommand VideoWheel(int notches);
