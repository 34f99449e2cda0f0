#include "stream_registry.h"

#include <deque>

namespace {

// The stream protocol under which a pre-opened recording is handed to the demuxer.
constexpr char kProtocol[] = "vantiro";

std::string Uri(std::uint64_t id) {
    return std::string(kProtocol) + "://" + std::to_string(id);
}

// The cookie holds the demuxer's share of the reader. libmpv may still call cancel_fn after
// close_fn (its stream's cancel goes only after the close, and a stop or a new load triggers it
// from another thread), so a cookie outlives its close: it is kept, empty, among the last ones
// closed, long after libmpv has freed the stream that named it.
struct Cookie {
    std::mutex mutex;
    std::shared_ptr<StreamReader> reader;
};

// How many closed cookies are kept. A stream is freed right after its close, and each open
// takes milliseconds at least: a cookie this many opens old is named by no stream.
constexpr std::size_t kClosedKept = 64;

class ClosedCookies {
  public:
    void Keep(Cookie* cookie) {
        std::lock_guard lock(m_mutex);
        m_closed.emplace_back(cookie);
        if (m_closed.size() > kClosedKept) {
            m_closed.pop_front();
        }
    }

  private:
    std::mutex m_mutex;
    std::deque<std::unique_ptr<Cookie>> m_closed;
};

ClosedCookies& Closed() {
    // Never destroyed: libmpv may close a stream while the process ends.
    static auto* closed = new ClosedCookies;
    return *closed;
}

StreamReader* Reader(void* cookie) {
    // Only the demuxer's calls, which all come before its close.
    return static_cast<Cookie*>(cookie)->reader.get();
}

std::int64_t ReadFn(void* cookie, char* buf, std::uint64_t nbytes) {
    return Reader(cookie)->Read(buf, nbytes);
}

std::int64_t SeekFn(void* cookie, std::int64_t offset) {
    const std::int64_t at = Reader(cookie)->Seek(offset);
    return at < 0 ? std::int64_t{MPV_ERROR_GENERIC} : at;
}

std::int64_t SizeFn(void* cookie) {
    const std::int64_t size = Reader(cookie)->Size();
    return size < 0 ? std::int64_t{MPV_ERROR_UNSUPPORTED} : size;
}

void CancelFn(void* cookie) {
    auto* c = static_cast<Cookie*>(cookie);
    std::lock_guard lock(c->mutex);
    if (c->reader) {
        c->reader->Cancel();
    }
}

void CloseFn(void* cookie) {
    auto* c = static_cast<Cookie*>(cookie);
    std::shared_ptr<StreamReader> reader;
    {
        std::lock_guard lock(c->mutex);
        reader = std::move(c->reader);
    }
    reader->Close();
    Closed().Keep(c);
}

} // namespace

int StreamRegistry::Register(mpv_handle* handle) {
    return mpv_stream_cb_add_ro(handle, kProtocol, this, &StreamRegistry::Open);
}

std::string StreamRegistry::Offer(std::shared_ptr<TsSource> source,
                                  std::shared_ptr<StreamHealth> health) {
    // Not opened yet, the reservation takes the source as its open's.
    const std::string uri = Reserve(std::move(health));
    Supply(uri, std::move(source));
    return uri;
}

std::string StreamRegistry::Reserve(std::shared_ptr<StreamHealth> health) {
    std::lock_guard lock(m_mutex);
    EndWaiting();
    m_offered.reset();
    m_health = std::move(health);
    m_openable = true;
    m_waiting = true;
    m_reader.reset();
    return Uri(++m_lastId);
}

std::shared_ptr<TsSource> StreamRegistry::Supply(const std::string& uri,
                                                 std::shared_ptr<TsSource> source) {
    std::lock_guard lock(m_mutex);
    if (!m_waiting || Uri(m_lastId) != uri) {
        return source;
    }
    m_waiting = false;
    if (m_openable) {
        // Not opened yet: the open takes it as an offered one.
        m_offered = std::move(source);
        m_openable = m_offered != nullptr;
        return nullptr;
    }
    const std::shared_ptr<StreamReader> reader = m_reader.lock();
    if (reader && reader->Supply(source)) {
        return nullptr;
    }
    return source;
}

std::shared_ptr<TsSource> StreamRegistry::Withdraw() {
    std::lock_guard lock(m_mutex);
    EndWaiting();
    m_health.reset();
    m_openable = false;
    return std::move(m_offered);
}

void StreamRegistry::EndWaiting() {
    if (!m_waiting) {
        return;
    }
    m_waiting = false;
    if (const std::shared_ptr<StreamReader> reader = m_reader.lock()) {
        reader->Supply(nullptr);
    }
}

int StreamRegistry::Open(void* self, char* uri, mpv_stream_cb_info* info) {
    auto* registry = static_cast<StreamRegistry*>(self);
    std::lock_guard lock(registry->m_mutex);
    // Each offer opens once: a second open, or one of an older name, reads nothing.
    if (uri == nullptr || !registry->m_openable || Uri(registry->m_lastId) != uri) {
        return MPV_ERROR_LOADING_FAILED;
    }
    registry->m_openable = false;
    std::shared_ptr<TsSource> source = std::move(registry->m_offered);
    std::shared_ptr<StreamHealth> health = std::move(registry->m_health);
    if (!health) {
        health = std::make_shared<StreamHealth>();
    }
    // Started under the lock, so that a Supply() meanwhile finds the reader.
    auto reader = StreamReader::Start(std::move(source), std::move(health));
    if (!reader) {
        return MPV_ERROR_LOADING_FAILED;
    }
    registry->m_reader = reader;
    auto* cookie = new Cookie;
    cookie->reader = std::move(reader);
    info->cookie = cookie;
    info->read_fn = ReadFn;
    info->seek_fn = SeekFn;
    info->size_fn = SizeFn;
    info->close_fn = CloseFn;
    // A read that waits (a stalled share, the end of a recording still being written, a
    // recording still being opened) must not hold up a stop.
    info->cancel_fn = CancelFn;
    return 0;
}
