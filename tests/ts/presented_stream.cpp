/*
 * Reads a recording back and judges its clocks for the tests. ReadPresented pulls the bytes out of
 * a TsSource, ScanPresented turns them into PIDs, PAT program counts and clock samples, and
 * ContinuityFault looks through those samples for the first jump. ReferenceDuration works apart
 * from them, on a file's raw bytes, to give a length to compare with.
 */
#include "presented_stream.h"

#include <cmath>
#include <map>
#include <sstream>

#include "ts_packet.h"
#include "ts_packet_walker.h"
#include "ts_program_map.h"
#include "ts_section.h"

std::vector<std::uint8_t> ReadPresented(TsSource& source, std::size_t chunk) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(source.Size()));
    source.Seek(0);
    std::size_t at = 0;
    while (at < out.size()) {
        const std::int64_t got =
            source.Read(reinterpret_cast<char*>(out.data() + at), std::min(chunk, out.size() - at));
        // An early end or an error shortens the result to what was read, so no zero filling is
        // mistaken for stream data.
        if (got <= 0) {
            break;
        }
        at += static_cast<std::size_t>(got);
    }
    out.resize(at);
    return out;
}

PresentedStream ScanPresented(const std::vector<std::uint8_t>& bytes) {
    PresentedStream s;
    TsSectionAssembler pat;
    TsPacketWalker walker(bytes.data(), bytes.size(), 0, true);
    while (walker.Next()) {
        const TsPacket p = walker.Packet();
        if (p.Pid() == kTsNullPid) {
            continue;
        }
        s.pids.insert(p.Pid());
        if (p.Pid() == kTsPatPid) {
            std::vector<std::vector<std::uint8_t>> sections;
            pat.Feed(p, walker.Data(), &sections);
            for (const auto& section : sections) {
                // A PAT section has 8 bytes of header, 4 per entry and 4 of CRC: 16 bytes make one
                // entry, 20 make two.
                s.patPrograms.push_back(static_cast<int>((section.size() - 12) / 4));
            }
        }
        // A packet flagged as damaged still counts among the PIDs, but its clock values are not
        // collected.
        if (p.ErrorFlag()) {
            continue;
        }
        if (p.PcrOffset()) {
            s.pcrs.push_back(
                {walker.Offset(), p.Pid(), TsPacket::ReadPcrBase(walker.Data() + p.PcrOffset())});
        }
        // DTS is preferred because it rises in decoding order, while the PTS of reordered video
        // frames goes back and forth.
        const std::size_t stamp = p.DtsOffset() ? p.DtsOffset() : p.PtsOffset();
        if (stamp) {
            s.stamps.push_back(
                {walker.Offset(), p.Pid(), TsPacket::ReadTimestamp(walker.Data() + stamp)});
        }
    }
    return s;
}

// Returns a description of the first fault, or an empty string. PCRs are checked per PID first,
// then each timestamp against the PCR before it and against its own PID's previous one.
std::string PresentedStream::ContinuityFault(double maxStep) const {
    const auto seconds = [](std::int64_t ticks) { return static_cast<double>(ticks) / kTsClockHz; };
    std::ostringstream fault;
    std::map<std::uint16_t, const Stamp*> lastPcr;
    for (const Stamp& p : pcrs) {
        // A new PID's map slot starts as null, so its first sample has nothing to be compared
        // with.
        const Stamp*& last = lastPcr[p.pid];
        if (last) {
            const double step = seconds(TsClockDiff(p.value, last->value));
            if (step < 0 || step > maxStep) {
                fault << "PCR of PID " << p.pid << " steps " << step << " s at byte " << p.offset;
                return fault.str();
            }
        }
        last = &p;
    }
    std::map<std::uint16_t, const Stamp*> lastStamp;
    std::size_t nextPcr = 0;
    const Stamp* pcr = nullptr;
    for (const Stamp& t : stamps) {
        // Both lists are in byte order, so one forward pass finds the last PCR before each
        // timestamp. Timestamps ahead of the first PCR skip the lead check.
        while (nextPcr < pcrs.size() && pcrs[nextPcr].offset < t.offset) {
            pcr = &pcrs[nextPcr++];
        }
        if (pcr) {
            const double lead = seconds(TsClockDiff(t.value, pcr->value));
            if (lead < -1.0 || lead > 6.0) {
                fault << "timestamp of PID " << t.pid << " is " << lead
                      << " s from the PCR at byte " << t.offset;
                return fault.str();
            }
        }
        const Stamp*& last = lastStamp[t.pid];
        if (last) {
            const double step = seconds(TsClockDiff(t.value, last->value));
            // Looser than the PCR check: with a maxStep of 1, a timestamp may step back 0.5 s or
            // ahead 4 s.
            if (step < -0.5 || step > maxStep + 3.0) {
                fault << "timestamp of PID " << t.pid << " steps " << step << " s at byte "
                      << t.offset;
                return fault.str();
            }
        }
        last = &t;
    }
    return {};
}

// Adds up the clock's steps and leaves out those that go backward or exceed one second, so a jump
// adds nothing. Samples at 0, 0.5, 1, 3601 and 3601.5 s give 1.5 s. Returns 0 when no service or
// clock is found.
double ReferenceDuration(const std::vector<std::uint8_t>& bytes) {
    TsProgramMap programs;
    std::map<std::uint16_t, std::vector<std::int64_t>> pcr;
    std::map<std::uint16_t, std::vector<std::int64_t>> pts;
    TsPacketWalker walker(bytes.data(), bytes.size(), 0, true);
    while (walker.Next()) {
        const TsPacket p = walker.Packet();
        programs.Feed(p, walker.Data());
        if (p.ErrorFlag()) {
            continue;
        }
        if (p.PcrOffset()) {
            pcr[p.Pid()].push_back(TsPacket::ReadPcrBase(walker.Data() + p.PcrOffset()));
        }
        if (p.PtsOffset()) {
            pts[p.Pid()].push_back(TsPacket::ReadTimestamp(walker.Data() + p.PtsOffset()));
        }
    }
    const TsProgram* service = programs.Select();
    if (service == nullptr) {
        return 0;
    }
    const std::vector<std::int64_t>* clock = nullptr;
    if (pcr.count(service->pcrPid)) {
        clock = &pcr[service->pcrPid];
    } else {
        // Without PCRs, the first audio stream with timestamps serves as the clock. Reordered
        // video PTS would count too much, as their backward steps are dropped but the forward ones
        // added.
        for (const TsStream& s : service->streams) {
            if (clock == nullptr && s.kind == TsStream::Kind::Audio && pts.count(s.pid)) {
                clock = &pts[s.pid];
            }
        }
    }
    if (clock == nullptr) {
        return 0;
    }
    std::int64_t total = 0;
    for (std::size_t i = 1; i < clock->size(); ++i) {
        const std::int64_t step = TsClockDiff((*clock)[i], (*clock)[i - 1]);
        if (step >= 0 && step <= kTsClockHz) {
            total += step;
        }
    }
    return static_cast<double>(total) / kTsClockHz;
}
