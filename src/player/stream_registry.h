#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <mpv/client.h>
#include <mpv/stream_cb.h>

#include "stream_reader.h"
#include "ts_source.h"

/// Hands recordings to the demuxer through mpv's stream callbacks, so that mpv never sees a
/// path: the load names "vantiro://<n>", which maps to the one recording offered last. A load
/// may be sent while its recording is still being opened (Reserve, then Supply): the demuxer's
/// reads wait for it, and mpv's own work before its first read goes on meanwhile.
/// The callbacks run on libmpv's demuxer thread; its reads go through a StreamReader.
class StreamRegistry {
  public:
    /// Registers the protocol with the core; returns mpv's result.
    int Register(mpv_handle* handle);

    /// Keeps `source` for the next load and returns the URI that reads it. What was offered
    /// before and not yet opened is dropped; a stream of it that still waits reads as empty. The
    /// demuxer shares the source with the caller, who may go on asking it what any thread may
    /// ask (see TsSource). `health` is told how its reads go.
    std::string Offer(std::shared_ptr<TsSource> source, std::shared_ptr<StreamHealth> health);
    /// As Offer, for a recording still being opened: the demuxer's calls wait until Supply().
    std::string Reserve(std::shared_ptr<StreamHealth> health);
    /// Hands `source` to the load of `uri`, the one reserved last (null: nothing comes, and the
    /// stream reads as empty). Gives `source` back where it is not taken: the URI is no longer
    /// the one offered, it was withdrawn, or its stream was already closed.
    std::shared_ptr<TsSource> Supply(const std::string& uri, std::shared_ptr<TsSource> source);

    /// Takes back an offered source that the demuxer did not open; null where none is left. A
    /// stream that still waits for its recording reads as empty.
    std::shared_ptr<TsSource> Withdraw();

  private:
    static int Open(void* self, char* uri, mpv_stream_cb_info* info);
    // Ends the waiting of a stream whose recording never came.
    void EndWaiting();

    std::mutex m_mutex;
    std::uint64_t m_lastId = 0;
    // Whether the URI offered last may still be opened, and whether its recording is to come.
    bool m_openable = false;
    bool m_waiting = false;
    std::shared_ptr<TsSource> m_offered;
    std::shared_ptr<StreamHealth> m_health;
    // The stream of the URI offered last, once opened.
    std::weak_ptr<StreamReader> m_reader;
};
