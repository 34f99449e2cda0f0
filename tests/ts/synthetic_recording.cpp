/*
 * Computes the bytes of a transport stream from their offsets, storing only three table sections.
 * ReadAt divides the requested range into garbage, hole and packets; for packets it calls
 * MakePacket, which picks the packet's kind from its index and takes television times from
 * ClockAt. Content depends on the layout and position alone, so reads may come in any order or
 * size and still agree. The read counters are the only state that changes after construction.
 */
#include "synthetic_recording.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ts_packet.h"
#include "ts_section.h"

namespace {

constexpr std::uint16_t kVideoPid = 0x100;
constexpr std::uint16_t kAudioPid = 0x101;
constexpr std::uint16_t kRadioPid = 0x200;
constexpr std::int64_t kTablesEvery = 1000; // packets between PAT/PMT repetitions
constexpr std::int64_t kRadioClock = 7000 * kTsClockHz;

// Writes the four header bytes. `control` is 1 for payload only and 3 for an adaptation field
// before the payload; `start` marks a packet in which a PES packet begins.
void Header(std::uint8_t* p, std::uint16_t pid, bool start, int control, std::int64_t index) {
    p[0] = kTsSyncByte;
    p[1] = static_cast<std::uint8_t>((start ? 0x40 : 0) | (pid >> 8));
    p[2] = static_cast<std::uint8_t>(pid);
    p[3] = static_cast<std::uint8_t>((control << 4) | (index & 0x0F));
}

// An adaptation field holding just a PCR; returns where the payload starts.
std::size_t Adaptation(std::uint8_t* p, std::int64_t pcr) {
    // The length 7 counts the flags byte and six PCR bytes, not itself, so the payload starts at 4
    // + 1 + 7 = 12.
    p[4] = 7;
    p[5] = 0x10;
    const std::uint64_t b = static_cast<std::uint64_t>(pcr);
    // The 33-bit base fills four bytes and the top bit of the fifth; 0x7E sets the six reserved
    // bits, and the 27 MHz extension stays 0.
    const std::uint8_t field[6] = {static_cast<std::uint8_t>(b >> 25),
                                   static_cast<std::uint8_t>(b >> 17),
                                   static_cast<std::uint8_t>(b >> 9),
                                   static_cast<std::uint8_t>(b >> 1),
                                   static_cast<std::uint8_t>(((b & 1) << 7) | 0x7E),
                                   0};
    std::memcpy(p + 6, field, 6);
    return 12;
}

// 0xC0 announces both PTS and DTS, five bytes each, hence the 10 and the 9 + 10 = 19 bytes
// returned. The high nibbles of 0x31 and 0x11 tell the two fields apart.
std::size_t PesHeader(std::uint8_t* p, std::uint8_t streamId, std::int64_t pts, std::int64_t dts) {
    const std::uint8_t head[9] = {0, 0, 1, streamId, 0, 0, 0x80, 0xC0, 10};
    std::memcpy(p, head, 9);
    p[9] = 0x31;
    TsPacket::WriteTimestamp(p + 9, pts);
    p[14] = 0x11;
    TsPacket::WriteTimestamp(p + 14, dts);
    return 19;
}

// A byte of noise for each offset (splitmix64's finaliser).
std::uint8_t Noise(std::int64_t at) {
    std::uint64_t z = static_cast<std::uint64_t>(at) + 0x9E3779B97F4A7C15u;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return static_cast<std::uint8_t>(z ^ (z >> 31));
}

} // namespace

SyntheticRecording::SyntheticRecording(SyntheticLayout layout) : m_layout(std::move(layout)) {
    // PIDs sit in the low 13 bits under three set reserved bits: 0xF1 0x00 is PID 0x1100 for
    // program 2, 0xF0 0x00 is 0x1000 for program 1.
    m_pat = TsSealSection(
        {0x00, 0xB0, 0, 0x00, 0x01, 0xC1, 0, 0, 0x00, 0x02, 0xF1, 0x00, 0x00, 0x01, 0xF0, 0x00});
    // 0xE1 0x00 names the video PID 0x100 as the PCR's; 0xFF 0xFF is PID 0x1FFF, which in a PMT
    // means no PCR.
    const std::uint8_t pcrHi = m_layout.withPcr ? 0xE1 : 0xFF;
    const std::uint8_t pcrLo = m_layout.withPcr ? 0x00 : 0xFF;
    m_tvPmt = TsSealSection({0x02, 0xB0, 0,    0x00, 0x01, 0xC1, 0,    0,    pcrHi, pcrLo, 0xF0,
                             0x00, 0x02, 0xE1, 0x00, 0xF0, 0x00, 0x03, 0xE1, 0x01,  0xF0,  0x00});
    m_radioPmt = TsSealSection({0x02, 0xB0, 0, 0x00, 0x02, 0xC1, 0, 0, 0xE2, 0x00, 0xF0, 0x00, 0x03,
                                0xE2, 0x00, 0xF0, 0x00});
}

// Garbage takes no playing time, but a hole does, since it covers packets without removing them.
double SyntheticRecording::TrueDuration() const {
    return static_cast<double>(m_layout.size - m_layout.garbageBefore - m_layout.garbageAfter) /
           m_layout.bytesPerSecond;
}

std::int64_t SyntheticRecording::ClockAt(std::int64_t index) const {
    if (m_layout.noiseClock) {
        // Shifting a 64-bit product right by 31 leaves 33 bits, so no wrap is needed; jumps are
        // not applied in this mode.
        return static_cast<std::int64_t>(
            (static_cast<std::uint64_t>(index) * 0x9E3779B97F4A7C15u) >> 31);
    }
    // At 500000 bytes/s, packet 2660 starts at byte 500080, 1.00016 s in: 90014 ticks after
    // firstClock.
    const double seconds = static_cast<double>(index) * kTsPacketSize / m_layout.bytesPerSecond;
    std::int64_t clock = m_layout.firstClock + std::llround(seconds * kTsClockHz);
    // Jumps add up, so a packet gets the sum of those at or before it, whatever their order in the
    // list.
    for (const SyntheticLayout::Jump& j : m_layout.jumps) {
        if (index >= j.packet) {
            clock += j.ticks;
        }
    }
    if (m_layout.jumpEvery > 0) {
        // The integer division comes first: with jumpEvery 1000, packet 2500 is two hours ahead.
        clock += index / m_layout.jumpEvery * 3600 * kTsClockHz;
    }
    return TsClockWrap(clock);
}

void SyntheticRecording::MakePacket(std::int64_t index, std::uint8_t* p) const {
    // Whatever the branches below leave unwritten stays 0xFF.
    std::memset(p, 0xFF, kTsPacketSize);
    // Tables take precedence over the other kinds: with pcrEvery 40, packets 0 and 1000 carry the
    // PAT, so the first television PCR is in packet 40.
    const std::int64_t phase = index % kTablesEvery;
    if (phase == 0 || phase == 1 || phase == 2) {
        const std::vector<std::uint8_t>& section = phase == 0   ? m_pat
                                                   : phase == 1 ? m_radioPmt
                                                                : m_tvPmt;
        const std::uint16_t pid = phase == 0 ? 0x0000 : phase == 1 ? 0x1100 : 0x1000;
        // Each table comes once per 1000 packets, so the repetition number serves as its
        // continuity counter.
        const std::vector<std::uint8_t> packet = TsSectionAssembler::SinglePacket(
            pid, static_cast<std::uint8_t>(index / kTablesEvery), section);
        std::memcpy(p, packet.data(), kTsPacketSize);
        return;
    }
    if (index % 20 == 3) { // the radio service: a PCR on its own clock, far from the television's
        Header(p, kRadioPid, false, 3, index);
        // This clock gains 10 ticks a packet whatever the byte rate, and ignores jumps and
        // noiseClock.
        Adaptation(p, kRadioClock + index * 10);
        return;
    }
    if (index % 50 == 7) { // audio of the television service
        Header(p, kAudioPid, true, 1, index);
        const std::int64_t pts = ClockAt(index) + std::llround(m_layout.ptsLead * kTsClockHz);
        PesHeader(p + 4, 0xC0, pts, pts);
        return;
    }
    const bool pcr = m_layout.withPcr && index % m_layout.pcrEvery == 0;
    const bool pes = index % m_layout.pesEvery == 5;
    Header(p, kVideoPid, pes, pcr ? 3 : 1, index);
    std::size_t at = 4;
    if (pcr) {
        std::int64_t clock = ClockAt(index);
        // The last PCR of each group of farEvery is set 3000 s back: with farEvery 5 and pcrEvery
        // 40, those of packets 160 and 360.
        if (m_layout.farEvery > 0 &&
            (index / m_layout.pcrEvery) % m_layout.farEvery == m_layout.farEvery - 1) {
            clock = TsClockWrap(clock - 3000 * kTsClockHz);
        }
        for (const SyntheticLayout::Damaged& d : m_layout.damaged) {
            if (d.packet == index) {
                if (d.damage == SyntheticLayout::Damage::ErrorFlag) {
                    p[1] |= 0x80;
                }
                // Both kinds of damage move the PCR by 20000 s; ErrorFlag also sets the transport
                // error bit. An entry for a packet without a television PCR has no effect.
                clock = TsClockWrap(clock + 20000 * kTsClockHz);
            }
        }
        at = Adaptation(p, clock);
    }
    if (pes) {
        const std::int64_t dts = ClockAt(index) + std::llround(m_layout.ptsLead * kTsClockHz);
        // The PES header follows the adaptation field if there is one. The PTS is 3600 ticks (40
        // ms) after the DTS; far or damaged PCRs leave both untouched.
        at += PesHeader(p + at, 0xE0, dts + 3600, dts);
        // Each picture begins with a sequence header, as a decoder needs one to start.
        const std::uint8_t sequence[4] = {0, 0, 1, 0xB3};
        std::memcpy(p + at, sequence, sizeof sequence);
    }
}

std::int64_t SyntheticRecording::ReadAt(std::int64_t offset, std::uint8_t* buf, std::size_t n) {
    // Counts calls that return 0 bytes too.
    ++m_reads;
    if (offset < 0 || offset >= m_layout.size) {
        return 0;
    }
    const std::int64_t end = std::min(m_layout.size, offset + static_cast<std::int64_t>(n));
    std::uint8_t packet[kTsPacketSize];
    const std::int64_t packetsEnd = m_layout.size - m_layout.garbageAfter;
    // The default holeAt of -1 with size 0 matches no offset, so there is no hole.
    const std::int64_t holeEnd = m_layout.holeAt + m_layout.holeSize;
    for (std::int64_t at = offset; at < end;) {
        const bool before = at < m_layout.garbageBefore;
        if (before || at >= packetsEnd) {
            const std::int64_t stop = before ? std::min(end, m_layout.garbageBefore) : end;
            for (; at < stop; ++at) {
                buf[at - offset] = m_layout.zeroGarbage ? 0 : Noise(at);
            }
            continue;
        }
        if (at >= m_layout.holeAt && at < holeEnd) {
            const std::int64_t stop = std::min({end, holeEnd, packetsEnd});
            std::memset(buf + (at - offset), 0, static_cast<std::size_t>(stop - at));
            at = stop;
            continue;
        }
        // A read may begin inside a packet: without garbage, offset 200 is byte 12 of packet 1,
        // leaving 176 bytes to take.
        const std::int64_t rel = at - m_layout.garbageBefore;
        const std::int64_t index = rel / static_cast<std::int64_t>(kTsPacketSize);
        const std::int64_t within = rel % static_cast<std::int64_t>(kTsPacketSize);
        MakePacket(index, packet);
        std::int64_t take = std::min<std::int64_t>(end - at, kTsPacketSize - within);
        // Garbage and holes may begin mid-packet, so the copy stops at whichever comes first;
        // after a hole the index again follows from the offset, as if the packets beneath had
        // passed.
        take = std::min(take, packetsEnd - at);
        if (at < m_layout.holeAt) {
            take = std::min(take, m_layout.holeAt - at);
        }
        std::memcpy(buf + (at - offset), packet + within, static_cast<std::size_t>(take));
        at += take;
    }
    m_bytesRead += static_cast<std::uint64_t>(end - offset);
    return end - offset;
}
