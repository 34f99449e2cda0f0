#include "stream_registry.h"

namespace {

// The stream protocol under which a pre-opened recording is handed to the demuxer.
constexpr char kProtocol[] = "vantiro";

std::string Uri(std::uint64_t id) {
    return std::string(kProtocol) + "://" + std::to_string(id);
}

// The cookie holds the demuxer's share of the reader.
using Share = std::shared_ptr<StreamReader>;

StreamReader* Reader(void* cookie) {
    return static_cast<Share*>(cookie)->get();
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
    Reader(cookie)->Cancel();
}

void CloseFn(void* cookie) {
    Reader(cookie)->Close();
    delete static_cast<Share*>(cookie);
}

} // namespace

int StreamRegistry::Register(mpv_handle* handle) {
    return mpv_stream_cb_add_ro(handle, kProtocol, this, &StreamRegistry::Open);
}

std::string StreamRegistry::Offer(std::shared_ptr<TsSource> source,
                                  std::shared_ptr<StreamHealth> health) {
    std::lock_guard lock(m_mutex);
    m_offered = std::move(source);
    m_health = std::move(health);
    return Uri(++m_lastId);
}

std::shared_ptr<TsSource> StreamRegistry::Withdraw() {
    std::lock_guard lock(m_mutex);
    m_health.reset();
    return std::move(m_offered);
}

int StreamRegistry::Open(void* self, char* uri, mpv_stream_cb_info* info) {
    auto* registry = static_cast<StreamRegistry*>(self);
    std::shared_ptr<TsSource> source;
    std::shared_ptr<StreamHealth> health;
    {
        std::lock_guard lock(registry->m_mutex);
        // Each offer opens once: a second open, or one of an older name, reads nothing.
        if (uri == nullptr || Uri(registry->m_lastId) != uri) {
            return MPV_ERROR_LOADING_FAILED;
        }
        source = std::move(registry->m_offered);
        health = std::move(registry->m_health);
    }
    if (!source) {
        return MPV_ERROR_LOADING_FAILED;
    }
    if (!health) {
        health = std::make_shared<StreamHealth>();
    }
    auto reader = StreamReader::Start(std::move(source), std::move(health));
    if (!reader) {
        return MPV_ERROR_LOADING_FAILED;
    }
    info->cookie = new Share(std::move(reader));
    info->read_fn = ReadFn;
    info->seek_fn = SeekFn;
    info->size_fn = SizeFn;
    info->close_fn = CloseFn;
    // A read that waits (a stalled share, the end of a recording still being written) must not
    // hold up a stop.
    info->cancel_fn = CancelFn;
    return 0;
}
