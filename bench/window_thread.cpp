// How long a program's window thread (its main thread, which handles the window's events) is
// kept waiting, as the kernel reports it, and how long the program takes to end once its window
// is asked to close.
//
//   bench_window_thread PID watch SECONDS
//   bench_window_thread PID close
//
// watch: samples /proc/PID/task/PID/{stat,wchan} every half millisecond for SECONDS and prints
// "longest MS waiting MS samples N": the longest unbroken stretch, and the sum, of the time the
// thread sleeps anywhere but in the event loop's poll (the disk: state D; a lock or a condition:
// a futex) — the time in which the window neither paints nor takes input. Running counts as
// answering: the window's own work is not waiting.
// close: asks the program's window to close as a window manager's close button does
// (WM_DELETE_WINDOW to the mapped top-level window of PID) and prints "exit MS", the time until
// the process has ended (gone, or a zombie whose threads have all ended), or "exit none" after
// 20 s.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <signal.h>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    return text;
}

// The thread's state letter, from its stat line (after the command's closing parenthesis).
char StateOf(const std::string& stat) {
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}

bool Ended(long pid) {
    if (kill(static_cast<pid_t>(pid), 0) != 0) {
        return true;
    }
    return StateOf(ReadFile("/proc/" + std::to_string(pid) + "/stat")) == 'Z';
}

int Watch(long pid, double seconds) {
    const std::string task = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid);
    Clock::duration longest{};
    Clock::duration total{};
    Clock::time_point since{};
    bool waiting = false;
    long samples = 0;
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(seconds));
    Clock::time_point last = Clock::now();
    while (Clock::now() < end && !Ended(pid)) {
        const char state = StateOf(ReadFile(task + "/stat"));
        const std::string wchan = ReadFile(task + "/wchan");
        const auto now = Clock::now();
        ++samples;
        // Idle in the event loop, or at work: the window answers.
        const bool answering = state == 'R' || wchan.find("poll") != std::string::npos ||
                               wchan.find("select") != std::string::npos;
        if (!answering && !waiting) {
            waiting = true;
            since = now;
        } else if (answering && waiting) {
            waiting = false;
            longest = std::max(longest, now - since);
        }
        if (!answering) {
            total += now - last;
        }
        last = now;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (waiting) {
        longest = std::max(longest, Clock::now() - since);
    }
    std::printf("longest %.1f waiting %.1f samples %ld\n", Ms(longest), Ms(total), samples);
    return 0;
}

long PidOf(Display* display, Window window) {
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &items, &after, &data) == Success &&
        data != nullptr && items == 1 && format == 32) {
        pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    }
    if (data != nullptr) {
        XFree(data);
    }
    return pid;
}

// The mapped window of `pid` below `parent` that takes WM_DELETE_WINDOW; None where none does.
Window FindWindow(Display* display, Window parent, long pid) {
    Window root = None;
    Window up = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, parent, &root, &up, &children, &count) == 0) {
        return None;
    }
    const Atom close = XInternAtom(display, "WM_DELETE_WINDOW", False);
    Window found = None;
    for (unsigned int i = 0; i < count && found == None; ++i) {
        Atom* protocols = nullptr;
        int listed = 0;
        bool closes = false;
        if (XGetWMProtocols(display, children[i], &protocols, &listed) != 0) {
            closes = std::find(protocols, protocols + listed, close) != protocols + listed;
            XFree(protocols);
        }
        XWindowAttributes attributes{};
        if (closes && PidOf(display, children[i]) == pid &&
            XGetWindowAttributes(display, children[i], &attributes) != 0 &&
            attributes.map_state == IsViewable) {
            found = children[i];
        } else {
            found = FindWindow(display, children[i], pid);
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

int Close(long pid) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    Window window = None;
    for (const auto until = Clock::now() + std::chrono::seconds(20);
         window == None && Clock::now() < until;
         std::this_thread::sleep_for(std::chrono::milliseconds(5))) {
        window = FindWindow(display, DefaultRootWindow(display), pid);
    }
    if (window == None) {
        std::fprintf(stderr, "no window of process %ld to close\n", pid);
        XCloseDisplay(display);
        return 1;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const auto sent = Clock::now();
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    while (!Ended(pid) && Clock::now() - sent < std::chrono::seconds(20)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (Ended(pid)) {
        std::printf("exit %.1f\n", Ms(Clock::now() - sent));
    } else {
        std::printf("exit none\n");
    }
    XCloseDisplay(display);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 2 ? argv[2] : "";
    if ((mode != "watch" || argc < 4) && mode != "close") {
        std::fprintf(stderr, "usage: %s PID watch SECONDS | %s PID close\n", argv[0], argv[0]);
        return 2;
    }
    const long pid = std::atol(argv[1]);
    return mode == "close" ? Close(pid) : Watch(pid, std::atof(argv[3]));
}
