#include "queued_wakeup.h"

#include "wake_signal.h"

QueuedWakeup::QueuedWakeup(WakeSignal& wake, QObject* receiver, std::function<void()> handler)
    : m_wake(wake), m_receiver(receiver), m_handler(std::move(handler)) {}

void QueuedWakeup::Fire(void* self) {
    auto* wakeup = static_cast<QueuedWakeup*>(self);
    wakeup->m_wake.Notify();
    if (!wakeup->m_posted.exchange(true)) {
        QMetaObject::invokeMethod(
            wakeup->m_receiver,
            [wakeup] {
                // Lowered first: a firing while the handler runs posts the next call.
                wakeup->m_posted = false;
                wakeup->m_handler();
            },
            Qt::QueuedConnection);
    }
}
