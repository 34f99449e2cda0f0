#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// A teletext page a service announces in its PMT (teletext descriptor, EN 300 468 6.2.43).
struct TsTeletextPage {
    enum class Kind : std::uint8_t {
        Initial = 1,
        Subtitle = 2,
        AdditionalInfo = 3,
        Schedule = 4,
        HearingImpairedSubtitle = 5,
    };
    std::uint16_t pid = 0;
    std::string lang; ///< ISO 639-2 code as sent, e.g. "deu", "ger"
    Kind kind = Kind::Initial;
    /// The page as viewers dial it, 100 to 899.
    int page = 0;

    bool IsSubtitle() const {
        return kind == Kind::Subtitle || kind == Kind::HearingImpairedSubtitle;
    }
};

/// The teletext pages a PMT section (CRC included) announces, in its order. Pages with
/// non-decimal numbers (not dialable) and malformed descriptors are left out.
std::vector<TsTeletextPage> TeletextPagesOf(const std::vector<std::uint8_t>& pmtSection);
