#pragma once

#include <initializer_list>
#include <memory>
#include <span>

#include <mpv/client.h>

#include "mpv_options.h"
#include "stream_registry.h"
#include "wake_signal.h"

class FrameSink;

/// Logs `what` with mpv's reason when `rc` is negative; returns `rc` either way.
int MpvCheck(int rc, const char* what);

/// The one owner of an mpv core, and what must live exactly as long as it: the registry its
/// stream callbacks read from and the signal its callbacks raise. Held by shared pointer by its
/// three users: the player, the video view, and the view's render context, which must be freed
/// before the core: as long as a render context exists, it keeps the core alive.
class MpvCore {
  public:
    /// Creates and initialises a core with `options` applied in order; null, with one line on
    /// stderr, where libmpv refuses.
    static std::shared_ptr<MpvCore>
    Create(std::initializer_list<std::span<const MpvOption>> options);

    MpvCore(const MpvCore&) = delete;
    MpvCore& operator=(const MpvCore&) = delete;
    ~MpvCore();

    mpv_handle* Handle() const { return m_handle; }
    StreamRegistry& Streams() { return m_streams; }
    WakeSignal& Wake() { return m_wake; }

    /// The view that renders this core's video, for PlayFile to serve while it waits; null when
    /// none. Set and read on the GUI thread.
    FrameSink* Sink() const { return m_sink; }
    void SetSink(FrameSink* sink) { m_sink = sink; }
    /// Clears the sink if it is still `sink`.
    void DropSink(const FrameSink* sink) {
        if (m_sink == sink) {
            m_sink = nullptr;
        }
    }

  private:
    explicit MpvCore(mpv_handle* handle) : m_handle(handle) {}

    mpv_handle* m_handle = nullptr;
    StreamRegistry m_streams;
    WakeSignal m_wake;
    FrameSink* m_sink = nullptr;
};
