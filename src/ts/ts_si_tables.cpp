/*
 * Checks and decodes the SDT, the TDT and the TOT, and holds the section header, date and duration
 * readers that the EIT parser uses too. TsOpenLongSection proves length and CRC first, and the
 * parsers then walk the loops within the body it gives. A section whose structure does not fit
 * yields nothing rather than a partial result, while a bad service descriptor or time offset entry
 * costs just itself. No state is kept between calls.
 */
#include "ts_si_tables.h"

#include "ts_dvb_text.h"
#include "ts_section.h"
#include "ts_si_section.h"

namespace {

constexpr std::uint8_t kSdtActual = 0x42;
constexpr std::uint8_t kSdtOther = 0x46;
constexpr std::uint8_t kTdt = 0x70;
constexpr std::uint8_t kTot = 0x73;
constexpr std::uint8_t kServiceDescriptor = 0x48;
constexpr std::uint8_t kLocalTimeOffsetDescriptor = 0x58;
// Dates come as Modified Julian Dates; subtracting this one leaves days since 1970-01-01.
constexpr std::int64_t kMjdOf1970 = 40587;

// Two BCD digits; -1 where either is no decimal digit.
int Bcd(std::uint8_t b) {
    // 0x45 gives 4 * 10 + 5 = 45, while 0x4A gives -1. Callers must test for the -1 before they
    // calculate with the result.
    return (b >> 4) > 9 || (b & 0x0F) > 9 ? -1 : (b >> 4) * 10 + (b & 0x0F);
}

// The text of a field of `length` bytes at `p` within [p, end): false where it runs past.
bool ReadText(const std::uint8_t*& p, const std::uint8_t* end, std::size_t max, std::string* out) {
    if (p >= end) {
        return false;
    }
    const std::size_t length = *p++;
    // Compares against the bytes left instead of forming p + length, which could point past the
    // buffer.
    if (static_cast<std::size_t>(end - p) < length) {
        return false;
    }
    *out = TsDvbText(p, length, max);
    // Moves the caller's pointer on, so that the next call finds the following field.
    p += length;
    return true;
}

void ReadServiceDescriptor(const std::uint8_t* d, std::size_t n, TsSdtService* service) {
    if (n < 1) {
        return;
    }
    // Filled as a copy and stored only when both texts fit, so a broken descriptor cannot leave a
    // type without its name.
    TsSdtService read = *service;
    read.type = d[0];
    const std::uint8_t* p = d + 1;
    if (ReadText(p, d + n, kTsNameMax, &read.provider) &&
        ReadText(p, d + n, kTsNameMax, &read.name)) {
        *service = std::move(read);
    }
}

void ReadLocalTimeOffsets(const std::uint8_t* d, std::size_t n, TsBroadcastTime* time) {
    constexpr std::size_t kEntry = 13;
    // An incomplete entry at the end is ignored.
    for (std::size_t i = 0; i + kEntry <= n; i += kEntry) {
        const std::uint8_t* e = d + i;
        const int hours = Bcd(e[4]);
        const int minutes = Bcd(e[5]);
        const int nextHours = Bcd(e[11]);
        const int nextMinutes = Bcd(e[12]);
        // One bad digit drops this entry only; the others of the loop are still read.
        if (hours < 0 || minutes < 0 || nextHours < 0 || nextMinutes < 0) {
            continue;
        }
        // One sign bit covers both the present and the next offset: 0x02 0x00 with the bit set
        // gives -120 minutes.
        const int sign = (e[3] & 0x01) ? -1 : 1;
        TsLocalTimeOffset offset;
        offset.country.assign(reinterpret_cast<const char*>(e), 3);
        offset.region = static_cast<std::uint8_t>(e[3] >> 2);
        offset.offsetMinutes = sign * (hours * 60 + minutes);
        offset.timeOfChange = TsDvbUtc(e + 6);
        offset.nextOffsetMinutes = sign * (nextHours * 60 + nextMinutes);
        time->offsets.push_back(std::move(offset));
    }
}

} // namespace

std::optional<TsLongSection> TsOpenLongSection(const std::uint8_t* data, std::size_t size) {
    if (data == nullptr || size < 3 || (data[1] & 0x80) == 0) {
        return std::nullopt;
    }
    const std::size_t length = 3 + TsRead12(data + 1);
    // The length is tested before the CRC reads that many bytes. The CRC run over a section with
    // its own CRC at the end gives 0 when intact. The minimum of 12 is 8 header bytes plus 4 of
    // CRC, which keeps bodySize from wrapping.
    if (length > size || length < 12 || TsCrc32(data, length) != 0) {
        return std::nullopt;
    }
    TsLongSection s;
    s.tableId = data[0];
    s.idExtension = TsRead16(data + 3);
    s.version = static_cast<std::uint8_t>((data[5] >> 1) & 0x1F);
    s.current = (data[5] & 0x01) != 0;
    s.section = data[6];
    s.lastSection = data[7];
    // Points into the caller's buffer, which must outlive the result.
    s.body = data + 8;
    s.bodySize = length - 8 - 4;
    return s;
}

// Reads five bytes: a 16-bit day number, then hours, minutes and seconds in BCD. Day 40588 at
// 01:02:03 gives 86400 + 3723 = 90123.
std::int64_t TsDvbUtc(const std::uint8_t* f) {
    const std::int64_t mjd = TsRead16(f);
    const int hours = Bcd(f[2]);
    const int minutes = Bcd(f[3]);
    const int seconds = Bcd(f[4]);
    // Second 60 is let through for a leap second and comes out as the first second of the next
    // minute.
    if (hours < 0 || minutes < 0 || seconds < 0 || hours > 23 || minutes > 59 || seconds > 60) {
        return kTsNoTime; // all ones (undefined) lands here too
    }
    return (mjd - kMjdOf1970) * 86400 + hours * 3600 + minutes * 60 + seconds;
}

// Hours may go up to 99, as this is a length and not a time of day; 01 30 00 gives 5400, and -1
// means unknown.
std::int32_t TsDvbDuration(const std::uint8_t* f) {
    const int hours = Bcd(f[0]);
    const int minutes = Bcd(f[1]);
    const int seconds = Bcd(f[2]);
    if (hours < 0 || minutes < 0 || seconds < 0 || minutes > 59 || seconds > 59) {
        return -1;
    }
    return hours * 3600 + minutes * 60 + seconds;
}

std::optional<TsSdt> TsParseSdt(const std::uint8_t* data, std::size_t size) {
    const std::optional<TsLongSection> s = TsOpenLongSection(data, size);
    if (!s || (s->tableId != kSdtActual && s->tableId != kSdtOther) || !s->current ||
        s->bodySize < 3) {
        return std::nullopt;
    }
    TsSdt sdt;
    sdt.actual = s->tableId == kSdtActual;
    sdt.transportStreamId = s->idExtension;
    sdt.originalNetworkId = TsRead16(s->body);
    sdt.version = s->version;
    sdt.section = s->section;
    sdt.lastSection = s->lastSection;
    // Each service has five fixed bytes before its descriptors: service_id, a flags byte, and two
    // with status and loop length.
    const bool fits = TsForEachEntry(
        s->body + 3, s->bodySize - 3, 5,
        [&sdt](const std::uint8_t* p, const std::uint8_t* loop, std::size_t length) {
            TsSdtService service;
            service.serviceId = TsRead16(p);
            service.transportStreamId = sdt.transportStreamId;
            service.originalNetworkId = sdt.originalNetworkId;
            service.actual = sdt.actual;
            service.runningStatus = static_cast<std::uint8_t>(p[3] >> 5);
            service.scrambled = (p[3] & 0x10) != 0;
            const bool descriptorsFit = TsForEachDescriptor(
                loop, length, [&service](std::uint8_t tag, const std::uint8_t* d, std::size_t n) {
                    if (tag == kServiceDescriptor) {
                        ReadServiceDescriptor(d, n, &service);
                    }
                });
            // Added even when its descriptors do not fit, which does no harm: the false returned
            // next discards the whole table.
            sdt.services.push_back(std::move(service));
            return descriptorsFit;
        });
    if (!fits) {
        return std::nullopt;
    }
    return sdt;
}

std::optional<TsBroadcastTime> TsParseTime(const std::uint8_t* data, std::size_t size) {
    // Eight bytes are the 3-byte header and the 5-byte time, so the time can be read before the
    // length is checked.
    if (data == nullptr || size < 8 || (data[0] != kTdt && data[0] != kTot)) {
        return std::nullopt;
    }
    const std::size_t length = 3 + TsRead12(data + 1);
    TsBroadcastTime time;
    time.tot = data[0] == kTot;
    time.utc = TsDvbUtc(data + 3);
    if (length > size || length < 8 || time.utc == kTsNoTime) {
        return std::nullopt;
    }
    if (!time.tot) {
        return time;
    }
    // The TOT has a CRC although it has the short syntax.
    if (length < 14 || TsCrc32(data, length) != 0) {
        return std::nullopt;
    }
    const std::size_t loop = TsRead12(data + 8);
    // In a section of 29 bytes the loop may take 15, one descriptor with a single 13-byte entry.
    // The fit is checked before the walk, so no offsets are gathered from a broken loop.
    if (loop > length - 14 || !TsDescriptorsFit(data + 10, loop)) {
        return std::nullopt;
    }
    TsForEachDescriptor(data + 10, loop,
                        [&time](std::uint8_t tag, const std::uint8_t* d, std::size_t n) {
                            if (tag == kLocalTimeOffsetDescriptor) {
                                ReadLocalTimeOffsets(d, n, &time);
                            }
                        });
    return time;
}
