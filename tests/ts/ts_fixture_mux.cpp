// Builds a test multiplex from two single-service recordings made by ffmpeg: a television
// service and a radio service on clocks of their own, interleaved as a broadcaster's multiplex
// carries them, under one PAT that lists the radio service first, with a programme guide (EIT
// present/following) and time tables (TDT, TOT) telling the time of a different day.
//
// usage: ts_fixture_mux TV.ts RADIO.ts OUT.trp
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "si_writer.h"
#include "ts_packet.h"
#include "ts_section.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kTvProgram = 1;
constexpr std::uint16_t kTvPmtPid = 0x1000;
constexpr std::uint16_t kRadioProgram = 2;
constexpr std::uint16_t kRadioPmtPid = 0x1100;
constexpr std::uint16_t kEitPid = 0x12;
constexpr std::uint16_t kTimePid = 0x14;
// 2023-05-04 20:00 UTC.
constexpr std::int64_t k20h00 = 1683230400;
// About every 0.3 s of the television service at its 4 Mbit/s.
constexpr std::size_t kTablesEvery = 800;

Bytes ReadAll(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void Put16(Bytes& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}

Bytes Pat() {
    Bytes s = {0x00, 0xB0, 0, 0x00, 0x01, 0xC1, 0, 0};
    Put16(s, kRadioProgram);
    Put16(s, 0xE000 | kRadioPmtPid);
    Put16(s, kTvProgram);
    Put16(s, 0xE000 | kTvPmtPid);
    return TsSealSection(s);
}

// The television service's programme, running for ten minutes when the recording starts.
Bytes Eit(std::int64_t now) {
    return SiEitSection(kTvProgram, 0, SiProgramme(0x1234, now - 600, 90 * 60, "Testbild"));
}

std::uint16_t PidOf(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(((b[at + 1] & 0x1F) << 8) | b[at + 2]);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s TV.ts RADIO.ts OUT.trp\n", argv[0]);
        return 2;
    }
    const Bytes tv = ReadAll(argv[1]);
    const Bytes radio = ReadAll(argv[2]);
    const std::size_t tvPackets = tv.size() / kTsPacketSize;
    const std::size_t radioPackets = radio.size() / kTsPacketSize;
    if (tvPackets == 0 || radioPackets == 0) {
        std::fprintf(stderr, "%s: empty input\n", argv[0]);
        return 1;
    }
    const Bytes pat = Pat();
    std::uint8_t eitContinuity = 0;
    std::uint8_t timeContinuity = 0;
    Bytes out;
    const auto emit = [&out](const Bytes& packet) {
        out.insert(out.end(), packet.begin(), packet.end());
    };
    std::size_t r = 0;
    for (std::size_t i = 0; i < tvPackets; ++i) {
        const std::size_t at = i * kTsPacketSize;
        Bytes packet(tv.begin() + static_cast<std::ptrdiff_t>(at),
                     tv.begin() + static_cast<std::ptrdiff_t>(at + kTsPacketSize));
        if (PidOf(tv, at) == kTsPatPid) {
            packet = TsSectionAssembler::SinglePacket(kTsPatPid, packet[3] & 0x0F, pat);
        }
        emit(packet);
        // The radio service keeps pace with the television service, packet for packet in
        // proportion; its PAT and SDT give way to the multiplex's.
        while (r < radioPackets && r * tvPackets < (i + 1) * radioPackets) {
            const std::size_t rat = r++ * kTsPacketSize;
            const std::uint16_t pid = PidOf(radio, rat);
            if (pid != kTsPatPid && pid != kTsSdtPid) {
                emit(Bytes(radio.begin() + static_cast<std::ptrdiff_t>(rat),
                           radio.begin() + static_cast<std::ptrdiff_t>(rat + kTsPacketSize)));
            }
        }
        if (i % kTablesEvery == 0) {
            const std::int64_t now = k20h00 + static_cast<std::int64_t>(i / kTablesEvery) / 3;
            emit(SiPackets(kEitPid, Eit(now), eitContinuity));
            emit(SiPackets(kTimePid, SiTdtSection(now), timeContinuity));
            emit(SiPackets(kTimePid, SiTotSection(now), timeContinuity));
        }
    }
    std::ofstream file(argv[3], std::ios::binary);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return file ? 0 : 1;
}
