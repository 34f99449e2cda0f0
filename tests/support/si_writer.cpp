/*
 * Serialises DVB service information and weaves it into a transport stream in three stages. The
 * section builders append big-endian fields, BCD times and length-prefixed texts to a byte vector;
 * where a loop's length is known only afterwards, they reserve two bytes and fill them in later.
 * SiPackets cuts a finished section into 188-byte packets, with the continuity counter kept by the
 * caller. WithServiceInformation runs both for each round of tables while it copies the recording,
 * and SiInsertPackets splices ready-made packets in at given offsets.
 */
#include "si_writer.h"

#include <algorithm>

#include "ts_packet.h"
#include "ts_section.h"
#include "ts_si_tables.h"

namespace {

constexpr std::uint16_t kEitPid = 0x12;
constexpr std::uint16_t kTimePid = 0x14;
constexpr std::int64_t kMjdOf1970 = 40587;

void Put16(SiBytes& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}

// Tens go in the high nibble and units in the low one, so 45 becomes 0x45. Only 0 to 99 fits.
std::uint8_t Bcd(int v) {
    return static_cast<std::uint8_t>(((v / 10) << 4) | (v % 10));
}

// Five bytes: the Modified Julian Date in 16 bits, then hours, minutes and seconds in BCD. UTC 0
// gives day 40587, written 9E 8B 00 00 00.
void PutUtc(SiBytes& b, std::int64_t utc) {
    if (utc == kTsNoTime) {
        // Undefined, as the tables send it: every bit set.
        b.insert(b.end(), 5, 0xFF);
        return;
    }
    // Rounds down for times before 1970 too, where plain division would round towards zero and
    // leave a negative second. For -1 the day is -1 and the second 86399, so 23:59:59 on the day
    // before.
    const std::int64_t day = utc >= 0 ? utc / 86400 : (utc - 86399) / 86400;
    const int second = static_cast<int>(utc - day * 86400);
    Put16(b, static_cast<unsigned>(kMjdOf1970 + day));
    b.push_back(Bcd(second / 3600));
    b.push_back(Bcd(second / 60 % 60));
    b.push_back(Bcd(second % 60));
}

// Three BCD bytes: 5400 seconds become 01 30 00. Hours wrap at 100 to stay within two digits.
void PutDuration(SiBytes& b, int seconds) {
    b.push_back(Bcd(seconds / 3600 % 100));
    b.push_back(Bcd(seconds / 60 % 60));
    b.push_back(Bcd(seconds % 60));
}

// The length is a single byte, so a text may have at most 255 bytes.
void PutText(SiBytes& b, const std::string& text) {
    b.push_back(static_cast<std::uint8_t>(text.size()));
    b.insert(b.end(), text.begin(), text.end());
}

void PutDescriptor(SiBytes& b, std::uint8_t tag, const SiBytes& payload) {
    b.push_back(tag);
    b.push_back(static_cast<std::uint8_t>(payload.size()));
    b.insert(b.end(), payload.begin(), payload.end());
}

// A 12-bit loop length (with 4 bits above it) at `at`, for what follows it.
void FixLoopLength(SiBytes& b, std::size_t at, unsigned high) {
    // Counts what follows the two length bytes, so call this only once the loop is complete and
    // before anything else is appended. With `at` 10 and 32 bytes in all, the length is 20.
    const std::size_t length = b.size() - at - 2;
    b[at] = static_cast<std::uint8_t>(high | ((length >> 8) & 0x0F));
    b[at + 1] = static_cast<std::uint8_t>(length);
}

SiBytes EventDescriptors(const SiEvent& e) {
    SiBytes d;
    SiBytes shortEvent(e.language.begin(), e.language.end());
    PutText(shortEvent, e.title);
    PutText(shortEvent, e.shortText);
    PutDescriptor(d, 0x4D, shortEvent);
    std::vector<std::string> texts = e.extended;
    // Items travel inside an extended event descriptor, so an empty text is added to give them
    // one.
    if (texts.empty() && !e.items.empty()) {
        texts.emplace_back();
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // The descriptor's own number is in the high nibble, the last number in the low one: three
        // texts give 0x02, 0x12 and 0x22. Four bits each leave room for 16 texts.
        SiBytes x = {static_cast<std::uint8_t>((i << 4) | (texts.size() - 1))};
        x.insert(x.end(), e.language.begin(), e.language.end());
        SiBytes items;
        // The test on i keeps the items in the first descriptor; the later ones get an item block
        // of length 0.
        for (std::size_t k = 0; i == 0 && k < e.items.size(); ++k) {
            PutText(items, e.items[k].first);
            PutText(items, e.items[k].second);
        }
        PutText(x, std::string(items.begin(), items.end()));
        PutText(x, texts[i]);
        PutDescriptor(d, 0x4E, x);
    }
    if (!e.genres.empty()) {
        SiBytes content;
        for (const std::uint8_t g : e.genres) {
            content.insert(content.end(), {g, 0x00});
        }
        PutDescriptor(d, 0x54, content);
    }
    if (!e.ratings.empty()) {
        SiBytes ratings;
        for (const auto& [country, rating] : e.ratings) {
            ratings.insert(ratings.end(), country.begin(), country.end());
            ratings.push_back(rating);
        }
        PutDescriptor(d, 0x55, ratings);
    }
    return d;
}

} // namespace

SiBytes SiSdtSection(std::uint16_t transportStreamId, std::uint16_t networkId,
                     const std::vector<SiService>& services, bool actual, std::uint8_t version) {
    SiBytes s = {static_cast<std::uint8_t>(actual ? 0x42 : 0x46), 0xF0, 0};
    Put16(s, transportStreamId);
    // The shift binds tighter than the OR, so version 3 gives 0xC7: the version sits in bits 1 to
    // 5, with the current/next bit set below it. Versions wrap at 32. The two zeros are the
    // section number and the last section number.
    s.insert(s.end(), {static_cast<std::uint8_t>(0xC1 | (version & 0x1F) << 1), 0, 0});
    Put16(s, networkId);
    s.push_back(0xFF);
    for (const SiService& service : services) {
        Put16(s, service.id);
        s.push_back(0xFC); // no EIT schedule, no EIT present/following flag
        const std::size_t loop = s.size();
        s.insert(s.end(), {0, 0});
        SiBytes d = {service.type};
        PutText(d, service.provider);
        PutText(d, service.name);
        PutDescriptor(s, 0x48, d);
        FixLoopLength(s, loop, 0x80); // running
    }
    return TsSealSection(s);
}

SiBytes SiEitSection(std::uint16_t serviceId, int section, const std::optional<SiEvent>& event,
                     bool actual, std::uint8_t version, std::uint16_t transportStreamId,
                     std::uint16_t networkId) {
    const std::uint8_t table = actual ? 0x4E : 0x4F;
    SiBytes s = {table, 0xF0, 0};
    Put16(s, serviceId);
    // The last section number is 1 in both sections, because present and following form one table
    // of two sections.
    s.insert(s.end(), {static_cast<std::uint8_t>(0xC1 | (version & 0x1F) << 1),
                       static_cast<std::uint8_t>(section), 1});
    Put16(s, transportStreamId);
    Put16(s, networkId);
    s.insert(s.end(), {1, table});
    // Without an event the section ends after its fixed fields, which is how an empty present or
    // following slot is sent.
    if (event) {
        Put16(s, event->id);
        PutUtc(s, event->start);
        PutDuration(s, event->duration);
        const std::size_t loop = s.size();
        s.insert(s.end(), {0, 0});
        const SiBytes d = EventDescriptors(*event);
        s.insert(s.end(), d.begin(), d.end());
        // The status fills the top three bits: 4 (running) gives 0x80, 1 (not running) gives 0x20.
        // The scrambling bit below it stays 0.
        FixLoopLength(s, loop, static_cast<unsigned>(event->running & 7) << 5);
    }
    return TsSealSection(s);
}

SiBytes SiTdtSection(std::int64_t utc) {
    // A TDT has a fixed length of 5 and no CRC, so it is returned without TsSealSection.
    SiBytes s = {0x70, 0x70, 0x05};
    PutUtc(s, utc);
    return s;
}

SiBytes SiTotSection(std::int64_t utc, const std::vector<SiLocalOffset>& offsets) {
    SiBytes s = {0x73, 0x70, 0};
    PutUtc(s, utc);
    const std::size_t loop = s.size();
    s.insert(s.end(), {0, 0});
    if (!offsets.empty()) {
        SiBytes d;
        for (const SiLocalOffset& o : offsets) {
            d.insert(d.end(), o.country.begin(), o.country.end());
            d.push_back(static_cast<std::uint8_t>(0x02 | (o.minutes < 0 ? 1 : 0))); // region 0
            // The sign is already in the polarity bit above, so only magnitudes are written: -90
            // minutes gives 0x03 there, then 01 30 here.
            const int now = std::abs(o.minutes);
            const int next = std::abs(o.nextMinutes);
            d.insert(d.end(), {Bcd(now / 60), Bcd(now % 60)});
            PutUtc(d, o.change);
            d.insert(d.end(), {Bcd(next / 60), Bcd(next % 60)});
        }
        PutDescriptor(s, 0x58, d);
    }
    FixLoopLength(s, loop, 0xF0);
    return TsSealSection(s); // the CRC on the short syntax, as the TOT has it
}

SiBytes SiPackets(std::uint16_t pid, const SiBytes& section, std::uint8_t& continuity) {
    SiBytes out;
    std::size_t at = 0;
    // Only the first packet has the start flag and a pointer byte, so it holds 183 section bytes
    // and later ones 184. A 200-byte section takes two packets, 183 and 17 bytes, the rest filled
    // with 0xFF.
    do {
        const bool first = at == 0;
        SiBytes packet = {kTsSyncByte,
                          static_cast<std::uint8_t>((first ? 0x40 : 0) | ((pid >> 8) & 0x1F)),
                          static_cast<std::uint8_t>(pid),
                          static_cast<std::uint8_t>(0x10 | (continuity++ & 0x0F))};
        if (first) {
            packet.push_back(0); // pointer_field
        }
        const std::size_t take = std::min(kTsPacketSize - packet.size(), section.size() - at);
        packet.insert(packet.end(), section.begin() + static_cast<std::ptrdiff_t>(at),
                      section.begin() + static_cast<std::ptrdiff_t>(at + take));
        packet.resize(kTsPacketSize, 0xFF);
        out.insert(out.end(), packet.begin(), packet.end());
        at += take;
    } while (at < section.size());
    return out;
}

SiBytes SiInsertPackets(const SiBytes& ts, std::vector<std::pair<std::size_t, SiBytes>> inserts) {
    // A stable sort keeps inserts at the same offset in the order they were given.
    std::stable_sort(inserts.begin(), inserts.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    SiBytes out;
    std::size_t from = 0;
    for (const auto& [at, packets] : inserts) {
        // An offset past the end counts as the end, so those packets are appended.
        const std::size_t to = std::min(at, ts.size());
        out.insert(out.end(), ts.begin() + static_cast<std::ptrdiff_t>(from),
                   ts.begin() + static_cast<std::ptrdiff_t>(std::max(from, to)));
        out.insert(out.end(), packets.begin(), packets.end());
        from = std::max(from, to);
    }
    out.insert(out.end(), ts.begin() + static_cast<std::ptrdiff_t>(from), ts.end());
    return out;
}

SiRecording WithServiceInformation(const SiBytes& ts, const SiPlan& plan) {
    // Continuity is counted per PID, so TDT and TOT, which share one, also share a counter.
    std::uint8_t sdtContinuity = 0;
    std::uint8_t eitContinuity = 0;
    std::uint8_t timeContinuity = 0;
    SiRecording out;
    std::size_t programme = 0;
    std::size_t packets = 0;
    for (std::size_t at = 0; at + kTsPacketSize <= ts.size(); at += kTsPacketSize) {
        const TsPacket packet(ts.data() + at, kTsPacketSize);
        // `programme` is the index of the present one, so startsAt[programme] is where the next
        // begins. It advances by at most one per packet.
        const bool starts = programme + 1 < plan.programmes.size() &&
                            programme < plan.startsAt.size() && at >= plan.startsAt[programme];
        // The counter starts at 0, so the first packet gets a round before it. When a programme
        // starts, the short circuit skips the increment: with `every` 500 and a start at packet
        // 700, the regular round due at 1000 comes at 1001. `every` must not be 0.
        if (starts || packets++ % plan.every == 0) {
            programme += starts ? 1 : 0;
            if (!plan.services.empty()) {
                const SiBytes s =
                    SiSdtSection(plan.transportStreamId, plan.networkId, plan.services);
                const SiBytes p = SiPackets(kTsSdtPid, s, sdtContinuity);
                out.bytes.insert(out.bytes.end(), p.begin(), p.end());
            }
            for (int section = 0; section < 2 && !plan.programmes.empty(); ++section) {
                const std::size_t i = programme + static_cast<std::size_t>(section);
                std::optional<SiEvent> event;
                // After the last programme there is nothing to follow, and section 1 goes out
                // empty.
                if (i < plan.programmes.size()) {
                    event = plan.programmes[i];
                    event->running = section == 0 ? 4 : 1;
                }
                // The programme index serves as version number, so the version changes exactly
                // when the present programme does.
                const SiBytes s = SiEitSection(plan.serviceId, section, event, true,
                                               static_cast<std::uint8_t>(programme),
                                               plan.transportStreamId, plan.networkId);
                const SiBytes p = SiPackets(kEitPid, s, eitContinuity);
                out.bytes.insert(out.bytes.end(), p.begin(), p.end());
                // The section has just been appended, so its last packet begins one packet size
                // before the end of the output.
                if (section == 0 && starts) {
                    out.changes.push_back(
                        static_cast<std::int64_t>(out.bytes.size() - kTsPacketSize));
                }
            }
            if (plan.utc != 0) {
                // The clock follows the offset in the source, not in the output, so inserted
                // tables do not speed it up. At 500000 bytes per second, offset 1000160 adds 2
                // seconds.
                const std::int64_t utc =
                    plan.utc +
                    static_cast<std::int64_t>(static_cast<double>(at) / plan.bytesPerSecond);
                for (const SiBytes& s : {SiTdtSection(utc), SiTotSection(utc, plan.localOffsets)}) {
                    const SiBytes p = SiPackets(kTimePid, s, timeContinuity);
                    out.bytes.insert(out.bytes.end(), p.begin(), p.end());
                }
            }
        }
        const std::uint16_t pid = packet.Pid();
        // Packets on these PIDs are dropped even when the plan writes no such table, but they
        // still count towards `every`.
        if (pid != kTsSdtPid && pid != kEitPid && pid != kTimePid) {
            out.bytes.insert(out.bytes.end(), ts.begin() + static_cast<std::ptrdiff_t>(at),
                             ts.begin() + static_cast<std::ptrdiff_t>(at + kTsPacketSize));
        }
    }
    return out;
}
