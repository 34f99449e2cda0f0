#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdlib>
#include <functional>
#include <string>

// Helpers shared by the player's tests.

/// A recording made at test time by the ffmpeg command line (tests/fixtures).
inline std::string Fixture(const std::string& name) {
    const char* dir = std::getenv("VANTIRO_FIXTURES");
    return std::string(dir ? dir : "fixtures") + "/" + name;
}

/// The folder of real broadcast clips; "" when the setting names none.
inline std::string RecordingsDir() {
    const char* dir = std::getenv("VANTIRO_RECORDINGS");
    return dir ? dir : "";
}

/// Runs the event loop for `ms` milliseconds, so that queued wakeups are handled.
inline void Pump(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

/// Runs the event loop until `done` holds or `ms` pass; returns `done()`.
inline bool PumpUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}
