/*
 * Opens a regular file and serves it as a TsSource, reading its bytes unchanged. TsSource::Open
 * checks the file and passes the descriptor to a FileSource, which owns it from then on and closes
 * it when destroyed.
 */
#include "ts_source.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class FileSource final : public TsSource {
  public:
    FileSource(int fd, std::int64_t size) : fd_(fd), size_(size) {}
    ~FileSource() override { ::close(fd_); }

    std::int64_t Size() const override { return size_; }
    std::int64_t Read(char* buf, std::uint64_t n) override {
        // pread takes the position from offset_ and leaves the descriptor's own untouched. A
        // failed read changes neither the offset nor the count.
        const ssize_t got = ::pread(fd_, buf, n, offset_);
        if (got < 0) {
            return -1;
        }
        offset_ += got;
        read_ += static_cast<std::uint64_t>(got);
        return got;
    }
    std::int64_t Seek(std::int64_t offset) override {
        if (offset < 0) {
            return -1;
        }
        // An offset past the end is accepted; the next read there returns 0.
        offset_ = offset;
        return offset_;
    }
    double Duration() const override { return 0.0; }
    std::uint64_t BytesRead() const override { return read_; }

  private:
    int fd_ = -1;
    std::int64_t size_ = 0;
    std::int64_t offset_ = 0;
    std::uint64_t read_ = 0;
};

void SetError(std::string* error, const std::string& text) {
    if (error) {
        *error = text;
    }
}

} // namespace

std::unique_ptr<TsSource> TsSource::Open(const std::string& path, std::string* error) {
    // O_NONBLOCK so that opening a FIFO cannot wait for a writer; the type is checked before
    // anything is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // errno is read before another call can overwrite it.
        SetError(error, std::strerror(errno));
        return nullptr;
    }
    struct stat st {};
    // Opening a directory read-only succeeds, so it is refused only here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        SetError(error, "not a regular file");
        return nullptr;
    }
    // The flag was needed only for the opening, so it is cleared while the others are kept.
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return std::make_unique<FileSource>(fd, static_cast<std::int64_t>(st.st_size));
}
