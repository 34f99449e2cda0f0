#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

/// A flag that mpv's threads raise and the GUI thread waits on while PlayFile blocks for a load.
/// Outside that wait the queued calls that accompany every Notify() do the work.
class WakeSignal {
  public:
    /// Raises the flag; safe on any thread, never blocks for long.
    void Notify() {
        {
            std::lock_guard lock(m_mutex);
            m_raised = true;
        }
        m_cv.notify_all();
    }

    /// Waits until the flag is raised or `deadline` passes, then lowers it.
    void WaitUntil(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(m_mutex);
        m_cv.wait_until(lock, deadline, [this] { return m_raised; });
        m_raised = false;
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_raised = false;
};
