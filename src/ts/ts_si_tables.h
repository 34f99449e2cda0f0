#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The service information a DVB broadcast carries beside its programs (EN 300 468): service
// names (SDT), the programme guide's present and following events (EIT), and the time (TDT, TOT).
// The parsers take any bytes: a section whose structure does not fit (a loop or a descriptor
// running past its end, a failing CRC) gives nothing; a descriptor whose own fields do not fit is
// passed over. Texts are UTF-8 (TsDvbText), cut to the lengths below.

inline constexpr std::uint16_t kTsEitPid = 0x0012;
inline constexpr std::uint16_t kTsTimePid = 0x0014;
/// A time that the broadcast leaves undefined.
inline constexpr std::int64_t kTsNoTime = INT64_MIN;

/// The longest texts kept, in bytes of UTF-8.
inline constexpr std::size_t kTsNameMax = 256; ///< names, titles, item descriptions
inline constexpr std::size_t kTsShortTextMax = 1024;
inline constexpr std::size_t kTsExtendedTextMax = 4096; ///< the extended text and its items, each
inline constexpr std::size_t kTsEventItemsMax = 32;

/// A service as the SDT describes it (service descriptor, EN 300 468 6.2.33).
struct TsSdtService {
    std::uint16_t serviceId = 0;
    std::uint16_t transportStreamId = 0;
    std::uint16_t originalNetworkId = 0;
    /// Of the transport stream that carries the table (0x42), not of another (0x46).
    bool actual = true;
    /// service_type: 0x01 television, 0x02 radio, 0x16/0x19/0x1F television (SD, HD, HEVC), ...
    std::uint8_t type = 0;
    /// running_status: 1 not running, 2 starts in a few seconds, 3 pausing, 4 running, 5 off air.
    std::uint8_t runningStatus = 0;
    bool scrambled = false; ///< free_CA_mode
    std::string provider;
    std::string name;
};

/// One section of an SDT.
struct TsSdt {
    bool actual = true;
    std::uint16_t transportStreamId = 0;
    std::uint16_t originalNetworkId = 0;
    std::uint8_t version = 0;
    std::uint8_t section = 0;
    std::uint8_t lastSection = 0;
    std::vector<TsSdtService> services;
};

/// A genre of the content descriptor (EN 300 468 6.2.9, table 28).
struct TsGenre {
    std::uint8_t level1 = 0; ///< content_nibble_level_1
    std::uint8_t level2 = 0; ///< content_nibble_level_2
};

/// An age rating of the parental rating descriptor (6.2.28).
struct TsAgeRating {
    std::string country; ///< ISO 3166 alpha-3, as sent ("DEU", "fra")
    std::uint8_t rating = 0;
    /// The minimum age (rating + 3) for ratings 0x01-0x0F; 0 for none (0) or the broadcaster's
    /// own (0x10 on).
    int MinimumAge() const { return rating >= 0x01 && rating <= 0x0F ? rating + 3 : 0; }
};

/// An item of the extended event descriptor (6.2.15): "Regie", "Jean Dupont".
struct TsEventItem {
    std::string description;
    std::string text;
};

/// An event (programme) of the EIT.
struct TsEvent {
    std::uint16_t eventId = 0;
    /// UTC seconds since 1970-01-01; kTsNoTime where undefined.
    std::int64_t start = kTsNoTime;
    /// Seconds; -1 where undefined.
    std::int32_t duration = -1;
    /// running_status as for TsSdtService; 0 undefined.
    std::uint8_t runningStatus = 0;
    bool scrambled = false; ///< free_CA_mode
    /// ISO 639-2 code of the texts, as sent ("deu", "ger", "fre"); of the short event descriptor
    /// taken: the German one where there are several, else the first.
    std::string language;
    std::string title;
    std::string shortText;
    /// The extended event descriptors of the language, in descriptor_number order, their text
    /// fields joined into one text and their items into one list (an item without description
    /// goes on with the one before).
    std::string extendedText;
    std::vector<TsEventItem> items;
    std::vector<TsGenre> genres;
    std::vector<TsAgeRating> ratings;

    /// The German name of the first genre that has one (TsGenreName), or empty.
    std::string_view GenreName() const;
    /// The minimum age for `country` (case-insensitive; empty: the first rating), or 0.
    int MinimumAge(std::string_view country = {}) const;
};

/// One section of an EIT present/following (table 0x4E actual, 0x4F other): section 0 holds the
/// present event, section 1 the following one, either possibly none.
struct TsEit {
    bool actual = true;
    std::uint16_t serviceId = 0;
    std::uint16_t transportStreamId = 0;
    std::uint16_t originalNetworkId = 0;
    std::uint8_t version = 0;
    std::uint8_t section = 0;
    std::uint8_t lastSection = 0;
    std::vector<TsEvent> events;
};

/// A local time offset of the TOT (local time offset descriptor, 6.2.20).
struct TsLocalTimeOffset {
    std::string country; ///< ISO 3166 alpha-3, as sent
    std::uint8_t region = 0;
    int offsetMinutes = 0; ///< local time minus UTC
    /// UTC seconds when nextOffsetMinutes takes over; kTsNoTime where undefined.
    std::int64_t timeOfChange = kTsNoTime;
    int nextOffsetMinutes = 0;

    /// The offset in force at `utc`.
    int OffsetAt(std::int64_t utc) const {
        return timeOfChange != kTsNoTime && utc >= timeOfChange ? nextOffsetMinutes : offsetMinutes;
    }
};

/// A TDT or TOT: the broadcast's UTC and, from a TOT, its local time offsets.
struct TsBroadcastTime {
    bool tot = false;
    std::int64_t utc = 0; ///< seconds since 1970-01-01
    std::vector<TsLocalTimeOffset> offsets;
};

/// An SDT section (table 0x42 or 0x46); nothing where it is another table, not current, or does
/// not fit.
std::optional<TsSdt> TsParseSdt(const std::uint8_t* section, std::size_t size);

/// An EIT present/following section (0x4E or 0x4F); nothing for the schedule tables, a section
/// not current or one that does not fit.
std::optional<TsEit> TsParseEitPf(const std::uint8_t* section, std::size_t size);

/// A TDT (0x70) or TOT (0x73, its CRC checked).
std::optional<TsBroadcastTime> TsParseTime(const std::uint8_t* section, std::size_t size);

/// UTC seconds of a 40-bit DVB time (MJD, then hours, minutes and seconds in BCD, EN 300 468
/// Annex C); kTsNoTime where undefined (all ones) or not BCD.
std::int64_t TsDvbUtc(const std::uint8_t* field);

/// Seconds of a 24-bit BCD duration (hours, minutes, seconds); -1 where undefined or not BCD.
std::int32_t TsDvbDuration(const std::uint8_t* field);
