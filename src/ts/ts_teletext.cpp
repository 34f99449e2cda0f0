#include "ts_teletext.h"

namespace {

constexpr std::uint8_t kTeletextDescriptor = 0x56;
constexpr std::size_t kEntrySize = 5;

// The page number's two BCD digits; -1 where one is no decimal digit.
int PageUnits(std::uint8_t bcd) {
    const int tens = bcd >> 4;
    const int ones = bcd & 0x0F;
    return tens > 9 || ones > 9 ? -1 : tens * 10 + ones;
}

void ReadDescriptor(std::uint16_t pid, const std::uint8_t* d, std::size_t n,
                    std::vector<TsTeletextPage>* out) {
    for (std::size_t i = 0; i + kEntrySize <= n; i += kEntrySize) {
        const std::uint8_t* e = d + i;
        const int units = PageUnits(e[4]);
        const int kind = e[3] >> 3;
        if (units < 0 || kind < 1 || kind > 5) {
            continue;
        }
        // Magazine 0 is sent for magazine 8.
        const int magazine = (e[3] & 0x07) == 0 ? 8 : e[3] & 0x07;
        TsTeletextPage page;
        page.pid = pid;
        page.lang.assign(reinterpret_cast<const char*>(e), 3);
        page.kind = static_cast<TsTeletextPage::Kind>(kind);
        page.page = magazine * 100 + units;
        out->push_back(page);
    }
}

} // namespace

std::vector<TsTeletextPage> TeletextPagesOf(const std::vector<std::uint8_t>& s) {
    std::vector<TsTeletextPage> pages;
    if (s.size() < 16) {
        return pages;
    }
    const std::size_t end = s.size() - 4; // before the CRC
    const std::size_t infoLength = ((s[10] & 0x0F) << 8) | s[11];
    std::size_t i = 12 + infoLength;
    while (i + 5 <= end) {
        const auto pid = static_cast<std::uint16_t>(((s[i + 1] & 0x1F) << 8) | s[i + 2]);
        const std::size_t esInfo = ((s[i + 3] & 0x0F) << 8) | s[i + 4];
        const std::size_t esEnd = i + 5 + esInfo;
        if (esEnd > end) {
            break;
        }
        for (std::size_t d = i + 5; d + 2 <= esEnd;) {
            const std::size_t length = s[d + 1];
            if (d + 2 + length > esEnd) {
                break;
            }
            if (s[d] == kTeletextDescriptor) {
                ReadDescriptor(pid, s.data() + d + 2, length, &pages);
            }
            d += 2 + length;
        }
        i = esEnd;
    }
    return pages;
}
