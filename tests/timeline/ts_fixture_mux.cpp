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

// A long-syntax section: fills in section_length and appends the CRC.
Bytes Finish(Bytes s, bool crc) {
    const std::size_t length = s.size() - 3 + (crc ? 4 : 0);
    s[1] = static_cast<std::uint8_t>((s[1] & 0xF0) | ((length >> 8) & 0x0F));
    s[2] = static_cast<std::uint8_t>(length);
    if (crc) {
        const std::uint32_t c = TsCrc32(s.data(), s.size());
        for (int shift = 24; shift >= 0; shift -= 8) {
            s.push_back(static_cast<std::uint8_t>(c >> shift));
        }
    }
    return s;
}

// 2023-05-04 (MJD 60068) at hh:mm:ss, as DVB writes it: MJD then BCD.
void PutUtc(Bytes& b, int secondsOfDay) {
    const auto bcd = [](int v) { return static_cast<std::uint8_t>(((v / 10) << 4) | (v % 10)); };
    Put16(b, 60068);
    b.push_back(bcd(secondsOfDay / 3600 % 24));
    b.push_back(bcd(secondsOfDay / 60 % 60));
    b.push_back(bcd(secondsOfDay % 60));
}

Bytes Pat() {
    Bytes s = {0x00, 0xB0, 0, 0x00, 0x01, 0xC1, 0, 0};
    Put16(s, kRadioProgram);
    Put16(s, 0xE000 | kRadioPmtPid);
    Put16(s, kTvProgram);
    Put16(s, 0xE000 | kTvPmtPid);
    return Finish(s, true);
}

Bytes Eit(int now) {
    Bytes s = {0x4E, 0xF0, 0};
    Put16(s, kTvProgram);
    s.insert(s.end(), {0xC1, 0, 0});
    Put16(s, 1); // transport_stream_id
    Put16(s, 1); // original_network_id
    s.insert(s.end(), {0, 0x4E});
    Put16(s, 0x1234); // event_id
    PutUtc(s, now - 600);
    s.insert(s.end(), {0x01, 0x30, 0x00}); // duration 01:30:00
    const std::string name = "Testbild";
    Bytes descriptor = {0x4D, 0, 'd', 'e', 'u', static_cast<std::uint8_t>(name.size())};
    descriptor.insert(descriptor.end(), name.begin(), name.end());
    descriptor.push_back(0); // no text
    descriptor[1] = static_cast<std::uint8_t>(descriptor.size() - 2);
    Put16(s, 0x8000 | static_cast<unsigned>(descriptor.size())); // running, clear
    s.insert(s.end(), descriptor.begin(), descriptor.end());
    return Finish(s, true);
}

Bytes Tdt(int now) {
    Bytes s = {0x70, 0x70, 0};
    PutUtc(s, now);
    return Finish(s, false);
}

Bytes Tot(int now) {
    Bytes s = {0x73, 0x70, 0};
    PutUtc(s, now);
    Put16(s, 0xF000); // no descriptors
    return Finish(s, true);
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
            const int now = 20 * 3600 + static_cast<int>(i / kTablesEvery) / 3;
            emit(TsSectionAssembler::SinglePacket(kEitPid, eitContinuity++ & 0x0F, Eit(now)));
            emit(TsSectionAssembler::SinglePacket(kTimePid, timeContinuity++ & 0x0F, Tdt(now)));
            emit(TsSectionAssembler::SinglePacket(kTimePid, timeContinuity++ & 0x0F, Tot(now)));
        }
    }
    std::ofstream file(argv[3], std::ios::binary);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return file ? 0 : 1;
}
