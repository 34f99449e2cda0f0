/*
 * Parses the section once with TsReadPmt and joins its entries' teletext pages into one list.
 */
#include "ts_teletext.h"

#include "ts_pmt.h"

std::vector<TsTeletextPage> TeletextPagesOf(const std::vector<std::uint8_t>& s) {
    std::vector<TsTeletextPage> pages;
    // A section that does not parse yields an empty list.
    if (const std::optional<TsPmt> pmt = TsReadPmt(s)) {
        for (const TsPmtEntry& entry : pmt->entries) {
            pages.insert(pages.end(), entry.teletextPages.begin(), entry.teletextPages.end());
        }
    }
    return pages;
}
