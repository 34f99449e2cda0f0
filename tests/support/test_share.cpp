/*
 * Mounts a folder through a FUSE child process and steers the child by text commands over a socket
 * pair. The constructor makes the temporary folder and mount point, spawns the program and polls
 * the mount table until the mount shows. From then on Command() sends one line at a time and waits
 * for its answer, and the other calls build on it. Stop() undoes whatever was set up and serves
 * both the destructor and a failed constructor. It knows what there is to undo from m_control,
 * m_pid and the two paths, which stay -1 or empty until set.
 */
#include "test_share.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// POSIX leaves this declaration to the program; Spawn() passes it on, so the child gets the
// environment of the test process.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Bounds the wait for each answer, and also the time Stop() gives the pending reads to drain.
constexpr milliseconds kAnswerTimeout{5000};
constexpr milliseconds kMountTimeout{10000};
// Used three times over: for the child to end once its input is closed, for fusermount3 to run,
// and for a killed process to be reaped.
constexpr milliseconds kExitTimeout{5000};
constexpr milliseconds kPollEvery{2};

const char* const kSkipped = "tests of recordings on a share are skipped";

std::runtime_error Failure(const std::string& what) {
    return std::runtime_error("test share: " + what);
}

/// Waits for `pid` to end, up to `timeout`, and reaps it; its wait status (-1 where it was no
/// child of ours), or none while it still runs.
std::optional<int> WaitForExit(pid_t pid, milliseconds timeout) {
    const auto until = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        // WNOHANG keeps the call from blocking, so that the deadline below is kept.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return status;
        }
        // Without this a process that is already reaped would cost the whole timeout. Read as a
        // wait status, -1 is not a normal exit, so Run() takes it for a failure.
        if (done < 0 && errno == ECHILD) {
            return -1;
        }
        // Checked after waitpid(), so a timeout of 0 still looks once; WaitUntilMounted() relies
        // on that.
        if (Clock::now() >= until) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(kPollEvery);
    }
}

/// Ends `pid` for sure, and reaps it.
void Kill(pid_t pid) {
    // SIGKILL can be neither caught nor blocked, but a process stuck in the kernel may still be
    // slow to go, hence a bounded wait.
    kill(pid, SIGKILL);
    WaitForExit(pid, kExitTimeout);
}

/// Starts `arguments` (the program found on PATH unless it names a folder) with no signal
/// blocked, whatever the calling thread blocks. Its standard input and output are `control`;
/// without one (-1), its output is discarded. Returns 0 or the error.
int Spawn(std::vector<std::string> arguments, int control, pid_t* pid) {
    // The pointers lead into this function's own copy of the strings, which must stay unchanged
    // until the spawn below has returned.
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With a control channel, standard error is left alone and stays that of the test. The copies
    // dup2 makes stay open in the program, while the close-on-exec originals do not.
    if (control >= 0) {
        posix_spawn_file_actions_adddup2(&actions, control, STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, control, STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A child inherits the signal mask of the thread that starts it. With SIGTERM blocked, the
    // file system would not act on the signal it sends itself to end.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    // The error comes as the return value, not through errno.
    const int error = posix_spawnp(pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

/// Runs a program found on PATH, its output discarded, for up to `timeout`; true when it ran and
/// exited 0.
bool Run(const std::vector<std::string>& arguments, milliseconds timeout) {
    pid_t pid = -1;
    if (Spawn(arguments, -1, &pid) != 0) {
        return false;
    }
    const std::optional<int> status = WaitForExit(pid, timeout);
    if (!status) {
        // Ended and reaped here, since the caller never learns the pid.
        Kill(pid);
        return false;
    }
    return WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

/// Detaches the mount at `mountPoint`, also while files on it are open.
void UnmountLazily(const std::string& mountPoint) {
    // In the usual case the file system has already unmounted itself and no helper needs to run.
    if (!TestShare::IsMounted(mountPoint)) {
        return;
    }
    // The helper lets an ordinary user unmount a FUSE mount; the direct system call needs
    // privileges, so it is only the fallback.
    if (!Run({"fusermount3", "-u", "-z", "-q", mountPoint}, kExitTimeout)) {
        umount2(mountPoint.c_str(), MNT_DETACH);
    }
}

} // namespace

bool TestShare::Available(std::string* why) {
    static std::once_flag tried;
    static std::string reason;
    // The first caller does the trial and others wait for it; afterwards `reason` no longer
    // changes and can be read without a lock. It stays empty when all went well.
    std::call_once(tried, [] {
        if (access("/dev/fuse", F_OK) != 0) {
            reason = std::string("no /dev/fuse: ") + kSkipped;
            return;
        }
        // The device may exist and still be closed to this user, so existence alone does not
        // settle it.
        const int fuse = open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (fuse < 0) {
            reason = std::string("/dev/fuse cannot be opened (") + std::strerror(errno) +
                     "): " + kSkipped;
            return;
        }
        close(fuse);
        // An array, as mkdtemp() writes the final name into it.
        char folder[] = "/tmp/vantiro-share-source.XXXXXX";
        if (mkdtemp(folder) == nullptr) {
            reason = std::string("no temporary folder (") + std::strerror(errno) + ")";
            return;
        }
        try {
            std::string mountPoint;
            {
                // The inner scope destroys the share before the check below, which needs the
                // unmount done; the path is copied because it has to outlive the share.
                TestShare share(folder);
                mountPoint = share.Path();
            }
            if (IsMounted(mountPoint)) {
                reason = "a share stayed mounted at " + mountPoint + ": " + kSkipped;
            }
        } catch (const std::exception& e) {
            // An exception that left call_once would not count as a try, and the next caller would
            // go through it all again.
            reason = std::string("no share mounts here (") + e.what() + "): " + kSkipped;
        }
        rmdir(folder);
    });
    if (why != nullptr) {
        *why = reason;
    }
    return reason.empty();
}

bool TestShare::IsMounted(const std::string& mountPoint) {
    // The kernel writes space, tab, newline and backslash in octal.
    std::string wanted;
    for (const char c : mountPoint) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
            char octal[5];
            // A space is 32, octal 040, so "/tmp/a b" is looked for as "/tmp/a\040b". The buffer
            // holds the backslash, three digits and the closing zero.
            std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned char>(c));
            wanted += octal;
        } else {
            wanted += c;
        }
    }
    std::ifstream mounts("/proc/self/mountinfo");
    for (std::string line; std::getline(mounts, line);) {
        // ID PARENT MAJOR:MINOR ROOT MOUNTPOINT ...
        std::istringstream fields(line);
        std::string field;
        // Leaves the fifth word in `field`: "36 25 0:31 / /tmp/x/mnt ro" gives "/tmp/x/mnt".
        for (int i = 0; i < 5 && fields >> field; ++i) {
        }
        // Compared as text, so a path through a link or with a trailing slash does not match.
        if (field == wanted) {
            return true;
        }
    }
    return false;
}

TestShare::TestShare(const std::string& source, int delayMs) {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vantiro-share.XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) {
        throw Failure("no temporary folder in " + folder + ": " + std::strerror(errno));
    }
    // As /proc/self/mountinfo will name it, also where TMPDIR goes through a link.
    char* resolved = realpath(folder.c_str(), nullptr);
    // Where resolving fails the plain name is kept, and free() accepts the null pointer.
    m_folder = resolved != nullptr ? resolved : folder;
    std::free(resolved);
    m_mountPoint = m_folder + "/mnt";
    int ends[2];
    if (mkdir(m_mountPoint.c_str(), 0755) != 0 ||
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        // Saved first, as the calls in Stop() may overwrite errno.
        const std::string error = std::strerror(errno);
        Stop();
        throw Failure("no mount point or control channel: " + error);
    }
    m_control = ends[0];

    // The file system's standard input and output are the other end; its errors go where ours
    // do.
    const int spawned =
        Spawn({VANTIRO_TEST_SHARE_PROGRAM, source, m_mountPoint, std::to_string(delayMs)}, ends[1],
              &m_pid);
    // The child has its own copies. Were this one left open, recv() would not see the channel end
    // when the child dies, and Command() would run into its timeout.
    close(ends[1]);
    if (spawned != 0) {
        // After a failed spawn the pid is unspecified, and Stop() must not wait for it or kill it.
        m_pid = -1;
        Stop();
        throw Failure(std::string("cannot start " VANTIRO_TEST_SHARE_PROGRAM ": ") +
                      std::strerror(spawned));
    }
    try {
        WaitUntilMounted();
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the cleanup has
        // to happen here.
        Stop();
        throw;
    }
}

TestShare::~TestShare() {
    Stop();
}

void TestShare::WaitUntilMounted() {
    const auto until = Clock::now() + kMountTimeout;
    while (!IsMounted(m_mountPoint)) {
        // A look without waiting: a program that fails at the start is reported at once, not after
        // the full mount timeout.
        if (const std::optional<int> status = WaitForExit(m_pid, milliseconds(0))) {
            // Already reaped, so the number may soon belong to another process; Stop() must not
            // touch it.
            m_pid = -1;
            throw Failure("the file system ended before it mounted, with " +
                          (WIFEXITED(*status) ? "exit code " + std::to_string(WEXITSTATUS(*status))
                                              : "signal " + std::to_string(WTERMSIG(*status))));
        }
        if (Clock::now() >= until) {
            throw Failure("nothing mounted at " + m_mountPoint + " in time");
        }
        std::this_thread::sleep_for(kPollEvery);
    }
}

void TestShare::Stop() {
    if (m_control >= 0 && m_pid > 0) {
        // Every read goes on and is answered before the share goes.
        try {
            // The order matters: a read is checked for failure when it goes on, so failures and
            // delay are lifted before the release. If the child does not answer, the exception is
            // dropped and the steps below end it anyway.
            Command("recover");
            Command("delay 0");
            Command("release");
            const auto until = Clock::now() + kAnswerTimeout;
            // Bounded, since a reader that keeps reading could hold the count above zero.
            while (QueryStatus().pending > 0 && Clock::now() < until) {
                std::this_thread::sleep_for(kPollEvery);
            }
        } catch (const std::exception&) {
        }
    }
    if (m_control >= 0) {
        // The end of its input: the file system unmounts itself, lazily, and exits.
        close(m_control);
        m_control = -1;
    }
    if (m_pid > 0 && !WaitForExit(m_pid, kExitTimeout)) {
        Kill(m_pid);
    }
    m_pid = -1;
    // What a file system that had to be killed left mounted; dead, it cannot hang the unmount.
    UnmountLazily(m_mountPoint);
    // The inner folder goes first, because rmdir() removes only empty folders; for the same reason
    // it cannot delete files of the source.
    if (!m_mountPoint.empty()) {
        rmdir(m_mountPoint.c_str());
    }
    if (!m_folder.empty()) {
        rmdir(m_folder.c_str());
    }
}

std::string TestShare::Command(const std::string& line) {
    // Held from sending to answer, so that threads sharing the object each get the reply to their
    // own line.
    std::lock_guard lock(m_controlMutex);
    const std::string sent = line + "\n";
    for (std::size_t done = 0; done < sent.size();) {
        // May take only part of the line, hence the loop. MSG_NOSIGNAL turns a dead child into an
        // error and an exception instead of a SIGPIPE that would end the test process.
        const ssize_t n = send(m_control, sent.data() + done, sent.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw Failure("cannot send '" + line + "': " + std::strerror(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    const auto until = Clock::now() + kAnswerTimeout;
    std::size_t end;
    while ((end = m_pending.find('\n')) == std::string::npos) {
        // Worked out anew on each pass, so an answer that arrives in pieces does not extend the
        // deadline.
        const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now());
        pollfd readable{m_control, POLLIN, 0};
        if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) == 0) {
            throw Failure("no answer to '" + line + "'");
        }
        char chunk[256];
        const ssize_t n = recv(m_control, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw Failure("the file system is gone, asked '" + line + "'");
        }
        m_pending.append(chunk, static_cast<std::size_t>(n));
    }
    std::string answer = m_pending.substr(0, end);
    // Bytes past the newline stay for the next call.
    m_pending.erase(0, end + 1);
    if (answer.rfind("ok", 0) != 0) {
        throw Failure("'" + line + "' answered '" + answer + "'");
    }
    return answer;
}

TestShare::Status TestShare::QueryStatus() {
    std::istringstream answer(Command("status"));
    std::string ok;
    Status status;
    // "ok 2 3" gives 2 held and 3 pending reads.
    if (!(answer >> ok >> status.held >> status.pending)) {
        throw Failure("status answered '" + answer.str() + "'");
    }
    return status;
}

// A negative number is answered with an error, so this throws, as FailFrom() does for a negative
// offset.
void TestShare::SetDelayMs(int ms) {
    Command("delay " + std::to_string(ms));
}
void TestShare::Stall() {
    Command("stall");
}
void TestShare::Release() {
    Command("release");
}
void TestShare::FailFrom(std::int64_t offset) {
    Command("fail-from " + std::to_string(offset));
}
void TestShare::FailNow() {
    Command("fail-now");
}
void TestShare::Recover() {
    Command("recover");
}
int TestShare::HeldReads() {
    return QueryStatus().held;
}
int TestShare::PendingReads() {
    return QueryStatus().pending;
}

bool TestShare::WaitForHeldReads(int count, milliseconds timeout) {
    return WaitFor(&Status::held, count, timeout);
}

bool TestShare::WaitForPendingReads(int count, milliseconds timeout) {
    return WaitFor(&Status::pending, count, timeout);
}

bool TestShare::WaitFor(int Status::*reads, int count, milliseconds timeout) {
    const auto until = Clock::now() + timeout;
    // Asks before looking at the clock, so a timeout of 0 still checks once. Each query is a
    // snapshot: a read that comes and is answered between two of them goes unnoticed.
    while (QueryStatus().*reads < count) {
        if (Clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(kPollEvery);
    }
    return true;
}
