#pragma once

#include <cstddef>
#include <cstdint>

#include "ts_program_map.h"

/// Fills in what the descriptors of one PMT entry (its ES_info, `n` bytes at `info`) say of
/// `stream` beyond its kind: its language, whether it is an audio description or subtitles for
/// the hard of hearing, whether it is teletext (ETSI EN 300 468, ISO/IEC 13818-1). A malformed
/// descriptor ends the reading; nothing beyond the `n` bytes is read.
void ReadStreamDescriptors(const std::uint8_t* info, std::size_t n, TsStream* stream);
