// One measured run of a player program on a display of its own, from the outside: starts a fresh
// Xvfb, starts the program on it and reads what the program writes (stdout and stderr). It
// measures
//   start   process start (just before fork) -> the first output line holding MARKER, or with
//           --picture the first look at the screen that shows a frame of one of bench/run's
//           recordings (its burnt-in frame number readable, see frame_code.h; the screen is
//           read every few milliseconds until then, and not at all afterwards),
//   cpu     CPU seconds (user + sys) of the program, and of the Xvfb server, over WINDOW seconds
//           that begin SETTLE seconds after the marker (or after the start without a marker),
//   memory  the program's peak resident set (VmHWM) at the end of the window,
// then ends the program and the server and prints one line:
//   start_ms=… cpu_s=… xcpu_s=… hwm_kb=… alive=0|1
// start_ms is -1 where the marker never came. CPU comes from each process's CPU-time clock
// (clock_getcpuclockid: nanoseconds, every thread, exited ones included), so that idle figures
// of a few milliseconds are not lost to the 10 ms clock tick of /proc/PID/stat.
//
//   bench_session [--marker TEXT | --picture] [--settle S] [--window S] [--timeout S]
//                 -- PROGRAM ARGS...
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "frame_code.h"

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Die(const std::string& what) {
    std::fprintf(stderr, "bench_session: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(2);
}

/// CPU seconds (user + sys) the process has used so far, every thread counted, exited ones
/// included: from its CPU-time clock (nanoseconds), else from /proc/PID/stat (clock ticks).
double CpuSeconds(pid_t pid) {
    clockid_t clock{};
    timespec ts{};
    if (clock_getcpuclockid(pid, &clock) == 0 && clock_gettime(clock, &ts) == 0) {
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
    }
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name may hold spaces: fields are counted after its closing parenthesis.
    const auto close = text.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long ticks = 0;
    for (int i = 3; fields >> field && i <= 15; ++i) {
        if (i == 14 || i == 15) {
            ticks += std::stoull(field);
        }
    }
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long PeakRssKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return -1;
}

void Stop(pid_t pid) {
    if (pid <= 0) {
        return;
    }
    kill(pid, SIGTERM);
    for (int i = 0; i < 300; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

/// A fresh Xvfb on a free display; returns its pid and sets `display` (":N").
pid_t StartXvfb(std::string* display) {
    int fds[2];
    if (pipe(fds) != 0) {
        Die("pipe");
    }
    const pid_t pid = fork();
    if (pid < 0) {
        Die("fork");
    }
    if (pid == 0) {
        close(fds[0]);
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
               "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char ch = 0;
    while (read(fds[0], &ch, 1) == 1 && ch != '\n') {
        number += ch;
    }
    close(fds[0]);
    if (number.empty()) {
        Stop(pid);
        std::fprintf(stderr, "bench_session: Xvfb did not start\n");
        std::exit(2);
    }
    *display = ":" + number;
    return pid;
}

/// Reads the whole screen of `display` until it shows a numbered frame, `running` turns false or
/// `deadline` passes; returns when the look that found it began (nanoseconds after `started`),
/// or -1.
template <typename Running>
long long
WaitForPicture(const std::string& display, Clock::time_point started,
               std::chrono::time_point<Clock, std::chrono::duration<double, std::nano>> deadline,
               Running running) {
    Display* x = nullptr;
    while (!x && Clock::now() < deadline) {
        x = XOpenDisplay(display.c_str());
        if (!x) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    if (!x) {
        return -1;
    }
    const Window root = DefaultRootWindow(x);
    XWindowAttributes attributes{};
    XGetWindowAttributes(x, root, &attributes);
    long long seenNs = -1;
    while (seenNs < 0 && Clock::now() < deadline && running()) {
        const auto look = Clock::now();
        XImage* image = XGetImage(x, root, 0, 0, static_cast<unsigned>(attributes.width),
                                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        if (image && image->bits_per_pixel == 32 &&
            frame_code::Read(reinterpret_cast<const unsigned char*>(image->data), image->width,
                             image->height, static_cast<std::size_t>(image->bytes_per_line)) >= 0) {
            seenNs = std::chrono::duration_cast<std::chrono::nanoseconds>(look - started).count();
        }
        if (image) {
            XDestroyImage(image);
        }
        if (seenNs < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    XCloseDisplay(x);
    return seenNs;
}

} // namespace

int main(int argc, char** argv) {
    std::string marker;
    bool picture = false;
    double settle = 2.0;
    double window = 30.0;
    double timeout = 20.0;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg == "--picture") {
            picture = true;
            continue;
        }
        if (i + 1 >= argc) {
            break;
        }
        if (arg == "--marker") {
            marker = argv[++i];
        } else if (arg == "--settle") {
            settle = std::atof(argv[++i]);
        } else if (arg == "--window") {
            window = std::atof(argv[++i]);
        } else if (arg == "--timeout") {
            timeout = std::atof(argv[++i]);
        }
    }
    if (i >= argc) {
        std::fprintf(stderr, "usage: bench_session [--marker TEXT | --picture] [--settle S] "
                             "[--window S] [--timeout S] -- PROGRAM ARGS...\n");
        return 2;
    }
    std::string display;
    const pid_t xvfb = StartXvfb(&display);

    int out[2];
    if (pipe(out) != 0) {
        Die("pipe");
    }
    const auto started = Clock::now();
    const pid_t child = fork();
    if (child < 0) {
        Die("fork");
    }
    if (child == 0) {
        close(out[0]);
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(out[1]);
        setenv("DISPLAY", display.c_str(), 1);
        execvp(argv[i], argv + i);
        _exit(127);
    }
    close(out[1]);

    // Drains the program's output for as long as it runs, so that it never blocks on a full
    // pipe, and notes when the marker arrives.
    std::atomic<bool> seen{false};
    std::atomic<long long> seenNs{-1};
    std::mutex tailMutex;
    std::string tail;
    std::thread reader([&] {
        std::string line;
        char buf[4096];
        for (;;) {
            const ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0) {
                break;
            }
            const auto now = Clock::now();
            for (ssize_t k = 0; k < n; ++k) {
                if (buf[k] != '\n') {
                    line += buf[k];
                    continue;
                }
                if (!seen && !marker.empty() && line.find(marker) != std::string::npos) {
                    seenNs =
                        std::chrono::duration_cast<std::chrono::nanoseconds>(now - started).count();
                    seen = true;
                }
                std::lock_guard lock(tailMutex);
                tail += line + "\n";
                if (tail.size() > 4000) {
                    tail.erase(0, tail.size() - 4000);
                }
                line.clear();
            }
        }
    });

    const auto deadline = started + std::chrono::duration<double>(timeout);
    bool reaped = false;
    auto running = [&] {
        if (!reaped && waitpid(child, nullptr, WNOHANG) == child) {
            reaped = true;
        }
        return !reaped;
    };
    if (picture) {
        seenNs = WaitForPicture(display, started, deadline, running);
        seen = seenNs >= 0;
    } else if (!marker.empty()) {
        while (!seen && Clock::now() < deadline && running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // A program that failed is not waited for.
    double programBefore = 0;
    double programAfter = 0;
    double serverBefore = 0;
    double serverAfter = 0;
    long hwm = -1;
    if (running()) {
        std::this_thread::sleep_for(std::chrono::duration<double>(settle));
        programBefore = CpuSeconds(child);
        serverBefore = CpuSeconds(xvfb);
        std::this_thread::sleep_for(std::chrono::duration<double>(window));
        programAfter = CpuSeconds(child);
        serverAfter = CpuSeconds(xvfb);
        hwm = PeakRssKb(child);
    }
    const bool alive = running();

    if (alive) {
        Stop(child);
    }
    reader.join();
    close(out[0]);
    Stop(xvfb);

    const bool waited = picture || !marker.empty();
    if (!alive || (waited && !seen)) {
        std::lock_guard lock(tailMutex);
        std::fprintf(stderr, "bench_session: %s; the program's last output:\n%s\n",
                     alive ? "no first frame seen" : "the program ended early", tail.c_str());
    }
    std::printf("start_ms=%.1f cpu_s=%.6f xcpu_s=%.6f hwm_kb=%ld alive=%d\n",
                seen ? static_cast<double>(seenNs) / 1e6 : -1.0, programAfter - programBefore,
                serverAfter - serverBefore, hwm, alive ? 1 : 0);
    return alive && (!waited || seen) ? 0 : 1;
}
