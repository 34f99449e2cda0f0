#pragma once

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
    std::int64_t size = 0;            ///< bytes, need not be a multiple of 188
    double bytes_per_second = 500000; ///< 4 Mbit/s
    std::int64_t first_clock = 90000; ///< 90 kHz ticks at packet 0
    int pcr_every = 40;               ///< packets between television PCRs
    int pes_every = 100;              ///< packets between video PES headers
    double pts_lead = 0.8;            ///< seconds the PTS leads the PCR
    std::int64_t garbage_before = 0;  ///< bytes of noise before the first packet
    bool with_pcr = true;             ///< false: the television PMT names no PCR PID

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
    int far_every = 0;        ///< if set, every so many television PCRs is far off (and snaps back)
    bool noise_clock = false; ///< every television PCR and PTS a random value
    std::int64_t jump_every = 0; ///< if set, the clock jumps by an hour every so many packets
};

class SyntheticRecording final : public TsByteReader {
  public:
    explicit SyntheticRecording(SyntheticLayout layout);

    std::int64_t Size() const override { return layout_.size; }
    std::int64_t ReadAt(std::int64_t offset, std::uint8_t* buf, std::size_t n) override;

    /// Bytes read so far, and the number of reads.
    std::uint64_t BytesRead() const { return bytes_read_; }
    int Reads() const { return reads_; }
    /// Seconds the bytes take at the stream's rate: the true playback length.
    double TrueDuration() const;
    /// The television clock (raw, 33 bits) at packet `index`.
    std::int64_t ClockAt(std::int64_t index) const;

    /// The bytes of packet `index`.
    void MakePacket(std::int64_t index, std::uint8_t* out) const;

  private:
    SyntheticLayout layout_;
    std::uint64_t bytes_read_ = 0;
    int reads_ = 0;
    std::vector<std::uint8_t> pat_;
    std::vector<std::uint8_t> tv_pmt_;
    std::vector<std::uint8_t> radio_pmt_;
};
