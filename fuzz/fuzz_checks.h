#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// What the fuzz targets check on an input, shared by the libFuzzer programs and the regression
// test that replays the inputs they once failed on. A failed check prints what failed and aborts.

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);     \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

/// The whole reader on a recording made from the input (a piece of it, possibly repeated to a
/// file of up to terabytes, possibly with reads that fail): opening stays within its bound of
/// reads and bytes, Duration is finite and not negative, every read returns what was asked, and
/// the same range reads the same whichever way it is read; a keyframe search stays within its
/// budget and before its target.
void CheckReader(const std::uint8_t* data, std::size_t size);

/// The index on a recording made from the input: the same bytes give the same index whatever
/// size the pieces they come in (with snapshots taken on the way), its pieces account for every
/// picture, its timeline's length is its length, a keyframe found lies at or before its target;
/// and a source whose complete index took the analysis' place reads the same bytes whichever way
/// it is read.
void CheckIndex(const std::uint8_t* data, std::size_t size);

/// The PAT/PMT parsing and the choice of the service, on the input taken as packets: whatever
/// is chosen uses no reserved PID, and the PAT made for it checks.
void CheckTables(const std::uint8_t* data, std::size_t size);

/// The clock rule and the timeline on samples, rates and segments taken from the input: no
/// overflow, a finite length that is not negative, presented values within 33 bits.
void CheckClock(const std::uint8_t* data, std::size_t size);

/// The service information parsers, the text decoder and TsServiceInfo, on the input taken as a
/// transport stream (a first byte even) or as pieces made into sections, sealed with a CRC or not,
/// and carried in packets on the SDT, EIT and time PIDs (odd): every text is UTF-8 within its
/// limit, and what is kept stays within its bounds.
void CheckServiceInfo(const std::uint8_t* data, std::size_t size);
