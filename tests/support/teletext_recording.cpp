#include "teletext_recording.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "ts_section.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kPacket = 188;
constexpr std::uint16_t kPmtPid = 0x1000;
constexpr std::uint16_t kVideoPid = 0x100;
constexpr std::int64_t kEvery = 18000; // 0.2 s in 90 kHz ticks

std::uint16_t PidOf(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(((p[1] & 0x1F) << 8) | p[2]);
}

// Teletext goes on air least significant bit first; a PES carries each byte bit-reversed.
std::uint8_t Reversed(std::uint8_t b) {
    b = static_cast<std::uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<std::uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return static_cast<std::uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// Hamming 8/4 code words of the nibbles, in on-air bit order.
std::uint8_t Hamming(int nibble) {
    static constexpr std::uint8_t kCode[16] = {0x15, 0x02, 0x49, 0x5E, 0x64, 0x73, 0x38, 0x2F,
                                               0xD0, 0xC7, 0x8C, 0x9B, 0xA1, 0xB6, 0xFD, 0xEA};
    return kCode[nibble & 0x0F];
}

std::uint8_t OddParity(std::uint8_t c) {
    int ones = 0;
    for (int i = 0; i < 7; ++i) {
        ones += (c >> i) & 1;
    }
    return static_cast<std::uint8_t>(ones % 2 == 0 ? c | 0x80 : c & 0x7F);
}

// One EN 300 472 data unit (EBU teletext subtitle): magazine, packet (row) and 40 bytes.
Bytes DataUnit(int magazine, int row, const Bytes& data) {
    Bytes unit = {0x03, 0x2C, 0xE0 | 0x15};
    Bytes air = {0x27, Hamming((magazine & 7) | (row & 1) << 3), Hamming(row >> 1)};
    air.insert(air.end(), data.begin(), data.end());
    air.resize(43, OddParity(' '));
    for (std::uint8_t b : air) {
        unit.push_back(Reversed(b));
    }
    return unit;
}

// `page`: the page within its magazine as two BCD digits, or 0xFF for the null page.
Bytes Header(int page, bool subtitle, int subcode = 0) {
    const int units = page == 0xFF ? 0xF : page % 10;
    const int tens = page == 0xFF ? 0xF : page / 10 % 10;
    // The subcode in S1 to S4 (4, 3, 4 and 2 bits); C4 erase page (in S2), C6 subtitle (in S4)
    // where it is one; no other control bits, English set.
    Bytes data = {Hamming(units),
                  Hamming(tens),
                  Hamming(subcode & 0xF),
                  Hamming(0x8 | (subcode >> 4 & 0x7)),
                  Hamming(subcode >> 8 & 0xF),
                  Hamming((subtitle ? 0x8 : 0) | (subcode >> 12 & 0x3)),
                  Hamming(0),
                  Hamming(0)};
    for (int i = 0; i < 32; ++i) {
        data.push_back(OddParity(' '));
    }
    return data;
}

Bytes Row(const std::string& text) {
    // Start box twice, the text, end box: shown over the picture.
    Bytes data = {OddParity(0x0B), OddParity(0x0B)};
    for (char c : text) {
        data.push_back(OddParity(static_cast<std::uint8_t>(c)));
    }
    data.push_back(OddParity(0x0A));
    data.push_back(OddParity(0x0A));
    return data;
}

// A row in `colour` from edge to edge (the colour, then "new background"), `text` on it in
// white.
Bytes ColourRow(int colour, const std::string& text) {
    Bytes data = {OddParity(static_cast<std::uint8_t>(colour)), OddParity(0x1D), OddParity(0x07)};
    for (char c : text) {
        data.push_back(OddParity(static_cast<std::uint8_t>(c)));
    }
    return data;
}

void PutTimestamp(Bytes& b, std::int64_t ts) {
    b.push_back(static_cast<std::uint8_t>(0x21 | ((ts >> 29) & 0x0E)));
    b.push_back(static_cast<std::uint8_t>(ts >> 22));
    b.push_back(static_cast<std::uint8_t>(0x01 | ((ts >> 14) & 0xFE)));
    b.push_back(static_cast<std::uint8_t>(ts >> 7));
    b.push_back(static_cast<std::uint8_t>(0x01 | ((ts << 1) & 0xFE)));
}

std::int64_t PtsOf(const std::uint8_t* p) {
    // A PES start on the video PID, right after a 4-byte header or an adaptation field.
    std::size_t at = 4;
    if (p[3] & 0x20) {
        at += 1 + p[4];
    }
    const std::uint8_t* pes = p + at;
    if (at + 14 > kPacket || pes[0] != 0 || pes[1] != 0 || pes[2] != 1 || !(pes[7] & 0x80)) {
        return -1;
    }
    const std::uint8_t* t = pes + 9;
    return (std::int64_t{t[0] & 0x0E} << 29) | (std::int64_t{t[1]} << 22) |
           (std::int64_t{t[2] & 0xFE} << 14) | (std::int64_t{t[3]} << 7) | (t[4] >> 1);
}

// The PMT packet with the teletext stream and its descriptor appended; empty when it is none.
Bytes WithTeletext(const std::uint8_t* packet, const std::vector<std::pair<int, int>>& announced) {
    if (!(packet[1] & 0x40) || packet[4] != 0) {
        return {};
    }
    const std::uint8_t* s = packet + 5;
    const std::size_t length = ((s[1] & 0x0F) << 8) | s[2];
    Bytes section(s, s + 3 + length - 4); // without its CRC
    Bytes descriptor = {0x56, static_cast<std::uint8_t>(5 * announced.size())};
    for (const auto& [page, type] : announced) {
        descriptor.insert(descriptor.end(),
                          {'d', 'e', 'u', static_cast<std::uint8_t>(type << 3 | page / 100 % 8),
                           static_cast<std::uint8_t>((page / 10 % 10) << 4 | page % 10)});
    }
    const Bytes entry = {0x06, static_cast<std::uint8_t>(0xE0 | kTeletextPid >> 8),
                         static_cast<std::uint8_t>(kTeletextPid & 0xFF), 0xF0,
                         static_cast<std::uint8_t>(descriptor.size())};
    section.insert(section.end(), entry.begin(), entry.end());
    section.insert(section.end(), descriptor.begin(), descriptor.end());
    const std::size_t newLength = section.size() + 4 - 3;
    section[1] = static_cast<std::uint8_t>((section[1] & 0xF0) | newLength >> 8);
    section[2] = static_cast<std::uint8_t>(newLength & 0xFF);
    const std::uint32_t crc = TsCrc32(section.data(), section.size());
    for (int shift = 24; shift >= 0; shift -= 8) {
        section.push_back(static_cast<std::uint8_t>(crc >> shift));
    }
    Bytes out(packet, packet + 5);
    out.insert(out.end(), section.begin(), section.end());
    if (out.size() > kPacket) {
        return {};
    }
    out.resize(kPacket, 0xFF);
    return out;
}

} // namespace

// A PES in whole packets: a header with the PTS padded to the length EN 300 472 asks for, the
// page (its header row and text rows), the header of the magazine's null page (xFF), which tells
// the decoder that the page is complete, and stuffing.
std::vector<std::uint8_t> TeletextPackets(std::uint8_t& continuity, std::int64_t pts,
                                          const SentTeletextPage& page) {
    Bytes pes = {0x00, 0x00, 0x01, 0xBD, 0x00, 0x00, 0x84, 0x80, 0x24};
    PutTimestamp(pes, pts);
    pes.resize(9 + 0x24, 0xFF);
    pes.push_back(0x10); // EBU data
    const int magazine = page.page / 100 % 8;
    const int number = page.page % 100;
    std::vector<Bytes> units = {DataUnit(magazine, 0, Header(number, page.subtitle, page.subpage))};
    if (page.subtitle) {
        units.push_back(DataUnit(magazine, 20, Row(page.text)));
        units.push_back(DataUnit(magazine, 22, Row(page.text)));
    } else {
        for (int row = 1; row <= 23; ++row) {
            units.push_back(
                DataUnit(magazine, row, ColourRow(page.colour, row == 2 ? page.text : "")));
        }
    }
    units.push_back(DataUnit(magazine, 0, Header(0xFF, false)));
    for (const Bytes& unit : units) {
        pes.insert(pes.end(), unit.begin(), unit.end());
    }
    while (pes.size() % 184 != 0) {
        // Stuffing data units.
        pes.push_back(0xFF);
        pes.push_back(0x2C);
        pes.resize(pes.size() + 0x2C, 0xFF);
    }
    const std::size_t length = pes.size() - 6;
    pes[4] = static_cast<std::uint8_t>(length >> 8);
    pes[5] = static_cast<std::uint8_t>(length & 0xFF);
    Bytes packets;
    for (std::size_t at = 0; at < pes.size(); at += 184) {
        packets.insert(packets.end(),
                       {0x47, static_cast<std::uint8_t>((at == 0 ? 0x40 : 0) | kTeletextPid >> 8),
                        static_cast<std::uint8_t>(kTeletextPid & 0xFF),
                        static_cast<std::uint8_t>(0x10 | (continuity++ & 0x0F))});
        packets.insert(packets.end(), pes.begin() + static_cast<std::ptrdiff_t>(at),
                       pes.begin() + static_cast<std::ptrdiff_t>(at + 184));
    }
    return packets;
}

bool AddTeletext(const std::string& in, const std::string& out, const TeletextPlan& plan) {
    std::ifstream input(in, std::ios::binary);
    const Bytes ts((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    Bytes result;
    result.reserve(ts.size() + ts.size() / 50);
    bool rewrotePmt = false;
    std::int64_t next = -1;
    std::uint8_t continuity = 0;
    std::size_t turn = 0;
    for (std::size_t at = 0; at + kPacket <= ts.size(); at += kPacket) {
        const std::uint8_t* p = ts.data() + at;
        if (PidOf(p) == kPmtPid) {
            const Bytes pmt = WithTeletext(p, plan.announced);
            if (pmt.empty()) {
                return false;
            }
            result.insert(result.end(), pmt.begin(), pmt.end());
            rewrotePmt = true;
            continue;
        }
        if (PidOf(p) == kVideoPid && (p[1] & 0x40)) {
            const std::int64_t pts = PtsOf(p);
            if (next < 0) {
                next = pts;
            }
            // Each page goes out just before the first picture it belongs with.
            while (next >= 0 && pts >= next && !plan.pages.empty()) {
                const Bytes packet =
                    TeletextPackets(continuity, next, plan.pages[turn++ % plan.pages.size()]);
                result.insert(result.end(), packet.begin(), packet.end());
                next += kEvery;
            }
        }
        result.insert(result.end(), p, p + kPacket);
    }
    if (!rewrotePmt) {
        return false;
    }
    std::ofstream(out, std::ios::binary)
        .write(reinterpret_cast<const char*>(result.data()),
               static_cast<std::streamsize>(result.size()));
    return true;
}

bool AddTeletextSubtitles(const std::string& in, const std::string& out, int page,
                          const std::string& text) {
    return AddTeletext(in, out, {{{page, true, text}}, {{page, 2}}});
}
