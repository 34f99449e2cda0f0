#pragma once

#include <sys/types.h>

#include <map>
#include <string>

/// What bench_session reads of a running program from outside: its CPU time, memory and reads.

/// CPU seconds (user + sys) the process has used so far, every thread counted, exited ones
/// included: from its CPU-time clock (nanoseconds), else from /proc/PID/stat (clock ticks).
double CpuSeconds(pid_t pid);

/// The process's peak resident set (VmHWM) in kB, -1 where it cannot be read.
long PeakRssKb(pid_t pid);

/// CPU seconds (user + sys) of each of the process's threads now, by thread id, with the threads'
/// names (/proc/PID/task/*/stat and comm; clock ticks).
struct ThreadCpu {
    std::string name;
    double seconds = 0;
};
std::map<int, ThreadCpu> ThreadCpus(pid_t pid);

/// The read counts of /proc/PID/io (all threads), -1 where they cannot be read.
struct Reads {
    long long rchar = -1;
    long long syscr = -1;
    long long readBytes = -1;
};

Reads ReadsOf(pid_t pid);

/// Bytes of the file at `path` in the page cache now, -1 where that cannot be told. Mapping the
/// file reads none of it.
long long ResidentBytes(const std::string& path);
