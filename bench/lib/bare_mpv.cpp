/*
 * Drives one libmpv handle so that loads, playback and seeks can be timed, with frames drawn into
 * memory if asked. mpv's event wakeup and render update callbacks both end in OnWakeup, which
 * raises one flag; WaitForSignal sleeps on that flag, and Service then drains the event queue and
 * draws a pending frame. Stop and Run repeat this pair until mpv is idle or the time is up. Open
 * blocks in mpv_wait_event instead, because it must look into the events' data.
 */
#include "bare_mpv.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::int64_t kMs = 1000000;
// Ten seconds in nanoseconds, the bound for both loading and stopping. The product, 10^10, does
// not fit in 32 bits, so kMs has to stay a 64-bit constant.
constexpr std::int64_t kLoadBoundNs = 10000 * kMs;

} // namespace

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

BareMpv::BareMpv(const Options& options, Drawing drawing) {
    m_handle = mpv_create();
    if (!m_handle) {
        std::fprintf(stderr, "bench: mpv_create failed\n");
        std::exit(2);
    }
    for (const auto& [name, value] : options) {
        if (mpv_set_option_string(m_handle, name.c_str(), value.c_str()) < 0) {
            std::fprintf(stderr, "bench: mpv rejects %s=%s\n", name.c_str(), value.c_str());
        }
    }
    if (mpv_initialize(m_handle) < 0) {
        std::fprintf(stderr, "bench: mpv_initialize failed\n");
        std::exit(2);
    }
    mpv_set_wakeup_callback(m_handle, &BareMpv::OnWakeup, this);
    if (drawing == Drawing::Software) {
        char api[] = MPV_RENDER_API_TYPE_SW;
        mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, api},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        if (mpv_render_context_create(&m_render, m_handle, params) < 0) {
            std::fprintf(stderr, "bench: no software render context\n");
            std::exit(2);
        }
        // Events and frames share one callback and one flag, so a single wait covers both. The
        // waiter can't tell which of them fired, which is why Service checks for both each time.
        mpv_render_context_set_update_callback(m_render, &BareMpv::OnWakeup, this);
        m_pixels.resize(std::size_t{kWidth} * kHeight * 4);
    }
}

BareMpv::~BareMpv() {
    if (m_render) {
        // Teardown order matters: the callbacks hold `this`, so each is cleared before what it
        // belongs to goes away, and libmpv requires the render context to be freed before its
        // handle is destroyed.
        mpv_render_context_set_update_callback(m_render, nullptr, nullptr);
        mpv_render_context_free(m_render);
    }
    mpv_set_wakeup_callback(m_handle, nullptr, nullptr);
    mpv_terminate_destroy(m_handle);
}

// Called on mpv's own threads, where libmpv forbids calls back into its API, so it just raises the
// flag and leaves the work to the waiting thread. Setting the flag under the mutex keeps a wakeup
// from slipping between the waiter's check and its sleep.
void BareMpv::OnWakeup(void* self) {
    auto* bare = static_cast<BareMpv*>(self);
    {
        std::lock_guard lock(bare->m_mutex);
        bare->m_signalled = true;
    }
    bare->m_cv.notify_one();
}

// `deadlineNs` must be on NowNs()'s clock, since it is turned straight into a steady_clock time
// point. A signal raised before the call makes it return at once. Several signals merge into one,
// so the caller has to handle everything pending after each wake.
void BareMpv::WaitForSignal(std::int64_t deadlineNs) {
    std::unique_lock lock(m_mutex);
    const auto deadline =
        std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadlineNs));
    m_cv.wait_until(lock, deadline, [this] { return m_signalled; });
    m_signalled = false;
}

bool BareMpv::Draw() {
    // mpv_render_context_update both acknowledges the update callback and tells whether a new
    // frame is due; a callback without the frame flag draws nothing.
    if (!m_render || !(mpv_render_context_update(m_render) & MPV_RENDER_UPDATE_FRAME)) {
        return false;
    }
    int size[2] = {kWidth, kHeight};
    std::size_t stride = std::size_t{kWidth} * 4;
    char format[] = "bgr0";
    mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, size},
                                 {MPV_RENDER_PARAM_SW_FORMAT, format},
                                 {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                                 {MPV_RENDER_PARAM_SW_POINTER, m_pixels.data()},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    return mpv_render_context_render(m_render, params) >= 0;
}

bool BareMpv::Service(mpv_event_id watched, bool* sawWatched) {
    for (;;) {
        // A timeout of 0 polls without blocking. The event belongs to mpv and holds only until the
        // next mpv_wait_event on this handle.
        const mpv_event* event = mpv_wait_event(m_handle, 0);
        if (event->event_id == MPV_EVENT_NONE) {
            break;
        }
        if (event->event_id == watched && sawWatched) {
            *sawWatched = true;
        }
    }
    return Draw();
}

double BareMpv::Open(const std::string& path, double* duration, Before before) {
    if (before == Before::Stop) {
        Stop();
    }

    const std::int64_t start = NowNs();
    const char* load[] = {"loadfile", path.c_str(), nullptr};
    mpv_node result{};
    // Stays -1 when the command fails or returns no id, which skips the wait loop below and leaves
    // the duration at 0.
    std::int64_t entry = -1;
    if (mpv_command_ret(m_handle, load, &result) >= 0) {
        if (result.format == MPV_FORMAT_NODE_MAP) {
            for (int i = 0; i < result.u.list->num; ++i) {
                if (std::strcmp(result.u.list->keys[i], "playlist_entry_id") == 0) {
                    entry = result.u.list->values[i].u.int64;
                }
            }
        }
        mpv_free_node_contents(&result);
    }
    *duration = 0.0;
    bool started = false;
    while (entry >= 0 && NowNs() - start < kLoadBoundNs) {
        // Waits at most a second at a time, so that the loop gets to check its bound even when no
        // event arrives.
        const mpv_event* e = mpv_wait_event(m_handle, 1.0);
        // Events of the file played before may still be queued. `file-loaded` carries no entry id,
        // so it counts only once this entry's own start has been seen.
        if (e->event_id == MPV_EVENT_START_FILE &&
            static_cast<mpv_event_start_file*>(e->data)->playlist_entry_id == entry) {
            started = true;
        } else if (e->event_id == MPV_EVENT_FILE_LOADED && started) {
            mpv_get_property(m_handle, "duration", MPV_FORMAT_DOUBLE, duration);
            break;
        } else if (e->event_id == MPV_EVENT_END_FILE &&
                   static_cast<mpv_event_end_file*>(e->data)->playlist_entry_id == entry &&
                   static_cast<mpv_event_end_file*>(e->data)->reason !=
                       MPV_END_FILE_REASON_REDIRECT) {
            // The entry ended without loading. A redirect does not stop the wait: `started` stays
            // true, so the `file-loaded` of the entry that replaces it is the one timed.
            break;
        }
    }
    return static_cast<double>(NowNs() - start) / kMs;
}

void BareMpv::Stop() {
    const char* stop[] = {"stop", nullptr};
    mpv_command(m_handle, stop);
    // mpv closes the file after the command returns: its decoders and threads end on the core's
    // thread, which reports it with events, so this wakes for each of them.
    const std::int64_t deadline = NowNs() + kLoadBoundNs;
    for (;;) {
        // Events are drained before the idle check; one that arrives after the check has raised
        // the flag, so the wait below returns at once.
        Service(MPV_EVENT_NONE, nullptr);
        int idle = 0;
        if (mpv_get_property(m_handle, "idle-active", MPV_FORMAT_FLAG, &idle) < 0 || idle ||
            NowNs() >= deadline) {
            break;
        }
        WaitForSignal(deadline);
    }
}

void BareMpv::Run(int ms) {
    const std::int64_t end = NowNs() + ms * kMs;
    while (NowNs() < end) {
        Service(MPV_EVENT_NONE, nullptr);
        WaitForSignal(end);
    }
}

void BareMpv::Pause() {
    int flag = 1;
    mpv_set_property(m_handle, "pause", MPV_FORMAT_FLAG, &flag);
}

void BareMpv::StartSeek(double seconds) {
    char target[32];
    std::snprintf(target, sizeof target, "%.6f", seconds);
    const char* seek[] = {"seek", target, "absolute+exact", nullptr};
    // Asynchronous, so that the calling thread is free to draw and to take events while mpv seeks.
    mpv_command_async(m_handle, 0, seek);
}

void BareMpv::SetProperty(const char* name, const std::string& value) {
    mpv_set_property_string(m_handle, name, value.c_str());
}

std::string BareMpv::Property(const char* name) {
    char* text = mpv_get_property_string(m_handle, name);
    // mpv returns null for a property it can't give, which becomes an empty string here; mpv_free
    // accepts null.
    std::string value = text ? text : "";
    mpv_free(text);
    return value;
}
