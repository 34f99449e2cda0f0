#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <mpv/client.h>
#include <mpv/render.h>

/// The peer of the benchmarks: libmpv used as a plain client would use it, with the options given
/// and nothing else, optionally drawing through the software render API into a 720 × 576 buffer.
/// Its loop is event-driven like the player's: it sleeps until mpv's wakeup or render update
/// callback fires, so neither side pays for polling.
class BareMpv {
  public:
    using Options = std::vector<std::pair<std::string, std::string>>;

    static constexpr int kWidth = 720;
    static constexpr int kHeight = 576;

    BareMpv(const Options& options, bool render);
    ~BareMpv();
    BareMpv(const BareMpv&) = delete;
    BareMpv& operator=(const BareMpv&) = delete;

    /// `loadfile` until this entry's `file-loaded` (or its end): milliseconds, with mpv's
    /// `duration` then in `duration` (0 on failure). `stop` is sent first, outside the time.
    double open(const std::string& path, double* duration);
    /// Lets playback run for `ms`, drawing each frame.
    void run(int ms);
    void setPause(bool paused);
    /// `seek SECONDS absolute+exact`, then waits for the first frame drawn after it whose picture
    /// differs from the one shown before, and for mpv's `playback-restart`. Returns milliseconds
    /// to that frame (-1 on timeout); `restartMs` gets the time to the event, `landed` mpv's
    /// `time-pos` then.
    double seekToNewFrame(double seconds, double* restartMs, double* landed);
    std::string property(const char* name);

  private:
    static void OnWakeup(void* self);
    void waitForSignal(std::int64_t deadlineNs);
    /// Handles every pending event and draws a pending frame; returns true when it drew.
    bool service(const mpv_event_id watched, bool* sawWatched);
    bool draw();

    mpv_handle* m_handle = nullptr;
    mpv_render_context* m_render = nullptr;
    std::vector<unsigned char> m_pixels;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_signalled = false;
};

/// Monotonic nanoseconds.
std::int64_t NowNs();
