/*
 * Turns packets of three PIDs into lists of services, programme changes and clock readings while a
 * recording is read front to back. Feed passes a packet to its PID's section assembler and hands
 * completed sections to OnSdt, OnEit or OnTime. The first two return early when version and CRC
 * match what they saw last, else parse the section and merge it into the stored tables, through
 * Apply for the guides. Running totals enforce the size limits and must change together with the
 * containers they count. Pointers given out by the lookups hold until more packets are fed.
 */
#include "ts_service_info.h"

#include <algorithm>

#include "ts_packet_walker.h"
#include "ts_si_section.h"

namespace {

constexpr std::size_t kSdtTablesMax = 64;
constexpr std::size_t kLocalOffsetsMax = 64;
// A time going back by this much or less is one clock read a little after another.
constexpr std::int64_t kTimeJitter = 2;

// Reads the section's last four bytes, high byte first; the callers check the size before, as
// fewer than four would underflow the index.
std::uint32_t CrcOf(const std::vector<std::uint8_t>& s) {
    const std::size_t n = s.size();
    return (std::uint32_t{s[n - 4]} << 24) | (std::uint32_t{s[n - 3]} << 16) |
           (std::uint32_t{s[n - 2]} << 8) | s[n - 1];
}

// Two nulls match (still no event) and null differs from an event; otherwise the event_id alone
// decides, so a corrected title is no change.
bool Same(const std::shared_ptr<const TsEvent>& a, const std::shared_ptr<const TsEvent>& b) {
    return a == nullptr ? b == nullptr : b != nullptr && a->eventId == b->eventId;
}

// Setting bit 0x20 folds ASCII case: 'D' (0x44) and 'd' (0x64) both give 0x64.
bool SameCountry(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x | 0x20) == (y | 0x20);
           });
}

// A match of this transport stream wins at once; the first of another stream is held back in case
// none comes.
template <class T, class Key> const T* Preferring(const std::vector<T>& items, Key key) {
    const T* other = nullptr;
    for (const T& item : items) {
        if (key(item)) {
            if (item.actual) {
                return &item;
            }
            other = other ? other : &item;
        }
    }
    return other;
}

} // namespace

const TsGuideEntry* TsServiceGuide::At(std::int64_t offset) const {
    if (entries.empty()) {
        return nullptr;
    }
    // Needs entries sorted by offset, which Feed ensures by taking rising offsets only. With
    // entries at 100 and 500, offset 300 gives the first and 500 the second; of two at the same
    // offset the later one wins.
    const auto after =
        std::upper_bound(entries.begin(), entries.end(), offset,
                         [](std::int64_t at, const TsGuideEntry& e) { return at < e.offset; });
    return after == entries.begin() ? &entries.front() : &*(after - 1);
}

std::vector<const TsGuideEntry*> TsServiceGuide::Boundaries() const {
    std::vector<const TsGuideEntry*> out;
    for (std::size_t i = 1; i < entries.size(); ++i) {
        // Entries that differ only in their following event are passed over here.
        if (!Same(entries[i].present, entries[i - 1].present)) {
            out.push_back(&entries[i]);
        }
    }
    return out;
}

void TsServiceInfo::Feed(std::int64_t offset, const TsPacket& packet, const std::uint8_t* data) {
    if (!packet.Valid() || !Wants(packet.Pid()) || offset <= m_lastOffset) {
        return;
    }
    // One mark serves all three PIDs. It starts at -1, so a packet at offset 0 is taken.
    m_lastOffset = offset;
    const std::uint16_t pid = packet.Pid();
    // Each PID needs its own assembler, since sections of different PIDs arrive interleaved.
    const std::size_t which = pid == kTsSdtPid ? 0 : pid == kTsEitPid ? 1 : 2;
    m_sections.clear();
    m_assemblers[which].Feed(packet, data, &m_sections);
    for (const std::vector<std::uint8_t>& s : m_sections) {
        if (which == 0) {
            OnSdt(s);
        } else if (which == 1) {
            OnEit(offset, s);
        } else {
            OnTime(offset, s);
        }
    }
}

void TsServiceInfo::FeedBytes(const std::uint8_t* data, std::size_t size, std::int64_t fileOffset,
                              bool atEof) {
    TsPacketWalker walker(data, size, fileOffset, atEof);
    while (walker.Next()) {
        const TsPacket packet = walker.Packet();
        if (Wants(packet.Pid())) {
            Feed(walker.Offset(), packet, walker.Data());
        }
    }
}

void TsServiceInfo::OnSdt(const std::vector<std::uint8_t>& s) {
    if (s.size() < 16 || (s[0] != 0x42 && s[0] != 0x46)) {
        return;
    }
    // The first member is false for this transport stream, which makes its tables sort first in
    // the map.
    const SdtKey key{s[0] != 0x42, TsRead16(&s[3]), TsRead16(&s[8])};
    const Seen seen{static_cast<std::uint8_t>((s[5] >> 1) & 0x1F), CrcOf(s)};
    const auto table = m_sdt.find(key);
    if (table != m_sdt.end()) {
        const auto section = table->second.find(s[6]);
        if (section != table->second.end() && section->second.seen.version == seen.version &&
            section->second.seen.crc == seen.crc) {
            return;
        }
    } else if (m_sdt.size() == kSdtTablesMax) {
        return;
    }
    // Parsed before the map is touched, so a section that fails takes up no table slot and is
    // tried again when it is repeated.
    std::optional<TsSdt> sdt = TsParseSdt(s.data(), s.size());
    if (!sdt) {
        return;
    }
    auto& sections = m_sdt[key];
    // A new version replaces the table: its other sections come again.
    for (auto it = sections.begin(); it != sections.end();) {
        // With sections 0 and 1 held at version 3, a section 0 of version 4 removes both; section
        // 1 returns with its own version 4 copy. Their services leave the running total here,
        // before the room is worked out.
        if (it->second.seen.version != seen.version || it->first == sdt->section) {
            m_sdtServices -= it->second.services.size();
            it = sections.erase(it);
        } else {
            ++it;
        }
    }
    SdtSection& section = sections[sdt->section];
    section.seen = seen;
    section.services = std::move(sdt->services);
    // With 1020 services held in all tables, a section of 10 keeps its first 4. The total never
    // exceeds the limit, so the subtraction cannot wrap.
    section.services.resize(std::min(section.services.size(), kServicesMax - m_sdtServices));
    m_sdtServices += section.services.size();
    RebuildServices();
}

void TsServiceInfo::RebuildServices() {
    m_services.clear();
    for (const auto& [key, sections] : m_sdt) { // this transport stream's first: `false` < `true`
        for (const auto& [number, section] : sections) {
            m_services.insert(m_services.end(), section.services.begin(), section.services.end());
        }
    }
}

void TsServiceInfo::OnEit(std::int64_t offset, const std::vector<std::uint8_t>& s) {
    if (s.size() < 18 || (s[0] != 0x4E && s[0] != 0x4F) || s[6] > 1) {
        return;
    }
    const bool actual = s[0] == 0x4E;
    const GuideKey key{!actual, TsRead16(&s[10]), TsRead16(&s[8]), TsRead16(&s[3])};
    const Seen seen{static_cast<std::uint8_t>((s[5] >> 1) & 0x1F), CrcOf(s)};
    const int number = s[6];
    auto index = m_guideIndex.find(key);
    if (index != m_guideIndex.end()) {
        // An unseen slot has version 0xFF, which no 5-bit version equals, so the first copy of
        // each section gets through.
        const Seen& last = m_guideSeen[index->second][static_cast<std::size_t>(number)];
        if (last.version == seen.version && last.crc == seen.crc) {
            return;
        }
    } else if ((actual && (m_actualGuides == kGuidesMax || m_entries == kEntriesMax)) ||
               (!actual && m_guides.size() - m_actualGuides == kOtherGuidesMax)) {
        return;
    }
    std::optional<TsEit> eit = TsParseEitPf(s.data(), s.size());
    if (!eit) {
        return;
    }
    // The guide, its seen slots and its index entry are added together: m_guides and m_guideSeen
    // share positions, and the index stores a position because growth moves the elements.
    if (index == m_guideIndex.end()) {
        TsServiceGuide guide;
        guide.serviceId = eit->serviceId;
        guide.transportStreamId = eit->transportStreamId;
        guide.originalNetworkId = eit->originalNetworkId;
        guide.actual = actual;
        m_guides.push_back(std::move(guide));
        m_guideSeen.emplace_back();
        m_actualGuides += actual ? 1 : 0;
        index = m_guideIndex.emplace(key, m_guides.size() - 1).first;
    }
    m_guideSeen[index->second][static_cast<std::size_t>(number)] = seen;
    std::shared_ptr<const TsEvent> event;
    // A section without events leaves `event` null, which Apply records as seen with none.
    if (!eit->events.empty()) {
        event = std::make_shared<const TsEvent>(std::move(eit->events.front()));
    }
    Apply(m_guides[index->second], number, std::move(event), offset);
}

void TsServiceInfo::Apply(TsServiceGuide& guide, int section, std::shared_ptr<const TsEvent> event,
                          std::int64_t offset) {
    std::vector<TsGuideEntry>& entries = guide.entries;
    const bool present = section == 0;
    // The first section opens the entry with one half filled. A guide of another transport stream
    // goes on overwriting that entry, which m_entries does not count.
    if (entries.empty() || !guide.actual) {
        if (entries.empty()) {
            if (guide.actual && m_entries == kEntriesMax) {
                return;
            }
            m_entries += guide.actual ? 1 : 0;
            entries.push_back({offset, nullptr, nullptr, false, false});
        }
        TsGuideEntry& only = entries.back();
        (present ? only.present : only.following) = std::move(event);
        (present ? only.presentSeen : only.followingSeen) = true;
        return;
    }
    TsGuideEntry& last = entries.back();
    std::shared_ptr<const TsEvent>& slot = present ? last.present : last.following;
    bool& seen = present ? last.presentSeen : last.followingSeen;
    // Filling the missing half or refreshing the same event keeps the entry's offset, so it still
    // tells when the pair began to show.
    if (!seen || Same(slot, event)) {
        slot = std::move(event); // the first copy, or a newer one of the same event
        seen = true;
        return;
    }
    if (m_entries == kEntriesMax) {
        return;
    }
    // A copy is changed rather than `last`, so the older entry keeps its events.
    TsGuideEntry next = last;
    next.offset = offset;
    if (present) {
        // The following event that starts now is no longer the following one.
        if (Same(next.following, event)) {
            // From present 10 and following 11, a section 0 with 11 gives an entry with following
            // unseen. A section 1 with 12 then fills that entry in place, so the programme change
            // costs one entry, not two.
            next.following = nullptr;
            next.followingSeen = false;
        }
        next.present = std::move(event);
    } else {
        next.following = std::move(event);
    }
    entries.push_back(std::move(next));
    ++m_entries;
}

void TsServiceInfo::OnTime(std::int64_t offset, const std::vector<std::uint8_t>& s) {
    const std::optional<TsBroadcastTime> time = TsParseTime(s.data(), s.size());
    if (!time) {
        return;
    }
    const TsTimeSample sample{offset, time->utc, time->tot};
    m_latestTime = sample;
    // Only a TOT carries offsets; a TDT must leave those of the last TOT standing.
    if (time->tot) {
        m_offsets.assign(time->offsets.begin(),
                         time->offsets.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                     time->offsets.size(), kLocalOffsetsMax)));
    }
    // After a kept time of 1000, 1060 is kept and 1059 is not; going back, 997 is kept while 998
    // passes as jitter.
    if (m_times.size() < kTimeSamplesMax &&
        (m_times.empty() || sample.utc >= m_times.back().utc + kTimeSampleEvery ||
         sample.utc < m_times.back().utc - kTimeJitter)) {
        m_times.push_back(sample);
    }
}

const TsSdtService* TsServiceInfo::Service(std::uint16_t serviceId) const {
    return Preferring(m_services,
                      [serviceId](const TsSdtService& s) { return s.serviceId == serviceId; });
}

const TsServiceGuide* TsServiceInfo::Guide(std::uint16_t serviceId) const {
    return Preferring(m_guides,
                      [serviceId](const TsServiceGuide& g) { return g.serviceId == serviceId; });
}

std::optional<int> TsServiceInfo::LocalOffsetMinutes(std::string_view country,
                                                     std::int64_t utc) const {
    for (const TsLocalTimeOffset& o : m_offsets) {
        // The first match decides, so of several regions of a country the one listed first is
        // used.
        if (country.empty() || SameCountry(o.country, country)) {
            return o.OffsetAt(utc);
        }
    }
    return std::nullopt;
}
