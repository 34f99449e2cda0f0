#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "ts_analyzer.h"
#include "ts_byte_reader.h"
#include "ts_index.h"
#include "ts_packet_observer.h"

/// Builds a recording's index (TsIndexer) on a thread of its own, "vantiro-index": the whole file
/// read once from the start, in large sequential reads, beside playback and never in its way.
///
/// - The thread reads at the idle I/O priority (where the system allows it) and a lower CPU
///   priority, using no more than Pace::cpuShare of a core (and no faster than
///   Pace::bytesPerSecond where that is set): from a warm page cache its work is the CPU's, and
///   that is what it must leave to playback; from the disk it reads as fast as the disk gives.
/// - While any read of the player's is in flight (Foreground), it reads nothing.
/// - At the end of the file it publishes a complete index, then looks at the file's size now and
///   then (more often while it grows) and indexes what a recording still being written adds.
/// - On the way it publishes snapshots every Pace::publishEvery.
/// - Cancel() and the destructor stop it at once, but for a read under way, which ends first
///   (reads that take long, as on a slow share, are made smaller).
class TsIndexRun {
  public:
    struct Pace {
        /// Bytes a read; the buffer they are read into stays for as long as the run.
        std::size_t chunk = std::size_t{1} << 20;
        /// The share of a core the thread may take over its run; 0: no limit.
        double cpuShare = 0.8;
        /// 0: no limit but the disk's.
        double bytesPerSecond = 0;
        std::chrono::milliseconds publishEvery{1000};
        /// How often the size is looked at after the end: while the file has grown within the
        /// last minute, and after that.
        std::chrono::milliseconds growingLook{500};
        std::chrono::milliseconds quietLook{5000};
    };
    /// Told each snapshot published, on the index's thread: it must not wait on the player.
    using Listener = std::function<void(const std::shared_ptr<const TsIndex>&)>;

    /// Starts at once. `reader`, `observer` (which may be null) and whatever `listener` reaches
    /// must outlive the run; `analysis` is copied.
    TsIndexRun(TsByteReader& reader, const TsAnalysis& analysis, TsPacketObserver* observer,
               Listener listener, Pace pace);
    TsIndexRun(TsByteReader& reader, const TsAnalysis& analysis)
        : TsIndexRun(reader, analysis, nullptr, {}, Pace{}) {}
    ~TsIndexRun();
    TsIndexRun(const TsIndexRun&) = delete;
    TsIndexRun& operator=(const TsIndexRun&) = delete;

    /// Stops the thread; what was published stays.
    void Cancel();
    /// The latest snapshot published; null before the first. Any thread.
    std::shared_ptr<const TsIndex> Latest() const;
    /// Whether the thread has ended (cancelled, or reads failed for good).
    bool Ended() const { return m_ended; }

    /// Brackets a read of the player's: while one lives, the index reads nothing.
    class Foreground {
      public:
        explicit Foreground(TsIndexRun* run);
        ~Foreground();
        Foreground(const Foreground&) = delete;
        Foreground& operator=(const Foreground&) = delete;

      private:
        TsIndexRun* m_run;
    };

  private:
    void Run();
    // Waits until the work up to `offset`, begun at `start`, is due at the pace; false once
    // cancelled.
    bool KeepPace(std::chrono::steady_clock::time_point start, std::int64_t offset);
    // Sleeps up to `time`; false once cancelled.
    bool Pause(std::chrono::steady_clock::duration time);
    void Publish(std::shared_ptr<const TsIndex> index);

    TsByteReader& m_reader;
    const TsAnalysis m_analysis;
    TsPacketObserver* m_observer;
    const Listener m_listener;
    const Pace m_pace;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_cancelled = false;
    int m_foreground = 0;
    std::shared_ptr<const TsIndex> m_latest;
    std::atomic<bool> m_ended{false};
    std::thread m_thread;
};
