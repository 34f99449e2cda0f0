#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <sys/types.h>

/// A folder served read-only at a fresh mount point of its own by vantiro_test_share
/// (test_share_fs.cpp), a FUSE file system that acts the way a slow, stalling or failing network
/// share does: every read of a file on it can be delayed, held until released, or failed with
/// EIO, and the share can recover. Lookups, attributes and listings always answer.
///
/// Each read(2) reaches the file system as the reader asked for it (no page cache), up to the
/// kernel's largest request, about 1 MiB: a larger read is several reads to the share, and ends
/// short when a later part fails. The commands take effect for the reads that come after they
/// return; a read that is held or delayed is checked for failure when it goes on.
///
/// The file system ends with its owner: when this object is destroyed, or the process dies.
/// Commands throw std::runtime_error when the file system does not answer them.
class TestShare {
  public:
    /// Whether shares can be mounted here: /dev/fuse is there and a share of an empty folder
    /// mounts and unmounts (tried once a process). When not, `why` (if given) says why, in words
    /// for GTEST_SKIP().
    static bool Available(std::string* why);
    /// Whether anything is mounted at `mountPoint`, by /proc/self/mountinfo (which never waits
    /// for a file system to answer).
    static bool IsMounted(const std::string& mountPoint);

    /// Mounts `source` and returns once the mount is there; every read waits `delayMs` first.
    /// Throws std::runtime_error when the share does not mount.
    explicit TestShare(const std::string& source, int delayMs = 0);
    /// Lets every held read go on and be answered, unmounts (lazily, so files still open on the
    /// share do not keep it mounted) and ends the file system, killing it if it does not end.
    ~TestShare();
    TestShare(const TestShare&) = delete;
    TestShare& operator=(const TestShare&) = delete;

    /// The mount point: the share's root, standing for the source folder.
    const std::string& Path() const { return m_mountPoint; }
    /// `name` (a path relative to the source folder) on the share.
    std::string PathOf(const std::string& name) const { return m_mountPoint + "/" + name; }

    /// Every read waits `ms` milliseconds, counted from when it came to the share, before it is
    /// answered, also the reads waiting now; 0: at once.
    void SetDelayMs(int ms);
    /// Reads from now on are held, unanswered, until Release().
    void Stall();
    /// The held reads go on and are answered as any other; new reads are not held.
    void Release();
    /// A read that would return bytes at or past byte `offset` of its file fails with EIO.
    void FailFrom(std::int64_t offset);
    /// Every read fails with EIO.
    void FailNow();
    /// Reads fail no more: ends FailFrom() and FailNow().
    void Recover();
    /// The reads held now by Stall().
    int HeldReads();
    /// The reads that came to the share and are not answered yet: held, delayed or being read.
    int PendingReads();
    /// Waits until at least `count` reads are held; false when the time runs out first.
    bool WaitForHeldReads(int count, std::chrono::milliseconds timeout);
    /// Waits until at least `count` reads are pending; false when the time runs out first.
    bool WaitForPendingReads(int count, std::chrono::milliseconds timeout);

  private:
    struct Status {
        int held = 0;
        int pending = 0; ///< held ones included
    };

    std::string Command(const std::string& line);
    Status QueryStatus();
    bool WaitFor(int Status::*reads, int count, std::chrono::milliseconds timeout);
    void WaitUntilMounted();
    void Stop();

    std::string m_folder; ///< the temporary folder that holds the mount point
    std::string m_mountPoint;
    pid_t m_pid = -1;
    int m_control = -1; ///< the file system's standard input and output
    std::mutex m_controlMutex;
    std::string m_pending; ///< what the file system answered past the last line read
};
