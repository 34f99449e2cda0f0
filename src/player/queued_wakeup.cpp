/*
 * Carries a callback from whichever thread fires it to the receiver's event loop, where the queued
 * lambda records its wait and runs the handler.
 */
#include "queued_wakeup.h"

QueuedWakeup::QueuedWakeup(QObject* receiver, std::function<void()> handler)
    : m_receiver(receiver), m_handler(std::move(handler)) {}

void QueuedWakeup::Fire(void* self) {
    auto* wakeup = static_cast<QueuedWakeup*>(self);
    // exchange() returns the old value, so of several threads firing together one sees false and
    // posts.
    if (!wakeup->m_posted.exchange(true)) {
        const auto fired = std::chrono::steady_clock::now();
        QMetaObject::invokeMethod(
            wakeup->m_receiver,
            [wakeup, fired] {
                // Lowered first: a firing while the handler runs posts the next call.
                wakeup->m_posted = false;
                wakeup->m_delay = std::chrono::steady_clock::now() - fired;
                wakeup->m_handler();
            },
            Qt::QueuedConnection);
    }
}
