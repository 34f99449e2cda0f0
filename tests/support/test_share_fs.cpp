// A read-only FUSE file system that serves a folder the way a slow, stalling or failing network
// share would, for the tests of recordings on a share (TestShare in test_share.h starts and
// drives it):
//
//   vantiro_test_share SOURCE MOUNTPOINT [DELAY_MS]
//
// It stays in the foreground until it is unmounted, and passes the regular files and folders
// below SOURCE through as they are now: sizes, listings, bytes (a file that grows grows on the
// share at once). Data reads bypass the kernel's page cache (direct I/O), so that every read(2)
// of a reader reaches the file system, in the size and at the offset the reader asked for (a
// read larger than the kernel's largest request, about 1 MiB, comes in parts), and the rules
// below apply to each of them.
// Looking files up, their attributes and listings are never held, delayed or failed.
//
// Control: commands on standard input, one a line, each answered on standard output by a line
// "ok" or "error: WHY". A thread of its own answers them, also while reads are held.
//   delay MS       every read waits MS milliseconds before it is answered (counted from when it
//                  came, or was released), also those waiting now; 0: none
//   stall          reads from now on are held, unanswered, until release
//   release        the held reads go on and are answered as any other; new reads are not held
//   fail-from OFF  a read that would return bytes at or past byte OFF of its file fails with EIO
//   fail-now       every read fails with EIO
//   recover        reads fail no more (ends both fail-from and fail-now)
//   status         answered "ok HELD PENDING": the reads held now, and the reads not answered
//                  yet (held, delayed or being read; the held ones included)
// A read that was held or delayed is checked for failure when it goes on, so a read released
// after fail-now fails. The end of standard input means that the owner is gone: nothing is held,
// delayed or failed any more, and the file system unmounts itself and exits.

#define FUSE_USE_VERSION 312

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <mutex>
#include <pthread.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

/// What the control thread sets and the reads obey.
struct Rules {
    std::mutex mutex;
    std::condition_variable changed;
    int delayMs = 0;
    bool stalled = false;
    std::uint64_t releases = 0; ///< counts release commands: a held read waits for the next
    std::int64_t failFrom = -1; ///< -1: none
    bool failNow = false;
    bool ownerGone = false;
    int held = 0;
    int pending = 0;
};

Rules g_rules;
std::string g_source;

std::string RealPath(const char* path) {
    return g_source + path;
}

void* Init(fuse_conn_info*, fuse_config* config) {
    config->direct_io = 1;
    config->kernel_cache = 0;
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    return nullptr;
}

int GetAttr(const char* path, struct stat* st, fuse_file_info*) {
    return lstat(RealPath(path).c_str(), st) == 0 ? 0 : -errno;
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
            fuse_readdir_flags) {
    DIR* dir = opendir(RealPath(path).c_str());
    if (dir == nullptr) {
        return -errno;
    }
    while (const dirent* entry = readdir(dir)) {
        struct stat st = {};
        st.st_ino = entry->d_ino;
        st.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
        if (fill(buffer, entry->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) {
            break;
        }
    }
    closedir(dir);
    return 0;
}

int Open(const char* path, fuse_file_info* info) {
    if ((info->flags & O_ACCMODE) != O_RDONLY) {
        return -EROFS;
    }
    const int fd = open(RealPath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -errno;
    }
    info->fh = static_cast<std::uint64_t>(fd);
    info->direct_io = 1;
    return 0;
}

int Release(const char*, fuse_file_info* info) {
    close(static_cast<int>(info->fh));
    return 0;
}

/// Holds and delays a read as the rules say; then says whether it is to fail, and from where,
/// or that the reader gave up waiting.
struct ReadVerdict {
    bool failNow;
    std::int64_t failFrom;
    bool interrupted = false;
};

// How often a read that waits looks whether its reader was killed: the kernel then asks the file
// system to give the read up, as a network share's client does, and the reader's process can
// end.
constexpr auto kInterruptLook = std::chrono::milliseconds(20);

ReadVerdict AwaitTurn(std::unique_lock<std::mutex>& lock) {
    if (g_rules.stalled) {
        const std::uint64_t release = g_rules.releases;
        ++g_rules.held;
        bool interrupted = false;
        while (g_rules.releases == release && !(interrupted = fuse_interrupted() != 0)) {
            g_rules.changed.wait_for(lock, kInterruptLook);
        }
        --g_rules.held;
        if (interrupted) {
            return {false, -1, true};
        }
    }
    // The delay in force now counts, also for reads already waiting: a shorter one lets them go.
    const auto since = std::chrono::steady_clock::now();
    for (;;) {
        const auto due = since + std::chrono::milliseconds(g_rules.delayMs);
        if (g_rules.ownerGone || std::chrono::steady_clock::now() >= due) {
            break;
        }
        if (fuse_interrupted() != 0) {
            return {false, -1, true};
        }
        g_rules.changed.wait_until(
            lock, std::min(due, std::chrono::steady_clock::now() + kInterruptLook));
    }
    return {g_rules.failNow, g_rules.failFrom};
}

int Read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* info) {
    std::unique_lock lock(g_rules.mutex);
    ++g_rules.pending;
    const ReadVerdict verdict = AwaitTurn(lock);
    lock.unlock();

    const int fd = static_cast<int>(info->fh);
    int result = verdict.interrupted ? -EINTR : -EIO;
    struct stat st = {};
    if (!verdict.interrupted && !verdict.failNow && fstat(fd, &st) == 0) {
        const std::int64_t returned = std::clamp<std::int64_t>(
            static_cast<std::int64_t>(st.st_size) - offset, 0, static_cast<std::int64_t>(size));
        const bool failing =
            verdict.failFrom >= 0 && returned > 0 && offset + returned > verdict.failFrom;
        if (!failing) {
            const ssize_t got = pread(fd, buffer, size, offset);
            result = got >= 0 ? static_cast<int>(got) : -errno;
        }
    }

    lock.lock();
    --g_rules.pending;
    return result;
}

std::string Apply(const std::string& line) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    std::int64_t number = 0;
    const bool hasNumber = static_cast<bool>(words >> number) && number >= 0;
    std::lock_guard lock(g_rules.mutex);
    if (command == "delay" && hasNumber) {
        g_rules.delayMs = static_cast<int>(std::min<std::int64_t>(number, 3'600'000));
    } else if (command == "stall") {
        g_rules.stalled = true;
    } else if (command == "release") {
        g_rules.stalled = false;
        ++g_rules.releases;
    } else if (command == "fail-from" && hasNumber) {
        g_rules.failFrom = number;
    } else if (command == "fail-now") {
        g_rules.failNow = true;
    } else if (command == "recover") {
        g_rules.failNow = false;
        g_rules.failFrom = -1;
    } else if (command == "status") {
        return "ok " + std::to_string(g_rules.held) + " " + std::to_string(g_rules.pending);
    } else {
        return "error: unknown command or missing number: " + line;
    }
    g_rules.changed.notify_all();
    return "ok";
}

void Answer(const std::string& reply) {
    const std::string line = reply + "\n";
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t n = write(STDOUT_FILENO, line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        written += static_cast<std::size_t>(n);
    }
}

/// Reads commands until the end of standard input; then lets every read go and ends the file
/// system through the signal that libfuse's loop exits on.
void Control() {
    std::string input;
    char chunk[256];
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        input.append(chunk, static_cast<std::size_t>(n));
        for (std::size_t end; (end = input.find('\n')) != std::string::npos;) {
            Answer(Apply(input.substr(0, end)));
            input.erase(0, end + 1);
        }
    }
    {
        std::lock_guard lock(g_rules.mutex);
        g_rules.ownerGone = true;
        g_rules.stalled = false;
        ++g_rules.releases;
        g_rules.delayMs = 0;
        g_rules.failNow = false;
        g_rules.failFrom = -1;
        g_rules.changed.notify_all();
    }
    kill(getpid(), SIGTERM);
}

/// The control thread takes none of the signals that end the file system: libfuse's main
/// thread has to see them to leave its loop.
void StartControl() {
    sigset_t blocked;
    sigset_t previous;
    sigemptyset(&blocked);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        sigaddset(&blocked, signal);
    }
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    std::thread(Control).detach();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: %s SOURCE MOUNTPOINT [DELAY_MS]\n", argv[0]);
        return 2;
    }
    char* source = realpath(argv[1], nullptr);
    char* mountPoint = realpath(argv[2], nullptr);
    if (source == nullptr || mountPoint == nullptr) {
        std::perror(source == nullptr ? argv[1] : argv[2]);
        return 1;
    }
    g_source = source;
    std::free(source);
    if (g_source == "/") {
        g_source.clear();
    }
    if (argc == 4) {
        g_rules.delayMs = std::max(0, std::atoi(argv[3]));
    }
    std::signal(SIGPIPE, SIG_IGN);

    fuse_operations operations = {};
    operations.init = Init;
    operations.getattr = GetAttr;
    operations.readdir = ReadDir;
    operations.open = Open;
    operations.read = Read;
    operations.release = Release;

    fuse_args args = FUSE_ARGS_INIT(0, nullptr);
    const char* const options =
        "ro,default_permissions,fsname=vantiro_test_share,subtype=vantiro_test_share";
    for (const char* argument : {static_cast<const char*>(argv[0]), "-o", options}) {
        fuse_opt_add_arg(&args, argument);
    }
    fuse* share = fuse_new(&args, &operations, sizeof operations, nullptr);
    if (share == nullptr) {
        return 1;
    }
    if (fuse_mount(share, mountPoint) != 0) {
        fuse_destroy(share);
        return 1;
    }
    fuse_session* session = fuse_get_session(share);
    fuse_set_signal_handlers(session);
    // Only now: the end of the input ends the loop through a signal handler, not the process.
    StartControl();

    // Threads enough that many held reads leave some to answer lookups and other reads.
    fuse_loop_config* loop = fuse_loop_cfg_create();
    fuse_loop_cfg_set_max_threads(loop, 64);
    fuse_loop_mt(share, loop);
    fuse_loop_cfg_destroy(loop);

    fuse_remove_signal_handlers(session);
    // Lazily: files still open on the share do not keep it mounted.
    fuse_unmount(share);
    fuse_destroy(share);
    fuse_opt_free_args(&args);
    std::free(mountPoint);
    return 0;
}
