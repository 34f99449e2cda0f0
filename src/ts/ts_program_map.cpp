#include "ts_program_map.h"

#include <algorithm>

#include "ts_codecs.h"
#include "ts_fields.h"

namespace {

constexpr std::uint8_t kPatTableId = 0x00;
constexpr std::uint8_t kPmtTableId = 0x02;

// PIDs a program may use: not the standard's own tables (0x0000-0x000F), not the null PID.
bool ProgramPid(std::uint16_t pid) {
    return pid >= 0x0010 && pid < kTsNullPid;
}

// At most this many PIDs are watched for PMTs that the PAT does not name.
constexpr std::size_t kMaxHunted = 64;

} // namespace

TsProgramMap::TsProgramMap()
    : m_counts(std::make_unique<std::array<PidCount, 8192>>()),
      m_starts(std::make_unique<std::array<std::uint8_t, 8192>>()) {}

bool TsProgramMap::IsPmtPid(std::uint16_t pid) const {
    for (const TsProgram& p : m_programs) {
        if (p.pmtPid == pid) {
            return true;
        }
    }
    return false;
}

void TsProgramMap::Feed(const TsPacket& packet, const std::uint8_t* data) {
    if (!packet.Valid()) {
        return;
    }
    const std::uint16_t pid = packet.Pid();
    PidCount& count = (*m_counts)[pid];
    ++count.packets;
    if (!packet.Scrambled() && !packet.ErrorFlag()) {
        ++count.clear;
        if (packet.PayloadStart() && packet.PayloadOffset() != 0) {
            (*m_starts)[pid] |= TsSequenceStarts(data + packet.PayloadOffset(),
                                                 packet.Size() - packet.PayloadOffset());
        }
    }
    bool watched = pid == kTsPatPid || IsPmtPid(pid) || m_assemblers.count(pid) != 0;
    if (!watched && m_programs.empty() && ProgramPid(pid) && packet.PayloadStart() &&
        m_assemblers.size() < kMaxHunted) {
        // No program listed (yet): a PMT may come on any PID; its table id tells.
        const std::size_t at = packet.PayloadOffset();
        const std::size_t pointer = at != 0 ? data[at] : 0;
        watched = at != 0 && at + 1 + pointer < packet.Size() && data[at + 1 + pointer] == 0x02;
    }
    if (!watched) {
        return;
    }
    std::vector<std::vector<std::uint8_t>> sections;
    std::vector<std::vector<std::uint8_t>> failed;
    m_assemblers[pid].Feed(packet, data, &sections, &failed);
    for (const std::vector<std::uint8_t>& f : failed) {
        // The same bytes failing again are no damage in transit: the CRC was written wrong.
        std::vector<std::uint8_t>& last = m_failed[pid];
        if (last == f) {
            OnSection(pid, f, false);
        }
        last = f;
    }
    for (const std::vector<std::uint8_t>& section : sections) {
        OnSection(pid, section, true);
    }
}

void TsProgramMap::OnSection(std::uint16_t pid, const std::vector<std::uint8_t>& s, bool crcFits) {
    // Only the long syntax (whose CRC is checked) is a PAT or PMT: with the syntax bit cleared
    // the bytes are damaged.
    if (s.size() < 12 || (s[1] & 0x80) == 0 || !(s[5] & 1) || s[6] != 0 || s[7] != 0) {
        return;
    }
    if (pid == kTsPatPid && s[0] == kPatTableId && crcFits) {
        OnPat(s);
    } else if (pid != kTsPatPid && s[0] == kPmtTableId) {
        OnPmt(pid, s, crcFits);
    }
}

void TsProgramMap::OnPat(const std::vector<std::uint8_t>& s) {
    // Only the first good PAT counts: the program list is decided once, so that what is played
    // stays the same throughout the file.
    if (m_hasPat) {
        return;
    }
    m_transportStreamId = TsRead16(s.data() + 3);
    m_patVersion = static_cast<std::uint8_t>((s[5] >> 1) & 0x1F);
    for (std::size_t i = 8; i + 4 <= s.size() - 4; i += 4) {
        TsProgram p;
        p.number = TsRead16(s.data() + i);
        p.pmtPid = TsReadPid(s.data() + i + 2);
        if (p.number != 0 && ProgramPid(p.pmtPid)) {
            // A PMT found before the PAT named its PID counts for the program.
            for (const TsProgram& u : m_unlisted) {
                if (u.pmtPid == p.pmtPid && u.number == p.number) {
                    p = u;
                }
            }
            m_programs.push_back(p);
        }
    }
    m_hasPat = true;
}

void TsProgramMap::OnPmt(std::uint16_t pid, const std::vector<std::uint8_t>& s, bool crcFits) {
    if (!ProgramPid(pid)) {
        return;
    }
    std::optional<TsPmt> pmt = TsReadPmt(s);
    if (!pmt) {
        return;
    }
    const std::uint16_t number = pmt->programNumber;
    TsProgram* program = nullptr;
    for (TsProgram& p : m_programs) {
        if (p.number == number && p.pmtPid == pid) {
            program = &p;
        }
    }
    if (program == nullptr && m_programs.empty()) {
        for (TsProgram& p : m_unlisted) {
            if (p.number == number && p.pmtPid == pid) {
                program = &p;
            }
        }
        if (program == nullptr) {
            TsProgram found;
            found.number = number;
            found.pmtPid = pid;
            m_unlisted.push_back(found);
            program = &m_unlisted.back();
        }
    }
    // A copy with a good CRC replaces one taken without.
    if (program == nullptr || (program->pmtKnown && (!program->pmtRecrc || !crcFits))) {
        return;
    }
    std::vector<TsStream> streams;
    for (TsPmtEntry& entry : pmt->entries) {
        if (ProgramPid(entry.stream.pid) && entry.stream.pid != pid) {
            streams.push_back(std::move(entry.stream));
        }
    }
    program->pcrPid = ProgramPid(pmt->pcrPid) ? pmt->pcrPid : kTsNullPid;
    program->streams = std::move(streams);
    program->pmtSection = s;
    program->pmtRecrc = !crcFits;
    if (!crcFits) {
        const std::size_t end = s.size() - 4; // before the CRC
        const std::uint32_t crc = TsCrc32(s.data(), end);
        for (int k = 0; k < 4; ++k) {
            program->pmtSection[end + static_cast<std::size_t>(k)] =
                static_cast<std::uint8_t>(crc >> (24 - 8 * k));
        }
    }
    program->pmtKnown = true;
}

const std::vector<TsProgram>& TsProgramMap::Programs() const {
    return m_programs.empty() ? m_unlisted : m_programs;
}

bool TsProgramMap::IsPlayable(const TsProgram& p) const {
    return p.pmtKnown && (HasPackets(p, TsStream::Kind::Video, Packets::Clear) ||
                          HasPackets(p, TsStream::Kind::Audio, Packets::Clear));
}

std::vector<std::uint16_t> TsProgramMap::Playable() const {
    std::vector<std::uint16_t> numbers;
    for (const TsProgram& p : Programs()) {
        if (IsPlayable(p)) {
            numbers.push_back(p.number);
        }
    }
    return numbers;
}

const TsProgram* TsProgramMap::Wanted() const {
    for (const TsProgram& p : Programs()) {
        if (m_wanted != 0 && p.number == m_wanted && IsPlayable(p)) {
            return &p;
        }
    }
    return nullptr;
}

bool TsProgramMap::SelectionSettled() const {
    if (!m_hasPat || Programs().empty()) {
        return false;
    }
    if (Wanted()) {
        return true;
    }
    // Clear video that has shown no picture start yet may show one further on.
    bool waiting = false;
    for (const TsProgram& p : Programs()) {
        if (!p.pmtKnown) {
            return false;
        }
        if (HasPackets(p, TsStream::Kind::Video, Packets::Decodable)) {
            return true;
        }
        waiting = waiting || HasPackets(p, TsStream::Kind::Video, Packets::Clear);
    }
    return !waiting;
}

TsProgram TsProgramMap::Presentable(const TsProgram& program) const {
    std::vector<TsStream> kept;
    bool anyDecodable = false;
    for (const TsStream& s : program.streams) {
        anyDecodable = anyDecodable || (s.kind == TsStream::Kind::Video && DecodableVideo(s) &&
                                        (*m_counts)[s.pid].clear > 0);
    }
    for (const TsStream& s : program.streams) {
        if (!anyDecodable || s.kind != TsStream::Kind::Video || DecodableVideo(s)) {
            kept.push_back(s);
        }
    }
    if (kept.size() == program.streams.size()) {
        return program;
    }
    const std::optional<TsPmt> pmt = TsReadPmt(program.pmtSection);
    if (!pmt) {
        return program;
    }
    // The PMT again with the streams kept alone: its header and program info, the entries of
    // the kept PIDs, a new length and CRC.
    const std::vector<std::uint8_t>& s = program.pmtSection;
    std::vector<std::uint8_t> section(s.begin(),
                                      s.begin() + static_cast<std::ptrdiff_t>(pmt->infoEnd));
    for (const TsPmtEntry& entry : pmt->entries) {
        const std::uint16_t pid = entry.stream.pid;
        if (std::any_of(kept.begin(), kept.end(),
                        [pid](const TsStream& k) { return k.pid == pid; })) {
            section.insert(section.end(), s.begin() + static_cast<std::ptrdiff_t>(entry.begin),
                           s.begin() + static_cast<std::ptrdiff_t>(entry.end));
        }
    }
    TsProgram out = program;
    out.streams = std::move(kept);
    out.pmtSection = TsSealSection(std::move(section));
    out.videoLeftOut = true;
    return out;
}

bool TsProgramMap::PmtPidShared(std::uint16_t pid) const {
    int n = 0;
    for (const TsProgram& p : m_programs) {
        n += p.pmtPid == pid ? 1 : 0;
    }
    return n > 1;
}

bool TsProgramMap::DecodableVideo(const TsStream& stream) const {
    const std::uint8_t needed = TsCodecBit(TsCodecOf(stream.type));
    return needed == 0 || ((*m_starts)[stream.pid] & needed) != 0;
}

bool TsProgramMap::HasPackets(const TsProgram& p, TsStream::Kind kind, Packets which) const {
    for (const TsStream& s : p.streams) {
        const PidCount& c = (*m_counts)[s.pid];
        const bool decodable = which != Packets::Decodable || DecodableVideo(s);
        if (s.kind == kind && decodable && (which == Packets::Any ? c.packets : c.clear) > 0) {
            return true;
        }
    }
    return false;
}

const TsProgram* TsProgramMap::Select() const {
    if (const TsProgram* wanted = Wanted()) {
        return wanted;
    }
    // A scrambled service cannot be shown, and a PMT may declare streams that never come (an
    // audio-only recording whose video PID is empty): what counts is what the packets carry.
    const struct {
        TsStream::Kind kind;
        Packets which;
    } preferences[] = {{TsStream::Kind::Video, Packets::Decodable},
                       {TsStream::Kind::Video, Packets::Clear},
                       {TsStream::Kind::Audio, Packets::Clear},
                       {TsStream::Kind::Video, Packets::Any},
                       {TsStream::Kind::Audio, Packets::Any}};
    for (const auto& want : preferences) {
        for (const TsProgram& p : Programs()) {
            if (p.pmtKnown && HasPackets(p, want.kind, want.which)) {
                return &p;
            }
        }
    }
    for (const TsProgram& p : Programs()) {
        if (p.pmtKnown) {
            return &p;
        }
    }
    return nullptr;
}

std::vector<std::uint8_t> TsProgramMap::PatSectionFor(const TsProgram& program) const {
    std::vector<std::uint8_t> s = {
        kPatTableId,
        0xB0, // section_syntax_indicator, '0', reserved; length follows
        13,   // 5 header bytes after the length, one 4-byte entry, CRC
        static_cast<std::uint8_t>(m_transportStreamId >> 8),
        static_cast<std::uint8_t>(m_transportStreamId & 0xFF),
        static_cast<std::uint8_t>(0xC1 | (m_patVersion << 1)),
        0, // section_number
        0, // last_section_number
        static_cast<std::uint8_t>(program.number >> 8),
        static_cast<std::uint8_t>(program.number & 0xFF),
        static_cast<std::uint8_t>(0xE0 | (program.pmtPid >> 8)),
        static_cast<std::uint8_t>(program.pmtPid & 0xFF),
    };
    return TsSealSection(std::move(s));
}
