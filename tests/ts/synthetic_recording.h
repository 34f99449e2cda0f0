#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "ts_byte_reader.h"

/// A transport stream made up packet by packet on demand, so that tests can open recordings of
/// any size (4 GB included) in no time and count what opening them reads.
///
/// Two programs: program 1, a television service (PMT 0x1000; video 0x100 carrying the PCR,
/// audio 0x101), and program 2, a radio service listed first in the PAT (PMT 0x1100; audio
/// 0x200 with a PCR of a clock of its own). The stream runs at a constant byte rate; the
/// television clock follows the bytes but for the jumps and damage listed.
struct SyntheticLayout {
    std::int64_t size = 0;           ///< bytes, need not be a multiple of 188
    double bytesPerSecond = 500000;  ///< 4 Mbit/s
    std::int64_t firstClock = 90000; ///< 90 kHz ticks at packet 0
    int pcrEvery = 40;               ///< packets between television PCRs
    int pesEvery = 100;              ///< packets between video PES headers
    double ptsLead = 0.8;            ///< seconds the PTS leads the PCR
    std::int64_t garbageBefore = 0;  ///< bytes of noise before the first packet
    std::int64_t garbageAfter = 0;   ///< bytes of noise after the last packet
    bool zeroGarbage = false;        ///< the garbage is zeros (a pre-allocated file) instead
    /// Bytes of zeros over the packets from `holeAt` on, the clock running on behind them.
    std::int64_t holeAt = -1;
    std::int64_t holeSize = 0;
    bool withPcr = true; ///< false: the television PMT names no PCR PID

    struct Jump {
        std::int64_t packet; ///< from this packet on ...
        std::int64_t ticks;  ///< ... the television clock is this much further (may be < 0)
    };
    std::vector<Jump> jumps;

    enum class Damage { ErrorFlag, FarClock };
    struct Damaged {
        std::int64_t packet; ///< a television PCR packet
        Damage damage;
    };
    std::vector<Damaged> damaged;
    int farEvery = 0;        ///< if set, every so many television PCRs is far off (and snaps back)
    bool noiseClock = false; ///< every television PCR and PTS a random value
    std::int64_t jumpEvery = 0; ///< if set, the clock jumps by an hour every so many packets
};

class SyntheticRecording final : public TsByteReader {
  public:
    explicit SyntheticRecording(SyntheticLayout layout);

    std::int64_t Size() const override { return m_layout.size; }
    std::int64_t ReadAt(std::int64_t offset, std::uint8_t* buf, std::size_t n) override;

    /// Bytes read so far, and the number of reads.
    std::uint64_t BytesRead() const { return m_bytesRead; }
    int Reads() const { return m_reads; }
    /// Seconds the bytes take at the stream's rate: the true playback length.
    double TrueDuration() const;
    /// The television clock (raw, 33 bits) at packet `index`.
    std::int64_t ClockAt(std::int64_t index) const;

    /// The bytes of packet `index`.
    void MakePacket(std::int64_t index, std::uint8_t* out) const;

  private:
    SyntheticLayout m_layout;
    // Counted atomically: an index may read beside the test's thread.
    std::atomic<std::uint64_t> m_bytesRead{0};
    std::atomic<int> m_reads{0};
    std::vector<std::uint8_t> m_pat;
    std::vector<std::uint8_t> m_tvPmt;
    std::vector<std::uint8_t> m_radioPmt;
};
