#include "ts_index_run.h"

#include <ctime>

#include <algorithm>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "ts_indexer.h"

namespace {

using Clock = std::chrono::steady_clock;

// A read that fails is tried again this often, this long apart, before the run gives up.
constexpr int kMaxFailures = 5;
constexpr auto kRetry = std::chrono::milliseconds(200);
// A file that grew within this long is looked at often.
constexpr auto kGrowingFor = std::chrono::seconds(60);
// Below the player's threads for the CPU.
constexpr int kNice = 10;
// A read slower than this (a share over a slow network) halves the next, down to kMinChunk, so
// that a cancel waits for a short read only; one quicker than kQuickRead doubles it again.
constexpr auto kSlowRead = std::chrono::milliseconds(250);
constexpr auto kQuickRead = std::chrono::milliseconds(50);
constexpr std::size_t kMinChunk = std::size_t{256} << 10;

// The idle I/O class: the disk serves this thread only when nothing else asks (CFQ/BFQ; other
// schedulers ignore it). Failure changes nothing but the priority.
void LowerPriority() {
    constexpr int kWhoProcess = 1; // IOPRIO_WHO_PROCESS: with 0, the calling thread
    constexpr int kClassIdle = 3;  // IOPRIO_CLASS_IDLE
    constexpr int kClassShift = 13;
    (void)::syscall(SYS_ioprio_set, kWhoProcess, 0, kClassIdle << kClassShift);
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), kNice);
}

} // namespace

TsIndexRun::TsIndexRun(TsByteReader& reader, const TsAnalysis& analysis, TsPacketObserver* observer,
                       Listener listener, Pace pace)
    : m_reader(reader), m_analysis(analysis), m_observer(observer), m_listener(std::move(listener)),
      m_pace(pace) {
    m_thread = std::thread([this] { Run(); });
}

TsIndexRun::~TsIndexRun() {
    Cancel();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void TsIndexRun::Cancel() {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_cancelled = true;
    }
    m_wake.notify_all();
}

std::shared_ptr<const TsIndex> TsIndexRun::Latest() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_latest;
}

TsIndexRun::Foreground::Foreground(TsIndexRun* run) : m_run(run) {
    if (m_run) {
        const std::lock_guard<std::mutex> lock(m_run->m_mutex);
        ++m_run->m_foreground;
    }
}

TsIndexRun::Foreground::~Foreground() {
    if (m_run) {
        {
            const std::lock_guard<std::mutex> lock(m_run->m_mutex);
            --m_run->m_foreground;
        }
        m_run->m_wake.notify_all();
    }
}

bool TsIndexRun::Pause(Clock::duration time) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait_for(lock, time, [this] { return m_cancelled; });
    return !m_cancelled;
}

void TsIndexRun::Publish(std::shared_ptr<const TsIndex> index) {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_latest = index;
    }
    if (m_listener) {
        m_listener(index);
    }
}

bool TsIndexRun::KeepPace(Clock::time_point start, std::int64_t offset) {
    // When the work done so far is due at the pace asked for: by the bytes, and by the thread's
    // own CPU time.
    Clock::time_point due = start;
    if (m_pace.bytesPerSecond > 0) {
        due = std::max(
            due, start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                             static_cast<double>(offset) / m_pace.bytesPerSecond)));
    }
    timespec cpu{};
    if (m_pace.cpuShare > 0 && ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu) == 0) {
        const double used =
            static_cast<double>(cpu.tv_sec) + static_cast<double>(cpu.tv_nsec) / 1e9;
        due = std::max(due, start + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(used / m_pace.cpuShare)));
    }
    const Clock::time_point now = Clock::now();
    return due <= now || Pause(due - now);
}

void TsIndexRun::Run() {
    ::pthread_setname_np(::pthread_self(), "vantiro-index");
    LowerPriority();
    TsIndexer indexer(m_analysis, m_observer);
    std::int64_t offset = 0;
    int failures = 0;
    bool completeAtEnd = false; // the index of the bytes up to `offset` went out complete
    const Clock::time_point start = Clock::now();
    Clock::time_point published = start;
    Clock::time_point grew = start;
    std::int64_t known = std::max<std::int64_t>(0, m_reader.Size());
    std::size_t chunk = m_pace.chunk;
    while (true) {
        {
            // The player's reads go first.
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_cancelled || m_foreground == 0; });
            if (m_cancelled) {
                break;
            }
        }
        const std::int64_t size = std::max<std::int64_t>(0, m_reader.Size());
        if (size > known) {
            known = size;
            grew = Clock::now();
        }
        if (offset >= size) {
            if (!completeAtEnd) {
                Publish(indexer.Snapshot(true));
                completeAtEnd = true;
                published = Clock::now();
                // The read buffer is not needed while the file stays as it is, which for a
                // finished recording is the rest of playback.
                indexer.Trim();
            }
            const bool growing = Clock::now() - grew < kGrowingFor && grew != start;
            if (!Pause(growing ? m_pace.growingLook : m_pace.quietLook)) {
                break;
            }
            continue;
        }
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::int64_t>(size - offset, static_cast<std::int64_t>(chunk)));
        std::uint8_t* into = indexer.Reserve(n);
        const Clock::time_point asked = Clock::now();
        const std::int64_t got = m_reader.ReadAt(offset, into, n);
        const Clock::duration took = Clock::now() - asked;
        if (took > kSlowRead) {
            chunk = std::max(std::min(kMinChunk, m_pace.chunk), chunk / 2);
        } else if (took < kQuickRead) {
            chunk = std::min(m_pace.chunk, chunk * 2);
        }
        indexer.Commit(got > 0 ? static_cast<std::size_t>(std::min<std::int64_t>(got, n)) : 0);
        if (got <= 0) {
            // Nothing where the size says there is more: a failing disk, or a file cut shorter.
            if (++failures >= kMaxFailures) {
                Publish(indexer.Snapshot(false));
                break;
            }
            if (!Pause(kRetry)) {
                break;
            }
            continue;
        }
        failures = 0;
        offset += std::min<std::int64_t>(got, n);
        completeAtEnd = false;
        if (!KeepPace(start, offset)) {
            break;
        }
        if (Clock::now() - published >= m_pace.publishEvery && offset < size) {
            Publish(indexer.Snapshot(false));
            published = Clock::now();
        }
    }
    m_ended = true;
}
