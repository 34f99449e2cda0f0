#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>

/// Queued calls to an object from threads that may outlive it: once Close() has run, nothing
/// posted reaches the object any more.
class Mailbox {
  public:
    explicit Mailbox(QObject* target) : m_target(target) {}

    /// Runs `call` on the target's thread, unless the mailbox is closed by then.
    void Post(std::function<void()> call) {
        std::lock_guard lock(m_mutex);
        if (m_target != nullptr) {
            QMetaObject::invokeMethod(m_target, std::move(call), Qt::QueuedConnection);
        }
    }
    void Close() {
        std::lock_guard lock(m_mutex);
        m_target = nullptr;
    }

  private:
    std::mutex m_mutex;
    QObject* m_target = nullptr;
};

/// Runs `work` on a thread of its own, left to end by itself: for work that touches the disk
/// (opening a recording, looking for a keyframe, closing a file), which a stalled share can keep
/// waiting for as long as it stalls. Runs it on the calling thread where no thread can start.
void RunOffThread(std::function<void()> work);

/// Lets go of `held` on a thread of its own: the last share of a recording closes its file.
template <typename T> void ReleaseOffThread(std::shared_ptr<T> held) {
    if (held) {
        RunOffThread([held = std::move(held)]() mutable { held.reset(); });
    }
}
