#pragma once

#include <QTimer>

#include "timer.h"

/// TimerPlayback: a QTimer that is enabled from its creation.
class IntervalTimer : public QObject, public Timer {
    Q_OBJECT
  public:
    explicit IntervalTimer(int intervalMs, QObject* parent = nullptr);

    bool Enabled() const override { return m_timer.isActive(); }
    /// Enabling a running timer leaves its interval running, so the ticks keep their rhythm.
    void SetEnabled(bool enabled) override;
    void OnTick(Handler handler) override { m_tick = std::move(handler); }

    int Interval() const { return m_timer.interval(); }

  private:
    QTimer m_timer;
    Handler m_tick;
};
