#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Writes the service information of test recordings: SDT, EIT present/following, TDT and TOT
// sections, their packets, and a recording with them woven in. Texts are written as given: bytes
// of a DVB text field (a table choice first where wanted), so tests can send any character table.

using SiBytes = std::vector<std::uint8_t>;

/// A service of the SDT.
struct SiService {
    std::uint16_t id = 0;
    std::uint8_t type = 0x01; ///< service_type: 0x01 television
    std::string provider;
    std::string name;
};

/// An event of the EIT present/following.
struct SiEvent {
    std::uint16_t id = 0;
    std::int64_t start = 0; ///< UTC seconds since 1970-01-01
    std::int32_t duration = 0;
    std::uint8_t running = 4; ///< running_status: 4 running, 1 not running
    std::string language = "deu";
    std::string title;
    std::string shortText;
    /// The text of each extended event descriptor, in order (numbered 0 to n - 1); the items go
    /// into the first (one is made for them where there is no text).
    std::vector<std::string> extended;
    std::vector<std::pair<std::string, std::string>> items;
    /// Content descriptor bytes: level 1 in the high nibble, level 2 in the low one.
    std::vector<std::uint8_t> genres;
    /// Parental ratings: country (3 letters) and rating (minimum age - 3).
    std::vector<std::pair<std::string, std::uint8_t>> ratings;
};

/// A running programme of `duration` seconds from `start` (UTC) with its title alone.
inline SiEvent SiProgramme(std::uint16_t id, std::int64_t start, std::int32_t duration,
                           std::string title) {
    SiEvent event;
    event.id = id;
    event.start = start;
    event.duration = duration;
    event.title = std::move(title);
    return event;
}

/// A local time offset of the TOT.
struct SiLocalOffset {
    std::string country = "DEU";
    int minutes = 60;        ///< local time minus UTC
    std::int64_t change = 0; ///< UTC seconds when nextMinutes takes over
    int nextMinutes = 120;
};

/// An SDT section (0x42 actual, 0x46 other) listing `services`.
SiBytes SiSdtSection(std::uint16_t transportStreamId, std::uint16_t networkId,
                     const std::vector<SiService>& services, bool actual = true,
                     std::uint8_t version = 0);

/// An EIT present/following section (0x4E actual, 0x4F other) of `serviceId`: section 0
/// (present) or 1 (following) with `event`, or with none.
SiBytes SiEitSection(std::uint16_t serviceId, int section, const std::optional<SiEvent>& event,
                     bool actual = true, std::uint8_t version = 0,
                     std::uint16_t transportStreamId = 1, std::uint16_t networkId = 1);

/// A TDT telling `utc`.
SiBytes SiTdtSection(std::int64_t utc);
/// A TOT telling `utc` with a local time offset descriptor of `offsets` (none: no descriptor).
SiBytes SiTotSection(std::int64_t utc, const std::vector<SiLocalOffset>& offsets = {});

/// The packets that carry `section` on `pid`, as many as it takes; `continuity` goes on from
/// packet to packet.
SiBytes SiPackets(std::uint16_t pid, const SiBytes& section, std::uint8_t& continuity);

/// `ts` with each `packets` put in before the packet at its offset (a multiple of 188, in any
/// order; at the size of `ts`: appended).
SiBytes SiInsertPackets(const SiBytes& ts, std::vector<std::pair<std::size_t, SiBytes>> inserts);

/// What WithServiceInformation weaves into a recording.
struct SiPlan {
    std::uint16_t serviceId = 1;
    std::uint16_t transportStreamId = 1;
    std::uint16_t networkId = 1;
    /// The SDT; none where empty.
    std::vector<SiService> services;
    /// The programmes, one after the other, each following until it is present: the first from
    /// the start, the others from their offsets in `ts` in `startsAt` (the second's first).
    std::vector<SiEvent> programmes;
    std::vector<std::size_t> startsAt;
    /// The broadcast time at the start (TDT and TOT follow the bytes at bytesPerSecond); no time
    /// tables where 0.
    std::int64_t utc = 0;
    double bytesPerSecond = 500000;
    std::vector<SiLocalOffset> localOffsets;
    /// Packets of the recording between two rounds of tables.
    std::size_t every = 500;
};

/// A recording with service information woven in.
struct SiRecording {
    SiBytes bytes;
    /// For each programme after the first, the offset of the packet that completes the first EIT
    /// section naming it present: where a reader sees the programme change.
    std::vector<std::int64_t> changes;
};

/// `ts` (whole packets) with the packets it had on the SDT, EIT and time PIDs left out and those
/// of `plan` put in: a round of tables (SDT, EIT present and following, TDT, TOT) every
/// `plan.every` packets and at each programme start.
SiRecording WithServiceInformation(const SiBytes& ts, const SiPlan& plan);
