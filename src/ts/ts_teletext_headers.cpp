#include "ts_teletext_headers.h"

#include <algorithm>

#include "ts_fields.h"

namespace {

// EBU teletext data units (EN 300 472, 4.3): non-subtitle and subtitle data, of 44 bytes each.
constexpr std::uint8_t kTeletextUnit = 0x02;
constexpr std::uint8_t kSubtitleUnit = 0x03;
constexpr std::size_t kUnitLength = 0x2C;
// The framing code 0x27 as the PES carries it, bit-reversed.
constexpr std::uint8_t kFramingCode = 0xE4;

// Teletext goes on air least significant bit first; the PES carries each byte bit-reversed.
std::uint8_t Reversed(std::uint8_t b) {
    b = static_cast<std::uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<std::uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return static_cast<std::uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// The nibble a Hamming 8/4 byte (as the PES carries it) codes; -1 for a byte with a bit error,
// which is not corrected: the header comes again.
int Hamming(std::uint8_t pesByte) {
    static constexpr std::uint8_t kCode[16] = {0x15, 0x02, 0x49, 0x5E, 0x64, 0x73, 0x38, 0x2F,
                                               0xD0, 0xC7, 0x8C, 0x9B, 0xA1, 0xB6, 0xFD, 0xEA};
    const std::uint8_t air = Reversed(pesByte);
    const auto* found = std::find(std::begin(kCode), std::end(kCode), air);
    return found == std::end(kCode) ? -1 : static_cast<int>(found - std::begin(kCode));
}

} // namespace

TsTeletextHeaders::TsTeletextHeaders(std::vector<std::uint16_t> pids) {
    for (std::uint16_t pid : pids) {
        m_streams[pid];
    }
}

void TsTeletextHeaders::Feed(const TsPacket& packet, const std::uint8_t* data) {
    if (!packet.Valid()) {
        return;
    }
    const auto found = m_streams.find(packet.Pid());
    if (found == m_streams.end()) {
        return;
    }
    Collecting& c = found->second;
    if (packet.Scrambled() || packet.ErrorFlag()) {
        c.open = false;
        return;
    }
    const std::size_t at = packet.PayloadOffset();
    if (at == 0) {
        return; // an adaptation field alone: the continuity counter stays
    }
    const int continuity = packet.Continuity();
    const bool inOrder = c.continuity < 0 || continuity == ((c.continuity + 1) & 0x0F);
    c.continuity = continuity;
    if (!inOrder) {
        c.open = false; // the PES packet being collected lost some of its bytes
    }
    if (packet.PayloadStart()) {
        if (c.open) {
            Read(found->first, c.pes);
        }
        c.pes.clear();
        c.open = true;
    }
    if (!c.open) {
        return;
    }
    c.pes.insert(c.pes.end(), data + at, data + packet.Size());
    if (c.pes.size() > kMaxPes) {
        c.open = false;
    }
}

void TsTeletextHeaders::Finish() {
    for (auto& [pid, c] : m_streams) {
        if (c.open) {
            Read(pid, c.pes);
        }
        c.open = false;
        c.pes.clear();
    }
}

void TsTeletextHeaders::Read(std::uint16_t pid, const std::vector<std::uint8_t>& pes) {
    // A private stream 1 PES packet: its header, then the data identifier of EBU data
    // (0x10 to 0x1F), then data units.
    if (pes.size() < 10 || pes[0] != 0 || pes[1] != 0 || pes[2] != 1 || pes[3] != 0xBD) {
        return;
    }
    const std::size_t declared = TsRead16(pes.data() + 4);
    const std::size_t end = declared != 0 ? std::min(pes.size(), 6 + declared) : pes.size();
    const std::size_t i = 9 + std::size_t{pes[8]};
    if (i >= end || pes[i] < 0x10 || pes[i] > 0x1F) {
        return;
    }
    // Data units are laid out as descriptors are: an id, a length, the bytes.
    TsForEachDescriptor(pes.data() + i + 1, end - i - 1,
                        [&](std::uint8_t id, const std::uint8_t* unit, std::size_t length) {
                            if ((id == kTeletextUnit || id == kSubtitleUnit) &&
                                length == kUnitLength) {
                                ReadHeader(pid, unit);
                            }
                        });
}

void TsTeletextHeaders::ReadHeader(std::uint16_t pid, const std::uint8_t* unit) {
    // unit: field and line, framing code, the magazine and row address (two Hamming bytes),
    // then the row's 40 bytes; a header (row 0) starts with the page number's units and tens,
    // the subcode with control bits C4 to C6, and C7 to C14.
    if (unit[1] != kFramingCode) {
        return;
    }
    const int address = Hamming(unit[2]);
    const int rowHigh = Hamming(unit[3]);
    if (address < 0 || rowHigh < 0 || (address >> 3 | rowHigh << 1) != 0) {
        return;
    }
    int nibbles[8];
    for (int k = 0; k < 8; ++k) {
        nibbles[k] = Hamming(unit[4 + k]);
        if (nibbles[k] < 0) {
            return;
        }
    }
    const bool subtitle = (nibbles[5] & 0x08) != 0; // C6, in the subcode's last nibble
    if (!subtitle || nibbles[0] > 9 || nibbles[1] > 9) {
        return;
    }
    const int magazine = (address & 0x07) == 0 ? 8 : address & 0x07;
    m_subtitles[pid].insert(magazine * 100 + nibbles[1] * 10 + nibbles[0]);
}

void TsTeletextHeaders::AddUnannounced(const std::vector<TsStream>& streams,
                                       std::vector<TsTeletextPage>* pages) const {
    const std::vector<TsTeletextPage> announced = *pages;
    for (const auto& [pid, found] : m_subtitles) {
        for (const int number : found) {
            TsTeletextPage page;
            page.pid = pid;
            page.kind = TsTeletextPage::Kind::Subtitle;
            page.page = number;
            bool known = false;
            for (const TsTeletextPage& a : announced) {
                known = known || (a.pid == pid && a.page == number);
                if (a.pid == pid && (page.lang.empty() || a.page / 100 == number / 100)) {
                    page.lang = a.lang;
                }
            }
            for (const TsStream& s : streams) {
                if (s.pid == pid && page.lang.empty()) {
                    page.lang = s.lang;
                }
            }
            if (!known) {
                pages->push_back(page);
            }
        }
    }
}
