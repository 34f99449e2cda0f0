#pragma once

#include <thread>

/// What the window's first moments wait for that does not need the window's thread: the
/// connection to the session bus (Qt's accessibility bridge asks for it at the first button
/// text) and the font database (the first paint fills it from fontconfig). Started right after
/// QApplication, each on a thread of its own, while the window and the player are built; the
/// window's thread then finds them ready, or waits only for the rest. Both are Qt's own shared
/// state, made safe for any thread.
///
/// Create it after everything that changes the process's environment or locale: both threads
/// read them. Joined when it goes, which must be before QApplication.
class StartupWarmup {
  public:
    StartupWarmup();
    StartupWarmup(const StartupWarmup&) = delete;
    StartupWarmup& operator=(const StartupWarmup&) = delete;
    ~StartupWarmup();

  private:
    std::thread m_bus;
    std::thread m_fonts;
};
