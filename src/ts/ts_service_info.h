#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "ts_packet.h"
#include "ts_section.h"
#include "ts_si_tables.h"

/// A service's present and following events from some point of the recording on.
struct TsGuideEntry {
    /// File offset of the packet that completed the first section showing this pair.
    std::int64_t offset = 0;
    /// Null where there is none (between programmes) or none is known yet.
    std::shared_ptr<const TsEvent> present;
    std::shared_ptr<const TsEvent> following;
    /// Whether the section (0 present, 1 following) was seen: a null event is then "none".
    bool presentSeen = false;
    bool followingSeen = false;
};

/// A service's EIT present/following over the recording.
struct TsServiceGuide {
    std::uint16_t serviceId = 0;
    std::uint16_t transportStreamId = 0;
    std::uint16_t originalNetworkId = 0;
    /// Of this transport stream (table 0x4E), not of another (0x4F).
    bool actual = true;
    /// In the order seen, a new entry wherever the present or the following event (its event_id,
    /// or none) changes; a new copy of the same events updates the last entry. A service of
    /// another transport stream keeps one entry, kept up to date.
    std::vector<TsGuideEntry> entries;

    /// The entry in force at file offset `offset`: the last one seen at or before it, else the
    /// first (the guide seen a little after the start tells the start too); null without any.
    const TsGuideEntry* At(std::int64_t offset) const;
    /// The programme boundaries: the entries, after the first, whose present event differs from
    /// the one before.
    std::vector<const TsGuideEntry*> Boundaries() const;
};

/// A time the broadcast told (TDT or TOT).
struct TsTimeSample {
    std::int64_t offset = 0; ///< file offset of the packet that completed its section
    std::int64_t utc = 0;    ///< seconds since 1970-01-01
    bool tot = false;
};

/// What the broadcast itself tells about its services, collected from the packets of a recording
/// as they pass by: the service names (SDT), each service's present and following programmes as
/// they change (EIT p/f, with the offsets where each change was first seen) and the broadcast's
/// clock (TDT, TOT).
///
/// Memory stays bounded whatever the input: at most kServicesMax SDT services, kGuidesMax guides
/// of this transport stream with kEntriesMax entries between them (further changes are not
/// recorded), kOtherGuidesMax of other transport streams, kTimeSamplesMax time samples, and the
/// texts of TsSdtService and TsEvent cut as ts_si_tables.h says: some 20 MB at the very most, a
/// few kilobytes for a common recording. A section that repeats one seen before (same version and
/// CRC) is not parsed again.
class TsServiceInfo {
  public:
    static constexpr std::size_t kServicesMax = 1024;
    static constexpr std::size_t kGuidesMax = 64;
    static constexpr std::size_t kEntriesMax = 1024;
    static constexpr std::size_t kOtherGuidesMax = 256;
    static constexpr std::size_t kTimeSamplesMax = 4096;
    /// Seconds of broadcast time between the time samples kept; one going back is kept too.
    static constexpr std::int64_t kTimeSampleEvery = 60;

    /// Whether Feed wants the packets of `pid`: the SDT's, the EIT's and the time's (0x11, 0x12,
    /// 0x14).
    bool Wants(std::uint16_t pid) const {
        return pid == kTsSdtPid || pid == kTsEitPid || pid == kTsTimePid;
    }
    /// Takes a packet at file offset `offset`; others than Wants names are ignored, and so is a
    /// packet at or before the last one taken (so overlapping reads may be fed again).
    void Feed(std::int64_t offset, const TsPacket& packet, const std::uint8_t* data);
    /// Feeds the packets of a buffer of the file's bytes from `fileOffset` on (TsPacketWalker);
    /// `atEof` says the file ends where the buffer does.
    void FeedBytes(const std::uint8_t* data, std::size_t size, std::int64_t fileOffset, bool atEof);

    /// The services of the latest SDT sections: those of this transport stream first, then of
    /// others, each in section and loop order.
    const std::vector<TsSdtService>& Services() const { return m_services; }
    /// The service `serviceId`, that of this transport stream where there are several; or null.
    const TsSdtService* Service(std::uint16_t serviceId) const;

    /// The guides, in the order their services were first seen.
    const std::vector<TsServiceGuide>& Guides() const { return m_guides; }
    /// The guide of `serviceId`, that of this transport stream where there are several; or null.
    const TsServiceGuide* Guide(std::uint16_t serviceId) const;

    /// The first time told, then one wherever it is kTimeSampleEvery seconds on from the last kept
    /// or goes back more than a few seconds (recordings joined), up to kTimeSamplesMax.
    const std::vector<TsTimeSample>& TimeSamples() const { return m_times; }
    /// The last time told.
    std::optional<TsTimeSample> LatestTime() const { return m_latestTime; }
    /// The local time offsets of the last TOT.
    const std::vector<TsLocalTimeOffset>& LocalTimeOffsets() const { return m_offsets; }
    /// Minutes local time is ahead of UTC at `utc` in `country` (ISO 3166 alpha-3, any case;
    /// empty: the first the TOT names); nothing where the TOT names no such country.
    std::optional<int> LocalOffsetMinutes(std::string_view country, std::int64_t utc) const;

  private:
    // A section as last seen, to pass over its repeats.
    struct Seen {
        std::uint8_t version = 0xFF;
        std::uint32_t crc = 0;
    };
    struct SdtSection {
        Seen seen;
        std::vector<TsSdtService> services;
    };
    // (other transport stream, transport_stream_id, original_network_id)
    using SdtKey = std::tuple<bool, std::uint16_t, std::uint16_t>;
    // (other transport stream, original_network_id, transport_stream_id, service_id)
    using GuideKey = std::tuple<bool, std::uint16_t, std::uint16_t, std::uint16_t>;

    void OnSdt(const std::vector<std::uint8_t>& s);
    void OnEit(std::int64_t offset, const std::vector<std::uint8_t>& s);
    void OnTime(std::int64_t offset, const std::vector<std::uint8_t>& s);
    void Apply(TsServiceGuide& guide, int section, std::shared_ptr<const TsEvent> event,
               std::int64_t offset);
    void RebuildServices();

    std::int64_t m_lastOffset = -1;
    std::array<TsSectionAssembler, 3> m_assemblers; // SDT, EIT, time
    std::vector<std::vector<std::uint8_t>> m_sections;

    std::map<SdtKey, std::map<std::uint8_t, SdtSection>> m_sdt;
    std::size_t m_sdtServices = 0;
    std::vector<TsSdtService> m_services;

    std::vector<TsServiceGuide> m_guides;
    std::map<GuideKey, std::size_t> m_guideIndex;
    // Per guide, sections 0 and 1 as last seen.
    std::vector<std::array<Seen, 2>> m_guideSeen;
    std::size_t m_actualGuides = 0;
    std::size_t m_entries = 0;

    std::vector<TsTimeSample> m_times;
    std::optional<TsTimeSample> m_latestTime;
    std::vector<TsLocalTimeOffset> m_offsets;
};
