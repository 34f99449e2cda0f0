#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <mpv/client.h>
#include <mpv/stream_cb.h>

#include "stream_reader.h"
#include "ts_source.h"

/// Hands pre-opened recordings to the demuxer through mpv's stream callbacks, so that mpv never
/// sees a path: the load names "vantiro://<n>", which maps to the one source offered last.
/// The callbacks run on libmpv's demuxer thread; its reads go through a StreamReader.
class StreamRegistry {
  public:
    /// Registers the protocol with the core; returns mpv's result.
    int Register(mpv_handle* handle);

    /// Keeps `source` for the next load and returns the URI that reads it. A source offered
    /// before and not yet opened is dropped. The demuxer shares it with the caller, who may go
    /// on asking it what any thread may ask (see TsSource). `health` is told how its reads go.
    std::string Offer(std::shared_ptr<TsSource> source, std::shared_ptr<StreamHealth> health);

    /// Takes back an offered source that the demuxer did not open; null where none is left.
    std::shared_ptr<TsSource> Withdraw();

  private:
    static int Open(void* self, char* uri, mpv_stream_cb_info* info);

    std::mutex m_mutex;
    std::uint64_t m_lastId = 0;
    std::shared_ptr<TsSource> m_offered;
    std::shared_ptr<StreamHealth> m_health;
};
