#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "ts_source.h"

/// All of a source's presented bytes, read from the start in reads of `chunk` bytes.
std::vector<std::uint8_t> ReadPresented(TsSource& source, std::size_t chunk);

/// What a demuxer finds in presented bytes.
struct PresentedStream {
    struct Stamp {
        std::int64_t offset = 0;
        std::uint16_t pid = 0;
        std::int64_t value = 0; ///< 90 kHz, 33 bits
    };
    std::set<std::uint16_t> pids; ///< every PID with packets, null packets left out
    std::vector<int> patPrograms; ///< program count of each PAT section
    std::vector<Stamp> pcrs;      ///< PCR bases of every PID
    std::vector<Stamp> stamps;    ///< PES DTS (PTS where there is none) of every PID

    /// Checks that the clock never jumps: successive PCRs and successive timestamps of each PID
    /// step by at most `maxStep` seconds (and never back: PES timestamps by at most 0.5 s, for
    /// reordered or late streams), and that every timestamp lies within [-1, +6] s of the PCR
    /// before it. Returns a description of the first fault, empty when there is none.
    std::string ContinuityFault(double maxStep) const;
};

/// Parses presented (or any) transport stream bytes.
PresentedStream ScanPresented(const std::vector<std::uint8_t>& bytes);

/// The true length of a recording on the played service's clock, found the slow way: every packet
/// read, the service chosen as the player chooses it, its PCR (or, without one, its first audio
/// stream's PTS) followed throughout, and the spans between jumps (steps back or of more than a
/// second) added up. Seconds; 0 when there is no such clock.
double ReferenceDuration(const std::vector<std::uint8_t>& bytes);
