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

    /// Whether frames are drawn (vo=libmpv with a software render context) or not drawn at all.
    enum class Drawing { None, Software };
    /// Whether Open first stops what plays and waits for mpv to be idle (outside the time), or
    /// loads over the playing file.
    enum class Before { Stop, KeepPlaying };

    static constexpr int kWidth = 720;
    static constexpr int kHeight = 576;

    BareMpv(const Options& options, Drawing drawing);
    ~BareMpv();
    BareMpv(const BareMpv&) = delete;
    BareMpv& operator=(const BareMpv&) = delete;

    /// `loadfile` until this entry's `file-loaded` (or its end): milliseconds, with mpv's
    /// `duration` then in `duration` (0 on failure).
    double Open(const std::string& path, double* duration, Before before = Before::Stop);
    /// Stops what plays and waits until mpv has closed it (`idle-active`), so that nothing of the
    /// last file's teardown runs during what is measured next.
    void Stop();
    /// Lets playback run for `ms`, drawing each frame.
    void Run(int ms);
    void Pause();
    /// `seek SECONDS absolute+exact` (mpv's options decide how exact that is), then waits for the
    /// first frame drawn after it that `isNew` accepts, and for mpv's `playback-restart`. Returns
    /// milliseconds to that frame (-1 on timeout); `restartMs` gets the time to the event.
    template <typename IsNew> double SeekToNewFrame(double seconds, IsNew isNew, double* restartMs);
    /// The last frame drawn: kWidth × kHeight pixels of 4 bytes (B, G, R, unused).
    const std::vector<unsigned char>& Pixels() const { return m_pixels; }
    std::string Property(const char* name);
    void SetProperty(const char* name, const std::string& value);

  private:
    static void OnWakeup(void* self);
    void WaitForSignal(std::int64_t deadlineNs);
    /// Handles every pending event and draws a pending frame; returns true when it drew.
    bool Service(mpv_event_id watched, bool* sawWatched);
    bool Draw();
    void StartSeek(double seconds);

    mpv_handle* m_handle = nullptr;
    mpv_render_context* m_render = nullptr;
    std::vector<unsigned char> m_pixels;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_signalled = false;
};

/// Monotonic nanoseconds.
std::int64_t NowNs();

template <typename IsNew>
double BareMpv::SeekToNewFrame(double seconds, IsNew isNew, double* restartMs) {
    constexpr std::int64_t kBoundNs = 5'000'000'000;
    Service(MPV_EVENT_NONE, nullptr);
    const std::int64_t start = NowNs();
    StartSeek(seconds);
    std::int64_t frameNs = -1;
    std::int64_t restartNs = -1;
    while (NowNs() - start < kBoundNs && (frameNs < 0 || restartNs < 0)) {
        bool restarted = false;
        const bool drew = Service(MPV_EVENT_PLAYBACK_RESTART, &restarted);
        const std::int64_t now = NowNs();
        if (drew && frameNs < 0 && isNew(m_pixels)) {
            frameNs = now - start;
        }
        if (restarted && restartNs < 0) {
            restartNs = now - start;
        }
        if (frameNs < 0 || restartNs < 0) {
            WaitForSignal(start + kBoundNs);
        }
    }
    *restartMs = restartNs < 0 ? -1.0 : static_cast<double>(restartNs) / 1e6;
    return frameNs < 0 ? -1.0 : static_cast<double>(frameNs) / 1e6;
}
