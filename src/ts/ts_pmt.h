#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ts_packet.h"
#include "ts_teletext.h"

/// One elementary stream of a program, as its PMT lists it.
struct TsStream {
    enum class Kind { Video, Audio, Other };
    std::uint16_t pid = kTsNullPid;
    std::uint8_t type = 0;
    Kind kind = Kind::Other;
    /// The language its descriptors give, ISO 639-2 as sent ("deu", "ger"); "" where none does.
    /// A supplementary audio descriptor's counts first (its stream's ISO 639 descriptor may
    /// carry a placeholder such as "qad"), then the ISO 639 language descriptor's first, then
    /// the first of a subtitling or teletext descriptor.
    std::string lang;
    /// Audio description for the visually impaired: the ISO 639 language descriptor's audio_type
    /// 3 (visual impaired commentary), or a supplementary audio descriptor's editorial
    /// classification 1.
    bool audioDescription = false;
    /// The supplementary audio descriptor's mix_type 0: the description alone, which the
    /// receiver mixes into the main sound, rather than a complete mix.
    bool receiverMix = false;
    /// Subtitles for the hard of hearing: the subtitling descriptor's first subtitling_type is
    /// 0x20 to 0x25.
    bool hearingImpaired = false;
    /// A teletext stream: it has a teletext descriptor.
    bool teletext = false;
};

/// An entry of a PMT's stream loop: its stream, the teletext pages its descriptors announce, and
/// where its bytes lie in the section.
struct TsPmtEntry {
    TsStream stream;
    std::vector<TsTeletextPage> teletextPages;
    std::size_t begin = 0; ///< offset of its stream_type in the section
    std::size_t end = 0;   ///< offset just past its descriptors
};

/// A PMT section read once: its header and its stream loop, each stream with what its
/// descriptors say (ISO/IEC 13818-1 2.4.4.8).
struct TsPmt {
    std::uint16_t programNumber = 0;
    std::uint16_t pcrPid = kTsNullPid; ///< as sent, whatever PID it names
    /// Where the program info ends and the stream loop begins; at most the CRC's offset.
    std::size_t infoEnd = 0;
    /// The entries in the section's order, up to the first that runs past the CRC.
    std::vector<TsPmtEntry> entries;
};

/// Reads a PMT section (CRC included, not checked): nothing where it is shorter than a PMT's
/// header and CRC (16 bytes). Whatever its lengths say, nothing beyond the section and no
/// descriptor beyond its entry is read; the table id and syntax are the caller's to check.
std::optional<TsPmt> TsReadPmt(const std::vector<std::uint8_t>& section);
