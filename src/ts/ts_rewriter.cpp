#include "ts_rewriter.h"

#include <algorithm>
#include <cstring>

#include "ts_fields.h"
#include "ts_packet_walker.h"
#include "ts_section.h"

TsRewriter::TsRewriter(const TsAnalysis& analysis)
    : m_passthrough(!analysis.hasService), m_phase(analysis.phase), m_timeline(analysis.timeline) {
    m_actions.fill(Action::Null);
    if (m_passthrough) {
        return;
    }
    const TsProgram& service = analysis.service;
    for (const TsStream& s : service.streams) {
        m_actions[s.pid & 0x1FFF] = Action::Stamps;
    }
    if (service.pcrPid != kTsNullPid) {
        m_actions[service.pcrPid & 0x1FFF] = Action::Stamps;
    }
    // A PMT PID shared with other programs would bring in their streams too, a PMT whose CRC was
    // written wrong would be refused, and one with a video stream that shows no picture may have
    // the demuxer choose that one: present the service's own PMT there (where it fits a packet,
    // as nearly all do).
    m_actions[service.pmtPid & 0x1FFF] = Action::Keep;
    // Where the service's PIDs change, its PMT must stay the first one, on its PIDs.
    const bool ownPmt = analysis.pmtPidShared || service.pmtRecrc || service.videoLeftOut ||
                        analysis.pidChange.from >= 0;
    if (ownPmt) {
        m_pmtPacket = TsSectionAssembler::SinglePacket(service.pmtPid, 0, service.pmtSection);
        if (!m_pmtPacket.empty()) {
            m_actions[service.pmtPid & 0x1FFF] = Action::Pmt;
        }
    }
    // Set last, so that no PID the tables name can take their place.
    m_actions[kTsNullPid] = Action::Keep;
    m_actions[kTsSdtPid] = Action::Keep; // service names; no clock
    m_actions[kTsPatPid] = Action::Pat;
    m_patPacket = TsSectionAssembler::SinglePacket(kTsPatPid, 0, analysis.patSection);
    m_changeFrom = analysis.pidChange.from;
    for (std::size_t pid = 0; pid < m_pidMap.size(); ++pid) {
        m_pidMap[pid] = static_cast<std::uint16_t>(pid);
    }
    for (const auto& [from, to] : analysis.pidChange.pids) {
        m_pidMap[from & 0x1FFF] = to;
    }
}

void TsRewriter::Rewrite(std::uint8_t* data, std::size_t size, std::int64_t offset,
                         bool atEof) const {
    if (m_passthrough) {
        return;
    }
    // Where the packets are is decided on the bytes as read, before any is rewritten.
    std::vector<std::size_t> starts;
    TsPacketWalker walker(data, size, offset, atEof, m_phase);
    while (walker.Next()) {
        starts.push_back(walker.Index());
    }
    for (const std::size_t at : starts) {
        std::uint8_t* packet = data + at;
        if (m_changeFrom >= 0 && offset + static_cast<std::int64_t>(at) >= m_changeFrom &&
            size - at >= 3) {
            // Onto the PIDs the service had before its PIDs changed.
            const std::uint16_t pid = m_pidMap[TsReadPid(packet + 1)];
            packet[1] = static_cast<std::uint8_t>((packet[1] & 0xE0) | (pid >> 8));
            packet[2] = static_cast<std::uint8_t>(pid & 0xFF);
        }
        const TsPacket view(packet, size - at);
        switch (m_actions[view.Pid()]) {
        case Action::Keep:
            break;
        case Action::Stamps:
            Restamp(packet, view, offset + static_cast<std::int64_t>(at));
            break;
        case Action::Pat:
            Replace(packet, view.Size(),
                    view.PayloadStart() ? m_patPacket : std::vector<std::uint8_t>{});
            break;
        case Action::Pmt:
            Replace(packet, view.Size(),
                    view.PayloadStart() ? m_pmtPacket : std::vector<std::uint8_t>{});
            break;
        case Action::Null:
            Replace(packet, view.Size(), {});
            break;
        }
    }
}

void TsRewriter::Restamp(std::uint8_t* packet, const TsPacket& view, std::int64_t offset) const {
    if (m_timeline.Identity() || view.ErrorFlag()) {
        return;
    }
    if (const std::size_t at = view.PcrOffset()) {
        const std::int64_t base = TsPacket::ReadPcrBase(packet + at);
        TsPacket::WritePcrBase(
            packet + at,
            m_timeline.Present(base, offset, static_cast<std::uint16_t>(view.Pid() | kTsPcrTrack)));
    }
    const std::size_t pts = view.PtsOffset();
    const std::size_t dts = view.DtsOffset();
    if (pts == 0) {
        return;
    }
    // One shift for the whole header, chosen by the DTS (decoding order) where there is one.
    const std::int64_t ptsValue = TsPacket::ReadTimestamp(packet + pts);
    const std::int64_t key = dts ? TsPacket::ReadTimestamp(packet + dts) : ptsValue;
    const std::int64_t shift = m_timeline.ShiftFor(key, offset, view.Pid());
    TsPacket::WriteTimestamp(packet + pts, ptsValue + shift);
    if (dts) {
        TsPacket::WriteTimestamp(packet + dts, key + shift);
    }
}

void TsRewriter::Replace(std::uint8_t* packet, std::size_t size,
                         const std::vector<std::uint8_t>& with) {
    // The continuity counter stays, so that a replaced table still counts on.
    const std::uint8_t continuity = packet[3] & 0x0F;
    if (with.empty()) {
        static constexpr std::uint8_t kNullHeader[4] = {kTsSyncByte, 0x1F, 0xFF, 0x10};
        std::memcpy(packet, kNullHeader, std::min<std::size_t>(size, 4));
        if (size > 4) {
            std::memset(packet + 4, 0xFF, size - 4);
        }
        return;
    }
    std::memcpy(packet, with.data(), std::min(size, with.size()));
    if (size > 3) {
        packet[3] = static_cast<std::uint8_t>((packet[3] & 0xF0) | continuity);
    }
}
