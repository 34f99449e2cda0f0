#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ts_pmt.h"
#include "ts_teletext.h"

/// Fills in what the descriptors of one PMT entry (its ES_info, `n` bytes at `info`) say of
/// `stream`, whose type and PID are set: its kind, its language, whether it is an audio
/// description or subtitles for the hard of hearing, whether it is teletext (ETSI EN 300 468,
/// ISO/IEC 13818-1); and appends to `pages`, where given, the teletext pages it announces (see
/// TsTeletextPage). A malformed descriptor ends the reading; nothing beyond the `n` bytes is read.
void ReadStreamDescriptors(const std::uint8_t* info, std::size_t n, TsStream* stream,
                           std::vector<TsTeletextPage>* pages = nullptr);
