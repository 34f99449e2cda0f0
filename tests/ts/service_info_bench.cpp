// What collecting the service information costs: TsServiceInfo fed a recording's bytes in memory
// (FeedBytes, as an open's head read does) and fed only the packets it wants (Feed, as a whole
// file index does), each the median of several runs, in MB/s of the recording; then what it
// found.
//
// usage: service_info_bench [-n RUNS] RECORDING
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "memory_recording.h"
#include "ts_packet_walker.h"
#include "ts_service_info.h"

namespace {

template <class F> double MedianSeconds(int runs, F&& f) {
    std::vector<double> seconds;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        f();
        seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    int runs = 5;
    int first = 1;
    if (argc > 3 && std::strcmp(argv[1], "-n") == 0) {
        runs = std::max(1, std::atoi(argv[2]));
        first = 3;
    }
    if (first + 1 != argc) {
        std::fprintf(stderr, "usage: %s [-n RUNS] RECORDING\n", argv[0]);
        return 2;
    }
    const std::vector<std::uint8_t> bytes = ReadFile(argv[first]);
    if (bytes.empty()) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[first]);
        return 1;
    }
    const double mb = static_cast<double>(bytes.size()) / 1e6;
    TsServiceInfo info;
    const double buffer = MedianSeconds(runs, [&] {
        info = TsServiceInfo();
        info.FeedBytes(bytes.data(), bytes.size(), 0, true);
    });
    // The packets on the grid, found once: an index finds them anyway.
    std::vector<std::size_t> wanted;
    TsPacketWalker walker(bytes.data(), bytes.size(), 0, true);
    while (walker.Next()) {
        if (info.Wants(walker.Packet().Pid())) {
            wanted.push_back(walker.Index());
        }
    }
    const double packets = MedianSeconds(runs, [&] {
        TsServiceInfo fed;
        for (const std::size_t at : wanted) {
            fed.Feed(static_cast<std::int64_t>(at), TsPacket(bytes.data() + at, bytes.size() - at),
                     bytes.data() + at);
        }
    });
    std::printf("%s: %.1f MB, %zu packets of service information\n", argv[first], mb,
                wanted.size());
    std::printf("FeedBytes: %.1f ms (%.0f MB/s); Feed of those packets: %.1f ms (%.0f MB/s)\n",
                buffer * 1e3, mb / buffer, packets * 1e3, mb / packets);
    std::size_t entries = 0;
    for (const TsServiceGuide& g : info.Guides()) {
        entries += g.entries.size();
    }
    std::printf("%zu services, %zu guides with %zu entries, %zu time samples\n",
                info.Services().size(), info.Guides().size(), entries, info.TimeSamples().size());
    return 0;
}
