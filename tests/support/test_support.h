#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdlib>
#include <filesystem>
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

/// The real broadcast clip `name` in the folder of real clips; "" where it is not there (the
/// test then skips, saying why with NoRealRecording()).
inline std::string RealRecording(const std::string& name) {
    const std::string path = RecordingsDir() + "/" + name;
    return !RecordingsDir().empty() && std::filesystem::exists(path) ? path : "";
}

/// Why a test skips for want of the real clip `name`.
inline std::string NoRealRecording(const std::string& name) {
    return "no real recording '" + name + "' in '" + RecordingsDir() +
           "' (set VANTIRO_RECORDINGS_DIR when configuring)";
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
