// What opening a recording costs: bytes read and milliseconds for TsSource::Open, the median of
// several opens, next to the length found. With --cold the file's pages are dropped from the page
// cache before each open (posix_fadvise), as for a recording not read since boot.
//
// usage: timeline_open_bench [--cold] [-n OPENS] RECORDING...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "ts_source.h"

namespace {

void DropFromCache(const char* path) {
    const int fd = ::open(path, O_RDONLY);
    if (fd >= 0) {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

} // namespace

int main(int argc, char** argv) {
    int opens = 20;
    bool cold = false;
    int first = 1;
    for (; first < argc && argv[first][0] == '-'; ++first) {
        if (std::strcmp(argv[first], "--cold") == 0) {
            cold = true;
        } else if (std::strcmp(argv[first], "-n") == 0 && first + 1 < argc) {
            opens = std::max(1, std::atoi(argv[++first]));
        }
    }
    std::printf("%-28s %10s %10s %12s %9s\n", "recording", "MB", "Duration", "read at open",
                "ms open");
    for (int i = first; i < argc; ++i) {
        struct stat st {};
        ::stat(argv[i], &st);
        std::vector<double> ms;
        double duration = 0;
        std::uint64_t read = 0;
        for (int k = 0; k < opens; ++k) {
            if (cold) {
                DropFromCache(argv[i]);
            }
            const auto start = std::chrono::steady_clock::now();
            const std::unique_ptr<TsSource> source = TsSource::Open(argv[i]);
            const auto stop = std::chrono::steady_clock::now();
            if (!source) {
                std::fprintf(stderr, "%s: cannot open\n", argv[i]);
                return 1;
            }
            ms.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
            duration = source->Duration();
            read = source->BytesRead();
        }
        std::sort(ms.begin(), ms.end());
        const std::string name =
            std::strrchr(argv[i], '/') ? std::strrchr(argv[i], '/') + 1 : argv[i];
        std::printf("%-28s %10.1f %10.3f %9.2f MB %9.2f\n", name.c_str(),
                    static_cast<double>(st.st_size) / (1 << 20), duration,
                    static_cast<double>(read) / (1 << 20), ms[ms.size() / 2]);
    }
    return 0;
}
