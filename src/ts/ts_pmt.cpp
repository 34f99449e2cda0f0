/*
 * Turns the bytes of a PMT section into its header fields and a list of streams, keeping each
 * entry's byte range as offsets into the section.
 */
#include "ts_pmt.h"

#include <algorithm>

#include "ts_fields.h"
#include "ts_stream_descriptors.h"

std::optional<TsPmt> TsReadPmt(const std::vector<std::uint8_t>& s) {
    // Twelve header bytes and four of CRC; this also keeps `end` at 12 or more.
    if (s.size() < 16) {
        return std::nullopt;
    }
    const std::uint8_t* data = s.data();
    const std::size_t end = s.size() - 4; // before the CRC
    TsPmt pmt;
    pmt.programNumber = TsRead16(data + 3);
    pmt.pcrPid = TsReadPid(data + 8);
    // The clamp keeps the loop's length below from wrapping: in a 30-byte section, an info length
    // of 100 gives 26, which leaves no entries.
    pmt.infoEnd = std::min(end, 12 + TsRead12(data + 10));
    // stream_type, elementary_PID and ES_info_length, then the descriptors.
    TsForEachEntry(data + pmt.infoEnd, end - pmt.infoEnd, 5,
                   [&](const std::uint8_t* e, const std::uint8_t* info, std::size_t length) {
                       TsPmtEntry entry;
                       entry.stream.type = e[0];
                       entry.stream.pid = TsReadPid(e + 1);
                       ReadStreamDescriptors(info, length, &entry.stream, &entry.teletextPages);
                       entry.begin = static_cast<std::size_t>(e - data);
                       entry.end = static_cast<std::size_t>(info - data) + length;
                       pmt.entries.push_back(std::move(entry));
                       return true;
                   });
    return pmt;
}
