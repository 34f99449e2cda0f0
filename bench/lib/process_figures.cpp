/*
 * Samples another process from outside, through its CPU clock and its files under /proc, and asks
 * the kernel how much of a file is cached. Each function stands alone and keeps no state; the CPU
 * and read counts are running totals, so a caller measures a stretch by subtracting two samples. A
 * process may exit at any moment, so what can't be read yields a fallback value instead of an
 * error.
 */
#include "process_figures.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

double CpuSeconds(pid_t pid) {
    clockid_t clock{};
    timespec ts{};
    if (clock_getcpuclockid(pid, &clock) == 0 && clock_gettime(clock, &ts) == 0) {
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
    }
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name may hold spaces: fields are counted after its closing parenthesis.
    const auto close = text.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    // Skipping ") " puts the first field read at the state, which is field 3, hence the loop's
    // start. Fields 14 and 15 are utime and stime: 200 and 50 ticks at 100 ticks a second give 2.5
    // s.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long ticks = 0;
    for (int i = 3; fields >> field && i <= 15; ++i) {
        if (i == 14 || i == 15) {
            ticks += std::stoull(field);
        }
    }
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long PeakRssKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            // atol skips the blanks after the colon and stops at the unit.
            return std::atol(line.c_str() + 6);
        }
    }
    return -1;
}

Reads ReadsOf(pid_t pid) {
    Reads reads;
    std::ifstream in("/proc/" + std::to_string(pid) + "/io");
    std::string name;
    long long value = 0;
    // The file is lines of a name and a number; a count that never appears keeps its -1.
    while (in >> name >> value) {
        if (name == "rchar:") {
            reads.rchar = value;
        } else if (name == "syscr:") {
            reads.syscr = value;
        } else if (name == "read_bytes:") {
            reads.readBytes = value;
        }
    }
    return reads;
}

long long ResidentBytes(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    const std::size_t size = fstat(fd, &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
    // mmap refuses a length of 0, so an empty file is kept from it and reported below as 0 bytes,
    // not as a failure.
    void* map = size ? mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
    // The mapping stays valid without the descriptor, so closing here covers every path below.
    close(fd);
    if (map == MAP_FAILED) {
        return size ? -1 : 0;
    }
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // One byte for each page, rounded up: 5000 bytes with 4096-byte pages need (5000 + 4095) /
    // 4096 = 2.
    std::vector<unsigned char> pages((size + page - 1) / page);
    long long resident = -1;
    if (mincore(map, size, pages.data()) == 0) {
        resident = 0;
        for (const unsigned char p : pages) {
            // Only the lowest bit of each byte is defined. Whole pages are counted, so a fully
            // cached file of 5000 bytes gives 8192, more than its size.
            resident += (p & 1) ? static_cast<long long>(page) : 0;
        }
    }
    munmap(map, size);
    return resident;
}

std::map<int, ThreadCpu> ThreadCpus(pid_t pid) {
    std::map<int, ThreadCpu> threads;
    const std::string task = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(task.c_str());
    if (dir == nullptr) {
        return threads;
    }
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    while (const dirent* entry = readdir(dir)) {
        const int tid = std::atoi(entry->d_name);
        // "." and ".." convert to 0 and are passed over.
        if (tid <= 0) {
            continue;
        }
        std::ifstream stat(task + "/" + entry->d_name + "/stat");
        std::string line;
        std::getline(stat, line);
        // Past the name in parentheses, which may hold spaces: utime and stime are the 12th and
        // 13th fields after it.
        const std::size_t close = line.rfind(')');
        // A thread that ended after readdir listed it leaves an empty line and gets no entry in
        // the map.
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream fields(line.substr(close + 2));
        std::string field;
        double ticks = 0;
        // Here the count starts at 1 with the state, so 12 and 13 are the fields CpuSeconds
        // numbers 14 and 15.
        for (int k = 1; k <= 13 && fields >> field; ++k) {
            if (k >= 12) {
                ticks += std::atof(field.c_str());
            }
        }
        std::ifstream comm(task + "/" + entry->d_name + "/comm");
        ThreadCpu& t = threads[tid];
        std::getline(comm, t.name);
        t.seconds = ticks / tick;
    }
    closedir(dir);
    return threads;
}
