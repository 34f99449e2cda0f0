/*
 * Builds a transport stream in memory with one video and one audio stream of varying picture
 * sizes, and notes where each picture lies and when it is shown. MakeVbrRecording turns each piece
 * of the layout into units with timestamps and a sending time, sorts them by that time and hands
 * them to a single Muxer. The Muxer wraps them in PES packets, cuts these into transport packets
 * and appends them to the recording. Its continuity counters and table schedule run on from piece
 * to piece, while the clock may jump between them. All random values come from the layout's seed,
 * so a layout can be built again.
 */
#include "vbr_recording.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "ts_packet.h"
#include "ts_section.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kVideoPid = 0x100;
constexpr std::uint16_t kAudioPid = 0x101;
constexpr std::uint16_t kPmtPid = 0x1000;
constexpr std::int64_t kAudioFrame = 2160; // 24 ms
// 384 bytes every 24 ms are 128 kbit/s.
constexpr std::size_t kAudioBytes = 384;
constexpr double kPi = 3.14159265358979323846;

// One access unit to mux: its PES goes out at `mux` (90 kHz, the PCR it is sent at).
struct Unit {
    double mux = 0;
    bool video = false;
    std::int64_t pts = 0;
    std::int64_t dts = 0;
    bool withDts = false; // else the PES carries the PTS alone
    char type = 'A';      // I, P, B or A (audio)
    int temporal = 0;
    std::size_t size = 0;
    std::size_t piece = 0;
    // Display time in ticks since the start of the recording, which the clock jumps between pieces
    // do not touch.
    std::int64_t position = 0;
};

// Keeps references to the recording and the layout, so both have to outlive it. Units must come in
// sending order, since packets are appended as they arrive.
class Muxer {
  public:
    Muxer(VbrRecording* out, const VbrLayout& layout)
        : m_out(*out), m_layout(layout), m_random(layout.seed) {
        // The PIDs are spelled out in the table bytes: 0xF0 0x00 is kPmtPid, 0xE1 0x00 kVideoPid
        // and 0xE1 0x01 kAudioPid, each below three set bits. A change to those constants has to
        // be made here too.
        m_pat = TsSealSection({0x00, 0xB0, 0, 0x00, 0x01, 0xC1, 0, 0, 0x00, 0x01, 0xF0, 0x00});
        m_pmt = TsSealSection({0x02, 0xB0, 0,    0x00, 0x01, 0xC1, 0,    0,    0xE1, 0x00, 0xF0,
                               0x00, 0x02, 0xE1, 0x00, 0xF0, 0x00, 0x03, 0xE1, 0x01, 0xF0, 0x00});
        m_sdt = TsSealSection({0x42, 0xF0, 0, 0x00, 0x01, 0xC1, 0, 0, 0x00, 0x01, 0xFF, 0x00, 0x01,
                               0xFC, 0x80, 0x00});
        m_eit =
            TsSealSection({0x4E, 0xF0, 0, 0x00, 0x01, 0xC1, 0, 0, 0x00, 0x01, 0x00, 0x01, 0, 0x4E});
    }

    // The next video and audio packet carries the counter of the last one.
    void RepeatCounters() {
        for (const std::uint16_t pid : {kVideoPid, kAudioPid}) {
            // m_cc holds the counter of the next packet, so one step back repeats the last. Going
            // below 0 gives 255, whose low four bits are 15, as they should be.
            --m_cc[pid];
        }
    }

    void Mux(const Unit& u) {
        if (u.video && u.type == 'I') {
            Table(0x0000, m_pat);
            Table(kPmtPid, m_pmt);
        }
        // SDT and EIT are due once per second of sending time; the very low starting value of
        // m_nextSi makes them due at the first unit.
        if (u.mux >= m_nextSi) {
            m_nextSi = u.mux + kTsClockHz;
            Table(0x0011, m_sdt);
            ++m_out.sdtPackets;
            Table(0x0012, m_eit);
            ++m_out.eitPackets;
        }
        Bytes es;
        if (u.video) {
            if (u.type == 'I') {
                es.insert(es.end(),
                          {0, 0, 1, 0xB3, 0x2D, 0x02, 0x40, 0x33, 0x24, 0x9F, 0x23, 0x81});
                es.insert(es.end(), {0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x00});
            }
            // The temporal reference has ten bits and the coding type three, across byte borders.
            // A P picture with temporal 6 gives 6 >> 2 = 0x01, then (2 << 6) | (2 << 3) = 0x90.
            const int coding = u.type == 'I' ? 1 : u.type == 'P' ? 2 : 3;
            es.insert(es.end(), {0, 0, 1, 0x00, static_cast<std::uint8_t>(u.temporal >> 2),
                                 static_cast<std::uint8_t>(((u.temporal & 3) << 6) | (coding << 3)),
                                 0xFF, 0xF8});
        }
        // Filler without zeros, so without start codes.
        std::uniform_int_distribution<int> filler(0x10, 0xFE);
        // The size includes the headers above; a smaller size leaves the headers alone, without
        // filler.
        while (es.size() < u.size) {
            es.push_back(static_cast<std::uint8_t>(filler(m_random)));
        }
        if (u.video) {
            // Noted after the tables and before the PES is written, so that Offset() is where the
            // picture's first packet goes. If that packet is one of the lost ones, the offset is
            // that of whatever is written next.
            m_out.pictures.push_back({Offset(), TsClockWrap(u.pts),
                                      TsClockWrap(u.withDts ? u.dts : u.pts), u.type == 'I',
                                      u.piece, u.position});
        }
        Pes(u, es);
    }

  private:
    std::int64_t Offset() const { return static_cast<std::int64_t>(m_out.bytes.size()); }

    void Table(std::uint16_t pid, const Bytes& section) {
        const Bytes p = TsSectionAssembler::SinglePacket(pid, m_cc[pid]++ & 0x0F, section);
        m_out.bytes.insert(m_out.bytes.end(), p.begin(), p.end());
    }

    void Pes(const Unit& u, const Bytes& es) {
        Bytes pes = {0, 0, 1, static_cast<std::uint8_t>(u.video ? 0xE0 : 0xC0), 0, 0, 0x80};
        const bool dts = u.withDts;
        pes.push_back(dts ? 0xC0 : 0x80);
        pes.push_back(dts ? 10 : 5);
        const std::size_t at = pes.size();
        pes.resize(at + (dts ? 10 : 5));
        // The leading bits tell the timestamps apart: 0x21 for a PTS alone, 0x31 for a PTS with a
        // DTS after it, 0x11 for that DTS.
        pes[at] = dts ? 0x31 : 0x21;
        TsPacket::WriteTimestamp(&pes[at], u.pts);
        if (dts) {
            pes[at + 5] = 0x11;
            TsPacket::WriteTimestamp(&pes[at + 5], u.dts);
        }
        // Video keeps length 0, which the standard allows for video in a transport stream. For
        // audio the length counts what follows the field: 14 - 6 + 384 = 392, written 0x01 0x88.
        // It is worked out before the data is appended, as the data is added in separately.
        if (!u.video) {
            const std::size_t length = pes.size() - 6 + es.size();
            pes[4] = static_cast<std::uint8_t>(length >> 8);
            pes[5] = static_cast<std::uint8_t>(length);
        }
        pes.insert(pes.end(), es.begin(), es.end());
        const std::uint16_t pid = u.video ? kVideoPid : kAudioPid;
        for (std::size_t from = 0; from < pes.size();) {
            std::uint8_t packet[kTsPacketSize];
            std::memset(packet, 0xFF, sizeof packet);
            const bool first = from == 0;
            const bool pcr = first && u.video;
            // A packet has 184 bytes after its header, or 176 when the PCR's eight-byte adaptation
            // field is there.
            std::size_t room = kTsPacketSize - 4 - (pcr ? 8 : 0);
            const std::size_t take = std::min(room, pes.size() - from);
            // Stuffing fills a last packet that the PES does not.
            const std::size_t adaptation = (pcr ? 8 : 0) + (room - take);
            packet[0] = kTsSyncByte;
            packet[1] = static_cast<std::uint8_t>((first ? 0x40 : 0) | (pid >> 8));
            packet[2] = static_cast<std::uint8_t>(pid);
            packet[3] = static_cast<std::uint8_t>((adaptation ? 0x30 : 0x10) | (m_cc[pid] & 0x0F));
            if (adaptation > 0) {
                // The length does not count its own byte. With 100 bytes left, the adaptation
                // field takes 84, its length says 83 and the payload starts at 88. With 183 left,
                // the field is the length byte alone, 0, and there is no room for flags.
                packet[4] = static_cast<std::uint8_t>(adaptation - 1);
                if (adaptation > 1) {
                    packet[5] = pcr ? 0x10 : 0x00;
                }
                if (pcr) {
                    // Set before the base is written, because the top bit of this byte is the
                    // base's last bit.
                    packet[10] = 0x7E; // reserved bits set, extension 0
                    packet[11] = 0;
                    TsPacket::WritePcrBase(packet + 6, std::llround(u.mux));
                }
            }
            std::memcpy(packet + 4 + adaptation, pes.data() + from, take);
            from += take;
            ++m_cc[pid];
            // A lost packet has already advanced the counter, so its absence shows as a gap.
            // m_videoPackets numbers the video packets from 0 over the whole recording, lost ones
            // included; its increment sits in the search and has to run once for each video
            // packet.
            if (u.video &&
                std::find(m_layout.lostVideoPackets.begin(), m_layout.lostVideoPackets.end(),
                          m_videoPackets++) != m_layout.lostVideoPackets.end()) {
                continue;
            }
            m_out.bytes.insert(m_out.bytes.end(), packet, packet + kTsPacketSize);
        }
    }

    VbrRecording& m_out;
    const VbrLayout& m_layout;
    std::mt19937 m_random;
    Bytes m_pat, m_pmt, m_sdt, m_eit;
    std::uint8_t m_cc[8192] = {};
    double m_nextSi = -1e18;
    std::int64_t m_videoPackets = 0;
};

} // namespace

VbrRecording MakeVbrRecording(const VbrLayout& layout) {
    VbrRecording out;
    const std::int64_t frame = kTsClockHz / layout.fps;
    out.frameTicks = frame;
    Muxer muxer(&out, layout);
    // Picture sizes draw from a generator of their own, so the filler drawn in the Muxer does not
    // shift them.
    std::mt19937 random(layout.seed * 7919u + 1);
    std::uniform_real_distribution<double> noise(0.7, 1.3);
    const double meanBytes = layout.meanMbit * 1e6 / 8 / layout.fps;
    std::int64_t base = layout.firstClock; // the piece's first DTS
    std::int64_t position = 0;
    double elapsed = 0; // seconds of pictures, for the rate's wander
    for (std::size_t k = 0; k < layout.pieces.size(); ++k) {
        const VbrLayout::Piece& piece = layout.pieces[k];
        if (k > 0) {
            // The jump is counted from where the clock would have gone on, so 0 gives a seamless
            // join. The join itself is noted in display time.
            base += std::llround(piece.jump * kTsClockHz);
            out.joins.push_back(position);
            if (layout.countersRepeatAtJoins) {
                muxer.RepeatCounters();
            }
        }
        int n = static_cast<int>(std::lround(piece.seconds * layout.fps));
        const auto type = [](int display) {
            return display % 12 == 0 ? 'I' : display % 3 == 0 ? 'P' : 'B';
        };
        // 50 pictures become 49, as picture 48 is an I. The test for n > 1 also stops an empty
        // piece, where type(-1) would be 'B'.
        while (n > 1 && type(n - 1) == 'B') {
            --n; // B pictures without an anchor after them are never decoded
        }
        // Decoding order: each anchor, then the B pictures shown before it.
        std::vector<int> order;
        int previous = -1;
        // Seven pictures come out as 0, 3, 1, 2, 6, 4, 5.
        for (int d = 0; d < n; ++d) {
            if (type(d) == 'B') {
                continue;
            }
            order.push_back(d);
            for (int b = previous + 1; b < d; ++b) {
                order.push_back(b);
            }
            previous = d;
        }
        std::vector<Unit> units;
        for (std::size_t i = 0; i < order.size(); ++i) {
            const int d = order[i];
            const char t = type(d);
            const double seconds = elapsed + static_cast<double>(d) / layout.fps;
            // The two waves stay within plus and minus `wander`, and the exponential below turns
            // that into a factor above 0: a wander of 0.5 gives about 0.61 to 1.65.
            const double scene = layout.wander * (0.7 * std::sin(2 * kPi * seconds / 7.3) +
                                                  0.3 * std::sin(2 * kPi * seconds / 2.1));
            const double weight = t == 'I' ? 4.0 : t == 'P' ? 1.5 : 0.6;
            Unit u;
            u.video = true;
            u.type = t;
            u.temporal = d % 12;
            u.dts = base + static_cast<std::int64_t>(i) * frame;
            // Showing starts one frame after decoding, which gives the B pictures equal times:
            // picture 1 is third in order, so its DTS is base + 2 frames and so is its PTS.
            // Picture 3, decoded second, has DTS base + 1 and PTS base + 4.
            u.pts = base + static_cast<std::int64_t>(d + 1) * frame;
            u.withDts = t != 'B'; // a B picture's DTS is its PTS
            u.mux = static_cast<double>(base + static_cast<std::int64_t>(i) * frame) -
                    layout.videoLead * kTsClockHz;
            u.size = static_cast<std::size_t>(meanBytes * weight * std::exp(scene) * noise(random));
            u.piece = k;
            u.position = position + static_cast<std::int64_t>(d) * frame;
            units.push_back(u);
        }
        const std::int64_t end = base + static_cast<std::int64_t>(n + 1) * frame;
        // Audio runs from the first picture's PTS to the end of the last picture; its final frame
        // may reach beyond that.
        for (std::int64_t pts = base + frame; pts < end; pts += kAudioFrame) {
            Unit u;
            u.pts = pts;
            u.mux = static_cast<double>(pts) - layout.audioLead * kTsClockHz;
            u.size = kAudioBytes;
            u.piece = k;
            units.push_back(u);
        }
        // Units with equal times keep their order, video before audio. Sorting within the piece
        // alone keeps pieces apart even when the clock jumps back.
        std::stable_sort(units.begin(), units.end(),
                         [](const Unit& a, const Unit& b) { return a.mux < b.mux; });
        for (const Unit& u : units) {
            muxer.Mux(u);
        }
        position += static_cast<std::int64_t>(n) * frame;
        base = end - frame; // where a piece without a jump would go on
        elapsed += static_cast<double>(n) / layout.fps;
    }
    out.lengthTicks = position;
    return out;
}
