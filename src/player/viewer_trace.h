#pragma once

#include <cstdint>
#include <string>

#include <mpv/client.h>

/// For the end-to-end tests: with VANTIRO_TRACE=1 in the environment, what mpv plays is written
/// to stderr whenever it changes, as "vantiro-trace <property> <value>": the language of the
/// audio track and of the subtitle being played, the volume and mute, and the time of the picture
/// and of the subtitle shown. Off by default.
bool ViewerTraceOn();

/// Observes the traced properties under `userdata`, when the trace is on.
void ObserveForTrace(mpv_handle* handle, std::uint64_t userdata);

/// Writes a change of a traced property; others are left alone.
void TraceChange(const mpv_event_property& property);

/// Writes a message put on the picture, as "vantiro-trace message <text>", when the trace is on.
void TraceMessage(const std::string& text);

/// Writes the panel put over the picture, as "vantiro-trace panel <text>" with its lines joined by
/// " | " ("" when it is taken away), when the trace is on.
void TracePanel(const std::string& ass);
