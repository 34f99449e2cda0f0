#pragma once

#include <initializer_list>
#include <memory>
#include <span>

#include <mpv/client.h>

#include "mpv_options.h"
#include "stream_registry.h"

/// What a process with an mpv core sets in its own environment, once: the audio libraries' own
/// messages kept off the terminal. MpvCore::Create calls it; a program whose other threads read
/// the environment (fontconfig, D-Bus) calls it before it starts them, since a variable added
/// while another thread reads the environment can crash that thread.
void PrepareProcessForMpv();

/// Logs `what` with mpv's reason when `rc` is negative; returns `rc` either way.
int MpvCheck(int rc, const char* what);

/// The one owner of an mpv core, and what must live exactly as long as it: the registry its
/// stream callbacks read from. Held by shared pointer by its users: the player, its engine, the
/// video view, and the view's render context, which must be freed before the core: as long as a
/// render context exists, it keeps the core alive.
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

  private:
    explicit MpvCore(mpv_handle* handle) : m_handle(handle) {}

    mpv_handle* m_handle = nullptr;
    StreamRegistry m_streams;
};
