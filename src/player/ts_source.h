#pragma once

#include <cstdint>
#include <memory>
#include <string>

/// A recording opened for the demuxer: the bytes libmpv reads through its stream callbacks.
///
/// Only regular local files are opened. Reads and seeks have the meaning of mpv's stream_cb
/// read_fn and seek_fn; BytesRead() counts every byte taken from the file, analysis included.
class TsSource {
  public:
    /// Opens `path`; returns null (with a reason in `error`) for anything but a readable regular
    /// file. A FIFO or device is refused without reading or blocking.
    static std::unique_ptr<TsSource> Open(const std::string& path, std::string* error = nullptr);

    virtual ~TsSource() = default;

    /// Size of the presented stream in bytes.
    virtual std::int64_t Size() const = 0;
    /// Copies up to `n` bytes at the current offset into `buf`: bytes copied, 0 at the end, -1 on error.
    virtual std::int64_t Read(char* buf, std::uint64_t n) = 0;
    /// Moves the current offset; returns it, or a negative value when it cannot.
    virtual std::int64_t Seek(std::int64_t offset) = 0;
    /// Length in seconds of the played service's timeline as far as known; 0 when unknown.
    virtual double Duration() const = 0;
    /// Bytes read from the file so far.
    virtual std::uint64_t BytesRead() const = 0;
};
