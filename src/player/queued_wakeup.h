#pragma once

#include <QObject>

#include <atomic>
#include <functional>

class WakeSignal;

/// Turns a callback that fires on one of mpv's threads into one queued call on the thread of
/// `receiver`: however often it fires before the call runs, the call is posted once. Each firing
/// also raises the core's wake signal, which a PlayFile blocked for a load sleeps on instead of
/// running the event loop.
class QueuedWakeup {
  public:
    /// `handler` runs on `receiver`'s thread, and only while `receiver` exists.
    QueuedWakeup(WakeSignal& wake, QObject* receiver, std::function<void()> handler);

    QueuedWakeup(const QueuedWakeup&) = delete;
    QueuedWakeup& operator=(const QueuedWakeup&) = delete;

    /// The callback for libmpv, with this object as its data pointer; safe on any thread.
    static void Fire(void* self);

  private:
    WakeSignal& m_wake;
    QObject* m_receiver = nullptr;
    std::function<void()> m_handler;
    std::atomic<bool> m_posted{false};
};
