#pragma once

// Driving the window model on the real player as the program does: its timer ticking while the
// player's events run.

#include <QElapsedTimer>

#include <functional>
#include <string>

#include "headless_window.h"
#include "test_support.h"

/// Plays on with the window's timer ticking every 100 ms, as the program's does, until `done`
/// holds, for at most `ms`; whether it held.
inline bool TickUntil(HeadlessWindow& w, int ms, const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) {
            return false;
        }
        // processEvents() alone returns as soon as nothing is queued: the events for 100 ms.
        Pump(100);
        w.timer.Elapse();
    }
    return true;
}

/// Opens `path` with the window's folder button, as the user does.
inline void OpenInWindow(HeadlessWindow& w, const std::string& path) {
    w.form.Form_Load();
    w.dialog.answer = path;
    w.open.Click();
}
