/*
 * Writes changes of playback and the program's own texts to stderr, one line each, when
 * VANTIRO_TRACE is "1". ObserveForTrace() must have registered the properties with mpv before
 * their changes can reach TraceChange(). With the switch off every function returns without
 * output, so callers need not ask first.
 */
#include "viewer_trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mpv_core.h"

namespace {

// What the viewer's keys change, and the time of the picture and of the subtitle shown.
constexpr const char* kTraced[] = {"current-tracks/audio/lang",
                                   "current-tracks/sub/lang",
                                   "volume",
                                   "mute",
                                   "teletext-page",
                                   "time-pos",
                                   "sub-start"};

} // namespace

bool ViewerTraceOn() {
    // Read once, at the first call; later changes to the environment have no effect.
    static const bool on = [] {
        const char* value = std::getenv("VANTIRO_TRACE");
        return value != nullptr && std::strcmp(value, "1") == 0;
    }();
    return on;
}

void ObserveForTrace(mpv_handle* handle, std::uint64_t userdata) {
    if (!ViewerTraceOn()) {
        return;
    }
    for (const char* name : kTraced) {
        // Asking for strings lets one print statement serve numbers, flags and names alike.
        MpvCheck(mpv_observe_property(handle, userdata, name, MPV_FORMAT_STRING), "observe");
    }
}

void TraceChange(const mpv_event_property& property) {
    // mpv reports a property without a value as MPV_FORMAT_NONE with no data, so the format is
    // checked before the pointer is read.
    if (!ViewerTraceOn() || property.format != MPV_FORMAT_STRING) {
        return;
    }
    for (const char* name : kTraced) {
        if (std::strcmp(property.name, name) == 0) {
            std::fprintf(stderr, "vantiro-trace %s %s\n", name,
                         *static_cast<const char* const*>(property.data));
            std::fflush(stderr);
        }
    }
}

void TraceMessage(const std::string& text) {
    if (ViewerTraceOn()) {
        std::fprintf(stderr, "vantiro-trace message %s\n", text.c_str());
        std::fflush(stderr);
    }
}

void TracePanel(const std::string& text) {
    if (ViewerTraceOn()) {
        std::fprintf(stderr, "vantiro-trace panel %s\n", text.c_str());
        std::fflush(stderr);
    }
}
