// One measured run of a player program on a display of its own, from the outside: starts a fresh
// Xvfb, starts the program on it and reads what the program writes (stdout and stderr). It
// measures
//   start   process start (just before fork) -> the first output line holding MARKER, or with
//           --picture the first look at the screen that shows a frame of one of bench/run's
//           recordings (its burnt-in frame number readable, see frame_code.h; the screen is
//           read every few milliseconds until then, and not at all afterwards),
//   cpu     CPU seconds (user + sys) of the program, and of the Xvfb server, over WINDOW seconds
//           that begin SETTLE seconds after the marker (or after the start without a marker),
//   memory  the program's peak resident set (VmHWM) at the end of the window.
// With --frames FPS (and --picture) it looks at the screen throughout the window as well, as
// often as it can up to every 2 ms, reading the numbers shown (screen_frames.h: how many frames
// of those real time shows, the longest time one stayed, the pace). With --io it also reads the
// program's /proc/PID/io just before each look until the first frame, and gives the sample taken
// before the look that found it: the program's reads up to the moment its first frame was seen
// (all threads; rchar and syscr count every read, pread and readv call, on files, pipes and
// sockets alike, read_bytes what had to come from the disk). With --resident FILE it gives,
// sampled the same way, how much of FILE was in the page cache then (mincore): after the cache
// was dropped, what of the recording the start brought from the disk, read-ahead included.
// With --except-thread NAME it also gives others_cpu_s, the CPU seconds over the window of the
// program's threads not named NAME (/proc/PID/task/*/stat: clock ticks; threads that ended within
// the window are not counted), and thread_alive, whether a thread named NAME ran at the window's
// end.
// Then it ends the program (and what it started in its process group) and the server and prints
// one line:
//   start_ms=… cpu_s=… xcpu_s=… hwm_kb=… alive=0|1 [rchar=… syscr=… read_bytes=… seen_unix=…]
//   [resident_bytes=…] [looks=… …]
// start_ms is -1 where the marker never came; seen_unix is the wall-clock time (seconds) of the
// look that found the first frame, to cut a trace of the program's reads there. CPU comes from
// each process's CPU-time clock (clock_getcpuclockid: nanoseconds, every thread, exited ones
// included), so that idle figures of a few milliseconds are not lost to the 10 ms clock tick of
// /proc/PID/stat.
//
//   bench_session [--marker TEXT | --picture [--io] [--resident FILE] [--frames FPS]]
//                 [--settle S] [--window S] [--timeout S] [--except-thread NAME]
//                 -- PROGRAM ARGS...
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "frame_code.h"
#include "process_figures.h"
#include "screen_frames.h"

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Die(const std::string& what) {
    std::fprintf(stderr, "bench_session: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(2);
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

/// Stops the program and whatever it started in its process group: a program run under a tracer
/// (strace) outlives the tracer otherwise, and holds the output pipe open.
void StopGroup(pid_t pid) {
    if (pid <= 0) {
        return;
    }
    kill(-pid, SIGTERM);
    for (int i = 0; i < 300; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            kill(-pid, SIGKILL);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(-pid, SIGKILL);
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
/// `deadline` passes, calling `beforeLook` as each look begins; returns when the look that found
/// it began (nanoseconds after `started`), or -1.
template <typename Running, typename BeforeLook>
long long
WaitForPicture(const std::string& display, Clock::time_point started,
               std::chrono::time_point<Clock, std::chrono::duration<double, std::nano>> deadline,
               Running running, BeforeLook beforeLook) {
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
        beforeLook();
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

/// Looks at the screen of `display` until `end`, at most every 2 ms, and returns what
/// each look read, its time in seconds after the first look.
std::vector<FrameLook> WatchFrames(const std::string& display, Clock::time_point end) {
    constexpr auto kLookEvery = std::chrono::milliseconds(2);
    std::vector<FrameLook> looks;
    Display* x = XOpenDisplay(display.c_str());
    if (!x) {
        return looks;
    }
    ScreenFrames screen(x);
    const auto first = Clock::now();
    for (auto look = first; look < end; look = Clock::now()) {
        const int number = screen.Look();
        looks.push_back({std::chrono::duration<double>(look - first).count(), number});
        std::this_thread::sleep_until(look + kLookEvery);
    }
    XCloseDisplay(x);
    return looks;
}

} // namespace

int main(int argc, char** argv) {
    std::string marker;
    bool picture = false;
    bool io = false;
    std::string residentPath;
    std::string exceptThread;
    double fps = 0;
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
        if (arg == "--io") {
            io = true;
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
        } else if (arg == "--resident") {
            residentPath = argv[++i];
        } else if (arg == "--frames") {
            fps = std::atof(argv[++i]);
        } else if (arg == "--except-thread") {
            exceptThread = argv[++i];
        }
    }
    if (i >= argc) {
        std::fprintf(stderr,
                     "usage: bench_session [--marker TEXT | --picture [--io] [--resident FILE] "
                     "[--frames FPS]] "
                     "[--settle S] [--window S] [--timeout S] [--except-thread NAME] -- PROGRAM "
                     "ARGS...\n");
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
        setpgid(0, 0);
        close(out[0]);
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(out[1]);
        setenv("DISPLAY", display.c_str(), 1);
        execvp(argv[i], argv + i);
        _exit(127);
    }
    setpgid(child, child);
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
    Reads lastReads;
    Reads seenReads;
    long long lastResident = -1;
    long long seenResident = -1;
    double seenUnix = -1;
    if (picture) {
        seenNs = WaitForPicture(display, started, deadline, running, [&] {
            if (io) {
                lastReads = ReadsOf(child);
            }
            if (!residentPath.empty()) {
                lastResident = ResidentBytes(residentPath);
            }
        });
        seen = seenNs >= 0;
        if (seen) {
            // The look that found the frame began just after the last sample.
            seenReads = lastReads;
            seenResident = lastResident;
            const auto sinceFound = Clock::now() - (started + std::chrono::nanoseconds(seenNs));
            seenUnix = std::chrono::duration<double>(
                           std::chrono::system_clock::now().time_since_epoch() - sinceFound)
                           .count();
        }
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
    std::vector<FrameLook> looks;
    double others = 0;
    bool threadAlive = false;
    if (running()) {
        std::this_thread::sleep_for(std::chrono::duration<double>(settle));
        const std::map<int, ThreadCpu> threadsBefore = ThreadCpus(child);
        programBefore = CpuSeconds(child);
        serverBefore = CpuSeconds(xvfb);
        const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(window));
        if (picture && fps > 0) {
            looks = WatchFrames(display, end);
        }
        std::this_thread::sleep_until(end);
        programAfter = CpuSeconds(child);
        serverAfter = CpuSeconds(xvfb);
        for (const auto& [tid, thread] : ThreadCpus(child)) {
            if (thread.name == exceptThread) {
                threadAlive = true;
                continue;
            }
            const auto before = threadsBefore.find(tid);
            others += thread.seconds - (before != threadsBefore.end() ? before->second.seconds : 0);
        }
        hwm = PeakRssKb(child);
    }
    const bool alive = running();

    if (alive) {
        StopGroup(child);
    } else {
        kill(-child, SIGKILL);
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
    std::printf("start_ms=%.1f cpu_s=%.6f xcpu_s=%.6f hwm_kb=%ld alive=%d",
                seen ? static_cast<double>(seenNs) / 1e6 : -1.0, programAfter - programBefore,
                serverAfter - serverBefore, hwm, alive ? 1 : 0);
    if (io) {
        std::printf(" rchar=%lld syscr=%lld read_bytes=%lld seen_unix=%.6f", seenReads.rchar,
                    seenReads.syscr, seenReads.readBytes, seenUnix);
    }
    if (!residentPath.empty()) {
        std::printf(" resident_bytes=%lld", seenResident);
    }
    if (!exceptThread.empty()) {
        std::printf(" others_cpu_s=%.3f thread_alive=%d", others, threadAlive ? 1 : 0);
    }
    if (picture && fps > 0) {
        std::printf(" %s", PaceFields(looks, fps).c_str());
    }
    std::printf("\n");
    return alive && (!waited || seen) ? 0 : 1;
}
