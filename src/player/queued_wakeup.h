#pragma once

#include <QObject>

#include <atomic>
#include <chrono>
#include <functional>

/// Turns a callback that fires on one of mpv's threads into one queued call on the thread of
/// `receiver`: however often it fires before the call runs, the call is posted once.
class QueuedWakeup {
  public:
    /// `handler` runs on `receiver`'s thread, and only while `receiver` exists.
    QueuedWakeup(QObject* receiver, std::function<void()> handler);

    QueuedWakeup(const QueuedWakeup&) = delete;
    QueuedWakeup& operator=(const QueuedWakeup&) = delete;

    /// The callback for libmpv, with this object as its data pointer; safe on any thread.
    static void Fire(void* self);

    /// Inside the handler: how long the call waited in the queue after the firing that posted
    /// it, which is how long the receiver's thread was busy elsewhere.
    std::chrono::steady_clock::duration Delay() const { return m_delay; }

  private:
    QObject* m_receiver = nullptr;
    std::function<void()> m_handler;
    std::atomic<bool> m_posted{false};
    std::chrono::steady_clock::duration m_delay{};
};
