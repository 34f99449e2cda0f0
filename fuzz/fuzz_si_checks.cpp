// CheckServiceInfo (see fuzz_checks.h).
#include <string>
#include <vector>

#include "fuzz_checks.h"
#include "ts_dvb_text.h"
#include "ts_section.h"
#include "ts_service_info.h"
#include "ts_si_tables.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Walks the string one character at a time: the lead byte alone gives the length, then each
// following byte must have the form 10xxxxxx. Lead bytes 0x80 to 0xC1 and 0xF5 upwards give length
// 0 and fail, as does a character cut off by the end of the string. For example, C3 A4 is one
// character of 2 bytes, while a lone C3 fails because 0 + 2 > 1. An empty string passes.
bool ValidUtf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<std::uint8_t>(s[i]);
        const std::size_t n = b < 0x80                 ? 1
                              : b >= 0xC2 && b <= 0xDF ? 2
                              : b >= 0xE0 && b <= 0xEF ? 3
                              : b >= 0xF0 && b <= 0xF4 ? 4
                                                       : 0;
        if (n == 0 || i + n > s.size()) {
            return false;
        }
        for (std::size_t k = 1; k < n; ++k) {
            if ((static_cast<std::uint8_t>(s[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += n;
    }
    return true;
}

// The limit counts bytes, not characters, so a text shortened to fit must also have been cut
// between characters to pass the second check.
void CheckText(const std::string& s, std::size_t max) {
    FUZZ_CHECK(s.size() <= max);
    FUZZ_CHECK(ValidUtf8(s));
}

void CheckEvent(const TsEvent& e) {
    CheckText(e.title, kTsNameMax);
    CheckText(e.shortText, kTsShortTextMax);
    CheckText(e.extendedText, kTsExtendedTextMax);
    FUZZ_CHECK(e.items.size() <= kTsEventItemsMax);
    // Each item text may reach the extended text limit by itself, but descriptions and texts of
    // all items together share that one limit too.
    std::size_t items = 0;
    for (const TsEventItem& item : e.items) {
        CheckText(item.description, kTsNameMax);
        CheckText(item.text, kTsExtendedTextMax);
        items += item.description.size() + item.text.size();
    }
    FUZZ_CHECK(items <= kTsExtendedTextMax);
    FUZZ_CHECK(e.genres.size() <= 8 && e.ratings.size() <= 32);
    // -1 is the only negative duration let through, and the upper bound is exclusive: 359999
    // passes, 360000 does not.
    FUZZ_CHECK(e.duration >= -1 && e.duration < 100 * 3600);
    const int age = e.MinimumAge();
    FUZZ_CHECK(age == 0 || (age >= 4 && age <= 18));
    (void)e.GenreName();
}

void CheckService(const TsSdtService& s) {
    CheckText(s.provider, kTsNameMax);
    CheckText(s.name, kTsNameMax);
}

void CheckParsers(const std::uint8_t* d, std::size_t n) {
    if (const std::optional<TsSdt> sdt = TsParseSdt(d, n)) {
        // A CRC run over a whole section including its own CRC field comes to 0. The span is the 3
        // header bytes plus the 12-bit length: d[1] = 0xF0 and d[2] = 0x11 give 3 + 17 = 20 bytes.
        // Reading d[1] and d[2] relies on the parser having accepted the input first.
        FUZZ_CHECK(TsCrc32(d, 3 + (((d[1] & 0x0F) << 8) | d[2])) == 0);
        for (const TsSdtService& s : sdt->services) {
            CheckService(s);
        }
    }
    if (const std::optional<TsEit> eit = TsParseEitPf(d, n)) {
        FUZZ_CHECK(eit->section == d[6]);
        for (const TsEvent& e : eit->events) {
            CheckEvent(e);
        }
    }
    if (const std::optional<TsBroadcastTime> t = TsParseTime(d, n)) {
        FUZZ_CHECK(t->utc != kTsNoTime);
        // Offsets may be present only where tot is set.
        FUZZ_CHECK(t->tot || t->offsets.empty());
        for (const TsLocalTimeOffset& o : t->offsets) {
            FUZZ_CHECK(o.offsetMinutes > -100 * 60 && o.offsetMinutes < 100 * 60);
        }
    }
}

void CheckCollected(const TsServiceInfo& info) {
    FUZZ_CHECK(info.Services().size() <= TsServiceInfo::kServicesMax);
    for (const TsSdtService& s : info.Services()) {
        CheckService(s);
    }
    FUZZ_CHECK(info.Guides().size() <= TsServiceInfo::kGuidesMax + TsServiceInfo::kOtherGuidesMax);
    std::size_t entries = 0;
    for (const TsServiceGuide& g : info.Guides()) {
        // Only the guides marked actual count towards kEntriesMax; the others are held to exactly
        // one entry each below.
        entries += g.actual ? g.entries.size() : 0;
        FUZZ_CHECK(!g.entries.empty());
        FUZZ_CHECK(g.actual || g.entries.size() == 1);
        for (std::size_t i = 0; i < g.entries.size(); ++i) {
            const TsGuideEntry& e = g.entries[i];
            // Equal neighbouring offsets are allowed, but an entry may never lie before its
            // predecessor.
            FUZZ_CHECK(i == 0 || e.offset >= g.entries[i - 1].offset);
            FUZZ_CHECK(g.At(e.offset) != nullptr);
            // The implication runs one way: an event needs its seen flag, while the flag may be
            // set with no event.
            FUZZ_CHECK(e.presentSeen || e.present == nullptr);
            FUZZ_CHECK(e.followingSeen || e.following == nullptr);
            for (const auto& event : {e.present, e.following}) {
                if (event) {
                    CheckEvent(*event);
                }
            }
        }
        // With n entries there can be at most n - 1 boundaries; the comparison can hold only
        // because empty guides were ruled out above.
        FUZZ_CHECK(g.Boundaries().size() < g.entries.size());
        FUZZ_CHECK(info.Guide(g.serviceId) != nullptr);
    }
    FUZZ_CHECK(entries <= TsServiceInfo::kEntriesMax);
    FUZZ_CHECK(info.TimeSamples().size() <= TsServiceInfo::kTimeSamplesMax);
    // A latest time must exist exactly when at least one sample is kept.
    FUZZ_CHECK(info.TimeSamples().empty() == !info.LatestTime());
    (void)info.LocalOffsetMinutes("", 0);
}

// Packets carrying `section` on `pid`, the packet `lose` (if any) left out.
Bytes Packets(std::uint16_t pid, const Bytes& section, std::uint8_t& continuity, int lose) {
    Bytes out;
    std::size_t at = 0;
    // The index == 0 condition makes an empty section still produce one packet, holding only the
    // pointer byte and filling.
    for (int index = 0; at < section.size() || index == 0; ++index) {
        // 0x40 marks the packet in which a section starts, and 0x10 says payload without an
        // adaptation field. The counter belongs to the caller, so it runs on from one section to
        // the next; only its low 4 bits are sent.
        Bytes p = {kTsSyncByte, static_cast<std::uint8_t>((index == 0 ? 0x40 : 0) | (pid >> 8)),
                   static_cast<std::uint8_t>(pid),
                   static_cast<std::uint8_t>(0x10 | (continuity++ & 0x0F))};
        // A pointer of 0 puts the section directly behind this byte. It costs the first packet one
        // byte of room: a 200-byte section is split into 183 and 17 bytes.
        if (index == 0) {
            p.push_back(0);
        }
        const std::size_t take = std::min(kTsPacketSize - p.size(), section.size() - at);
        p.insert(p.end(), section.begin() + static_cast<std::ptrdiff_t>(at),
                 section.begin() + static_cast<std::ptrdiff_t>(at + take));
        p.resize(kTsPacketSize, 0xFF);
        at += take;
        // The counter and `at` have already moved on, so a dropped packet leaves a real gap in
        // both numbering and content. A `lose` beyond the last index drops nothing.
        if (index != lose) {
            out.insert(out.end(), p.begin(), p.end());
        }
    }
    return out;
}

} // namespace

void CheckServiceInfo(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return;
    }
    const std::uint8_t mode = data[0];
    ++data;
    --size;
    TsServiceInfo info;
    if ((mode & 1) == 0) {
        info.FeedBytes(data, size, 0, (mode & 2) == 0);
        CheckParsers(data, size);
        // The mode byte also serves as the text limit, so small limits get tried as well, 0 among
        // them.
        CheckText(TsDvbText(data, size, mode), mode);
        CheckCollected(info);
        return;
    }
    // Pieces: a control byte (PID, sealed, a lost packet), two bytes of length, the bytes.
    static constexpr std::uint16_t kPids[] = {kTsSdtPid, kTsEitPid, kTsTimePid, kTsSdtPid};
    std::uint8_t continuity[4] = {};
    std::int64_t offset = 0;
    std::size_t at = 0;
    // One or two bytes left over at the end are ignored; the condition also keeps size - at - 3
    // from wrapping below zero.
    while (at + 3 <= size) {
        const std::uint8_t control = data[at];
        const std::size_t length =
            std::min<std::size_t>(size - at - 3, ((data[at + 1] << 8) | data[at + 2]) & 0x0FFF);
        Bytes section(data + at + 3, data + at + 3 + length);
        at += 3 + length;
        CheckText(TsDvbText(section.data(), section.size(), control), control);
        // Sealing needs the 3 header bytes, so shorter pieces go on as they are.
        if ((control & 0x04) != 0 && section.size() >= 3) {
            section = TsSealSection(std::move(section));
        }
        CheckParsers(section.data(), section.size());
        // Two bits can't index outside the four PIDs. Values 0 and 3 share the SDT PID but keep
        // separate counters, so mixing them can make the numbering on that PID jump.
        const std::size_t pid = control & 0x03;
        // A control byte of 0x2D means the EIT PID, sealed, with packet 2 left out; -1 matches no
        // packet.
        const int lose = (control & 0x08) != 0 ? control >> 4 : -1;
        const Bytes packets = Packets(kPids[pid], section, continuity[pid], lose);
        for (std::size_t p = 0; p < packets.size(); p += kTsPacketSize) {
            info.Feed(offset, TsPacket(packets.data() + p, kTsPacketSize), packets.data() + p);
            // Only delivered packets advance the offset, so a lost one shows in the continuity
            // counter alone.
            offset += kTsPacketSize;
        }
    }
    CheckCollected(info);
}
