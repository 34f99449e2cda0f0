/*
 * Starts a detached thread with a copy of the work, which leaves the original to run here when no
 * thread can start.
 */
#include "off_thread.h"

#include <system_error>
#include <thread>

void RunOffThread(std::function<void()> work) {
    try {
        std::thread(work).detach();
    } catch (const std::system_error&) {
        work();
    }
}
