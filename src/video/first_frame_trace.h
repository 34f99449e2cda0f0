#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

/// For the start-up benchmark (bench/run): with VANTIRO_TRACE=1 in the environment, the moment the
/// first video frame is drawn is written once to stderr as
/// "vantiro-trace first-frame <CLOCK_MONOTONIC nanoseconds>". Off by default; then each call only
/// tests a flag read once from the environment.
inline void TraceFirstFrameDrawn() {
    static bool pending = [] {
        const char* value = std::getenv("VANTIRO_TRACE");
        return value != nullptr && std::strcmp(value, "1") == 0;
    }();
    if (!pending) {
        return;
    }
    pending = false;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::fprintf(stderr, "vantiro-trace first-frame %lld\n",
                 static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
}
