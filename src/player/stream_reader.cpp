#include "stream_reader.h"

#include <cstring>
#include <system_error>
#include <thread>

#include "ts_source.h"

namespace {

// How often the thread looks whether the file was cut or replaced: a look is two stat calls.
constexpr auto kChangeLook = std::chrono::seconds(1);

} // namespace

std::shared_ptr<StreamReader> StreamReader::Start(std::shared_ptr<TsSource> source,
                                                  std::shared_ptr<StreamHealth> health) {
    std::shared_ptr<StreamReader> reader(new StreamReader(std::move(source), std::move(health)));
    try {
        // The thread holds a share of its own: it may outlive the stream, stuck in a read.
        std::thread([reader] { reader->Run(); }).detach();
    } catch (const std::system_error&) {
        return nullptr;
    }
    return reader;
}

StreamReader::StreamReader(std::shared_ptr<TsSource> source, std::shared_ptr<StreamHealth> health)
    : m_source(std::move(source)), m_health(std::move(health)), m_supplied(m_source != nullptr) {}

StreamReader::~StreamReader() = default;

bool StreamReader::WaitForSource(std::unique_lock<std::mutex>& lock) const {
    m_wake.wait(lock, [this] { return m_supplied || m_cancelled; });
    return !m_cancelled && m_source != nullptr;
}

std::int64_t StreamReader::Read(char* buf, std::uint64_t n) {
    std::unique_lock lock(m_mutex);
    WaitForSource(lock);
    if (m_cancelled) {
        return -1;
    }
    if (!m_readable) {
        return 0;
    }
    m_health->waitingSince = StreamHealth::Clock::now().time_since_epoch().count();
    // A local disk's reads are made here, on the demuxer's thread (see the class).
    if (m_source->OnLocalDisk()) {
        // The source stays this read's while the lock is let go, for a cancel to come in.
        const std::shared_ptr<TsSource> source = m_source;
        lock.unlock();
        TsFileChange change = TsFileChange::None;
        const std::int64_t got = ReadSource(*source, buf, n, &change);
        lock.lock();
        m_health->waitingSince = 0;
        const std::int64_t result = TakeResult(got, change);
        return m_cancelled ? -1 : result;
    }
    m_asked = true;
    m_want = n;
    m_answered = false;
    m_wake.notify_all();
    m_wake.wait(lock, [this] { return m_answered || m_cancelled; });
    m_health->waitingSince = 0;
    if (!m_answered) {
        return -1;
    }
    m_answered = false;
    if (m_result > 0) {
        std::memcpy(buf, m_data.data(), static_cast<std::size_t>(m_result));
    }
    return m_result;
}

std::int64_t StreamReader::Seek(std::int64_t offset) {
    std::unique_lock lock(m_mutex);
    // mpv's open of the stream asks whether it can seek, to its start: where the recording is
    // still being opened, the answer does not wait for it, and the reads start there anyway.
    if (offset == 0 && !m_supplied && !m_cancelled) {
        return 0;
    }
    // No read is under way between two calls of the demuxer, unless one was given up: then the
    // stream is cancelled and nothing of it counts any more.
    if (!WaitForSource(lock)) {
        return -1;
    }
    return m_source->Seek(offset);
}

std::int64_t StreamReader::Size() const {
    std::unique_lock lock(m_mutex);
    if (!WaitForSource(lock)) {
        return -1;
    }
    return m_source->Size();
}

bool StreamReader::Supply(std::shared_ptr<TsSource> source) {
    std::lock_guard lock(m_mutex);
    if (m_supplied || m_closing) {
        return false;
    }
    m_supplied = true;
    m_source = std::move(source);
    m_readable = m_source != nullptr;
    m_wake.notify_all();
    return true;
}

void StreamReader::Cancel() {
    std::lock_guard lock(m_mutex);
    m_cancelled = true;
    // A read waiting at the end of a recording still being written returns at once.
    if (m_source) {
        m_source->Cancel();
    }
    m_wake.notify_all();
}

void StreamReader::Close() {
    std::lock_guard lock(m_mutex);
    m_closing = true;
    m_cancelled = true;
    m_wake.notify_all();
}

std::int64_t StreamReader::ReadSource(TsSource& source, char* buf, std::uint64_t n,
                                      TsFileChange* change) {
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastLook >= kChangeLook) {
        m_lastLook = now;
        *change = source.Changed();
    }
    // A file cut shorter ends where it now ends by itself, and what is left of it still plays;
    // another file put in its place is not this recording any more.
    if (*change == TsFileChange::Replaced) {
        return 0;
    }
    return source.Read(buf, n);
}

std::int64_t StreamReader::TakeResult(std::int64_t got, TsFileChange change) {
    if (change != TsFileChange::None) {
        m_health->changed = true;
    }
    if (change == TsFileChange::Replaced) {
        m_readable = false;
    } else if (got < 0) {
        // Told as the end of the recording: mpv shows what it has and stops there.
        m_health->failed = true;
        m_readable = false;
        got = 0;
    }
    return got;
}

void StreamReader::Run() {
    std::vector<char> data;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_asked || m_closing; });
        if (m_closing) {
            break;
        }
        m_asked = false;
        const std::uint64_t want = m_want;
        lock.unlock();
        data.resize(static_cast<std::size_t>(want));
        TsFileChange change = TsFileChange::None;
        const std::int64_t read = ReadSource(*m_source, data.data(), want, &change);
        lock.lock();
        const std::int64_t got = TakeResult(read, change);
        if (m_cancelled) {
            continue;
        }
        m_result = got;
        std::swap(m_data, data);
        m_answered = true;
        m_wake.notify_all();
    }
    // The source is let go here, on this thread: closing a file on a stalled share can wait too.
    std::shared_ptr<TsSource> source = std::move(m_source);
    lock.unlock();
    source.reset();
}
