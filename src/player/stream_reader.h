#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "ts_byte_reader.h"

class TsSource;

/// How the reads of the recording playing go, as the player tells the viewer: any thread.
struct StreamHealth {
    using Clock = std::chrono::steady_clock;

    /// When the read that has not been answered yet was asked for; zero while none waits.
    std::atomic<Clock::rep> waitingSince{0};
    /// A read failed (the disk or share reported an error): nothing more is read.
    std::atomic<bool> failed{false};
    /// The file was cut shorter (what is left still reads) or another file took its name
    /// (nothing more is read).
    std::atomic<bool> changed{false};

    /// How long the read asked for last has waited so far; zero when it was answered.
    Clock::duration Waiting() const {
        const Clock::rep since = waitingSince.load();
        return since == 0 ? Clock::duration::zero()
                          : Clock::now() - Clock::time_point(Clock::duration(since));
    }
};

/// Reads a recording for libmpv's demuxer on a thread of its own, so that the demuxer never
/// waits in the kernel: a read that a stalled share does not answer is given up when mpv cancels
/// the stream (at a stop, a new load or the end), and mpv goes on at once. The thread that is
/// stuck stays behind until the kernel answers, holding its own share of the source, and then
/// ends; at exit it is abandoned, as a process's threads are.
///
/// A recording on a disk of this machine (TsSource::OnLocalDisk) is read on the demuxer's own
/// thread, as mpv reads its files: its reads do not stall, and each one handed to the thread and
/// back costs two wake-ups, which a seek that bisects the file pays some twenty times. A read
/// that waits at the end of a recording still being written is given up at a cancel all the same.
///
/// The recording may still be opening when the demuxer opens its stream: then every call of the
/// demuxer's waits until Supply() hands it over (or says that none comes), or until a cancel.
///
/// Read, Seek and Size are for the demuxer's thread; Supply and Cancel for any thread.
class StreamReader {
  public:
    /// Starts the reading thread; null where no thread can be started. A null `source` is
    /// still being opened: the demuxer's calls wait for Supply().
    static std::shared_ptr<StreamReader> Start(std::shared_ptr<TsSource> source,
                                               std::shared_ptr<StreamHealth> health);
    ~StreamReader();
    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;

    /// mpv's read_fn: bytes copied, 0 at the end (and once reading failed or the file was
    /// replaced), -1 once cancelled.
    std::int64_t Read(char* buf, std::uint64_t n);
    std::int64_t Seek(std::int64_t offset);
    std::int64_t Size() const;
    /// Hands over the recording that a reader started without one waits for; null: none comes,
    /// and the stream reads as empty. False (and `source` not taken) once the reader has one, or
    /// was closed.
    bool Supply(std::shared_ptr<TsSource> source);
    /// Gives up the read waiting, and every later one.
    void Cancel();
    /// The demuxer is done with the stream: the thread ends once its read, if any, returns.
    void Close();

  private:
    StreamReader(std::shared_ptr<TsSource> source, std::shared_ptr<StreamHealth> health);
    void Run();
    // One read of `source`, with a look every kChangeLook whether the file changed; no lock held.
    std::int64_t ReadSource(TsSource& source, char* buf, std::uint64_t n, TsFileChange* change);
    // What the read's answer and the file's change make of the stream; the read's answer for
    // the demuxer. Under the lock.
    std::int64_t TakeResult(std::int64_t got, TsFileChange change);
    // Waits until the recording is there or the stream is cancelled; true with the recording.
    bool WaitForSource(std::unique_lock<std::mutex>& lock) const;

    std::shared_ptr<TsSource> m_source;
    std::shared_ptr<StreamHealth> m_health;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_wake;
    // Whether the recording was handed over (m_source may still be null: none came).
    bool m_supplied = false;
    bool m_cancelled = false;
    bool m_closing = false;
    // The read asked for and not yet taken by the thread, and its answer.
    bool m_asked = false;
    std::uint64_t m_want = 0;
    bool m_answered = false;
    std::int64_t m_result = 0;
    std::vector<char> m_data;
    // Whether the recording may still be read: false once a read failed or the file changed.
    bool m_readable = true;
    std::chrono::steady_clock::time_point m_lastLook{};
};
