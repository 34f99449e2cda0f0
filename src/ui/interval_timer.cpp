/*
 * Passes a QTimer's timeouts on to one replaceable handler.
 */
#include "interval_timer.h"

IntervalTimer::IntervalTimer(int intervalMs, QObject* parent) : QObject(parent) {
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Ticks before OnTick has set a handler are dropped.
        if (m_tick) {
            m_tick();
        }
    });
    m_timer.start();
}

void IntervalTimer::SetEnabled(bool enabled) {
    if (!enabled) {
        m_timer.stop();
    } else if (!m_timer.isActive()) {
        m_timer.start();
    }
}
