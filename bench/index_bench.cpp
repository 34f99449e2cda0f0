// What indexing a recording costs: the time from the start of the index's thread to its complete
// index, the CPU the process spent meanwhile (from /proc/self/stat; the index's thread is the only
// one at work), and the index's memory, per picture and for ten hours. Each recording is indexed
// twice: as TsSource::StartIndex() does it (its pace: 0.8 of a core at most) and with no pace at all.
// With --cold the page cache is dropped before each run (echo 3 > /proc/sys/vm/drop_caches);
// where that is not allowed it says so and measures nothing.
//
// usage: bench_index [--cold] [-n RUNS] RECORDING... (in this order)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ts_analyzer.h"
#include "ts_index_run.h"

namespace {

class FileReader final : public TsByteReader {
  public:
    explicit FileReader(const char* path) : m_fd(::open(path, O_RDONLY | O_CLOEXEC)) {}
    ~FileReader() override {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;
    bool Ok() const { return m_fd >= 0; }
    std::int64_t Size() const override {
        struct stat st {};
        return ::fstat(m_fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
    }
    std::int64_t ReadAt(std::int64_t offset, std::uint8_t* buf, std::size_t n) override {
        const ssize_t got = ::pread(m_fd, buf, n, static_cast<off_t>(offset));
        return got < 0 ? -1 : static_cast<std::int64_t>(got);
    }

  private:
    int m_fd;
};

// User and system CPU of the process, in seconds.
double ProcessCpu() {
    std::ifstream stat("/proc/self/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    // Fields after the command: state is field 3; utime and stime are fields 14 and 15.
    std::vector<std::string> fields;
    std::size_t at = close + 2;
    while (at < line.size()) {
        const std::size_t space = line.find(' ', at);
        fields.push_back(line.substr(at, space - at));
        at = space == std::string::npos ? line.size() : space + 1;
    }
    if (fields.size() < 13) {
        return 0;
    }
    const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    return (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) / ticks;
}

bool DropCaches() {
    ::sync();
    std::ofstream drop("/proc/sys/vm/drop_caches");
    drop << "3\n";
    drop.flush();
    return static_cast<bool>(drop);
}

struct Run {
    double seconds = 0;
    double cpu = 0;
    std::shared_ptr<const TsIndex> index;
};

Run IndexOnce(const char* path, bool paced) {
    FileReader reader(path);
    const TsAnalysis analysis = TsAnalyzer(reader).Run();
    TsIndexRun::Pace pace;
    if (!paced) {
        pace.bytesPerSecond = 0;
        pace.cpuShare = 0;
    }
    const double cpu = ProcessCpu();
    const auto start = std::chrono::steady_clock::now();
    TsIndexRun run(reader, analysis, nullptr, {}, pace);
    Run out;
    const std::int64_t size = reader.Size();
    while (true) {
        out.index = run.Latest();
        if ((out.index && out.index->Complete() && out.index->IndexedBytes() >= size) ||
            run.Ended()) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    out.cpu = ProcessCpu() - cpu;
    return out;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const bool cold = !args.empty() && args[0] == "--cold";
    std::size_t first = cold ? 1 : 0;
    int runs = 3;
    if (first + 1 < args.size() && args[first] == "-n") {
        runs = std::max(1, std::stoi(args[first + 1]));
        first += 2;
    }
    if (cold && !DropCaches()) {
        std::printf("cold: not available (the page cache cannot be dropped here)\n");
        return 0;
    }
    std::printf("%-22s %-8s %9s %9s %7s %9s %9s %8s %7s %9s %9s %10s %10s\n", "recording", "pace",
                "MB", "length s", "pieces", "pictures", "s index", "MB/s", "CPU s", "index KB",
                "B/picture", "10h@25 MB", "10h@50 MB");
    for (std::size_t i = first; i < args.size(); ++i) {
        const char* path = args[i].c_str();
        if (!FileReader(path).Ok()) {
            std::fprintf(stderr, "%s: cannot open\n", path);
            return 1;
        }
        for (const bool pace : {true, false}) {
            std::vector<Run> done;
            for (int k = 0; k < runs; ++k) {
                if (cold && !DropCaches()) {
                    std::printf("cold: not available\n");
                    return 0;
                }
                done.push_back(IndexOnce(path, pace));
            }
            std::sort(done.begin(), done.end(),
                      [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
            const Run& median = done[done.size() / 2];
            const TsIndex& index = *median.index;
            const double pictures = static_cast<double>(index.Pictures().Size());
            const double perPicture =
                pictures > 0 ? static_cast<double>(index.MemoryBytes()) / pictures : 0;
            const double mb = static_cast<double>(index.IndexedBytes()) / (1 << 20);
            const std::string name = args[i].substr(args[i].rfind('/') + 1);
            std::printf("%-22s %-8s %9.1f %9.3f %7zu %9.0f %9.3f %8.0f %7.2f %9.0f %9.2f %10.1f "
                        "%10.1f\n",
                        name.c_str(), pace ? "source" : "none", mb, index.Length(),
                        index.Pieces().size(), pictures, median.seconds, mb / median.seconds,
                        median.cpu, static_cast<double>(index.MemoryBytes()) / 1024, perPicture,
                        perPicture * 36000 * 25 / (1 << 20), perPicture * 36000 * 50 / (1 << 20));
        }
    }
    return 0;
}
