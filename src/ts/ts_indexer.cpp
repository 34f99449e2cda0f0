/*
 * Turns a recording's bytes, handed over in file order in chunks of varying size, into a TsIndex.
 * Commit() runs Process(), which cuts the buffer into packets, and Packet() sorts them by PID: the
 * main stream's go on to MainPacket(), which gathers the head of a picture until Decide() can call
 * it a keyframe or not, and AddPicture() then extends the open piece or starts another. Beside
 * that path, Continuity() and the PCR check fill the reception, and Follow() notes where the
 * streams' clocks jump, which Entries() later matches to the piece boundaries. Snapshot() finishes
 * a copy of this state, so the pass itself can go on with more bytes. Nothing here takes a lock.
 */
#include "ts_indexer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ts_fields.h"
#include "ts_keyframes.h"
#include "ts_packet_walker.h"

namespace {

constexpr std::size_t kPacket = kTsPacketSize;
// Where the grid is lost, the walker looks this far at a time, with its context either side.
constexpr std::size_t kResyncWindow = std::size_t{64} << 10;
constexpr std::size_t kContext = TsPacketWalker::kContext;
// The most that Process() and Compact() leave of the bytes taken: a resync window with its
// context either side, or the start of a packet.
constexpr std::size_t kLeftover = kResyncWindow + 2 * kContext + kPacket;
// A stream's value that steps this much beyond its usual step is a jump of its own.
constexpr std::int64_t kTrackJumpTicks = kTsClockHz / 4;
constexpr std::size_t kMaxJumps = std::size_t{1} << 16;
// Around a jump of the main stream, how far (seconds of its bytes) the other streams' jumps are
// looked for, and the window's bounds in bytes.
constexpr double kEntrySeconds = 3.0;
constexpr double kMinEntryWindow = 256 << 10;
constexpr double kMaxEntryWindow = 16 << 20;
// A frame where the first pictures tell none: 25 a second.
constexpr std::int64_t kDefaultFrame = kTsClockHz / 25;

// The count goes on after the list is full, so the list holds the first kMaxEvents events and the
// count tells how many there were.
template <typename T> void Keep(std::vector<T>& list, std::uint64_t& count, const T& event) {
    ++count;
    if (list.size() < TsIndex::kMaxEvents) {
        list.push_back(event);
    }
}

} // namespace

// Settles once which PIDs matter, so that Packet() needs just table lookups. m_role holds 0 for a
// PID that is not followed, else its index in m_streams plus one.
TsIndexer::TsIndexer(const TsAnalysis& analysis, TsPacketObserver* observer)
    : m_phase(analysis.phase), m_change(analysis.pidChange), m_observer(observer) {
    for (std::size_t pid = 0; pid < m_pidMap.size(); ++pid) {
        m_pidMap[pid] = static_cast<std::uint16_t>(pid);
        // The observer is asked here and not again: an answer that changes later has no effect on
        // this pass.
        m_observed[pid] = observer != nullptr && observer->Wants(static_cast<std::uint16_t>(pid));
    }
    // PIDs are 13 bits; the mask keeps the index inside the table. PIDs the change does not name
    // map to themselves.
    for (const auto& [from, to] : m_change.pids) {
        m_pidMap[from & 0x1FFF] = to;
    }
    // Without a service each role stays 0: packets still reach the observer and skipped bytes are
    // still counted, but no picture is found.
    if (!analysis.hasService) {
        return;
    }
    const TsProgram& service = analysis.service;
    // The kind is the outer loop, so a video listed after the audio still wins; within a kind the
    // first listed is taken.
    for (const auto kind : {TsStream::Kind::Video, TsStream::Kind::Audio}) {
        for (const TsStream& s : service.streams) {
            if (m_mainPid == kTsNullPid && s.kind == kind) {
                m_mainPid = s.pid;
                m_mainType = s.type;
            }
        }
    }
    m_mainIsVideo = TsKeyframesTold(m_mainType);
    for (const TsStream& s : service.streams) {
        // An audio stream stands by only behind a video main stream whose keyframes can be told.
        // Packet() collects its timestamps until the video shows a picture or FallBack() takes
        // over.
        if (m_mainIsVideo && m_fallbackPid == kTsNullPid && s.kind == TsStream::Kind::Audio) {
            m_fallbackPid = s.pid;
            m_fallbackType = s.type;
        }
    }
    const auto add = [this](std::uint16_t pid, bool timestamps) {
        pid &= 0x1FFF;
        // The first call for a PID wins: a PCR PID that is also the video's keeps the timestamps
        // flag set for the video. The limit keeps index plus one within the 8 bits of a role.
        if (pid == kTsNullPid || m_role[pid] != 0 || m_streams.size() >= 250) {
            return;
        }
        Stream s;
        s.pid = pid;
        s.main = pid == m_mainPid;
        s.timestamps = timestamps;
        m_streams.push_back(s);
        m_role[pid] = static_cast<std::uint8_t>(m_streams.size());
    };
    for (const TsStream& s : service.streams) {
        add(s.pid, s.kind != TsStream::Kind::Other || s.pid == m_mainPid);
    }
    // The PCR and PMT PIDs are followed for continuity, and the first for its clock, but no PES
    // timestamps are read from them unless they were added as streams above.
    add(service.pcrPid, false);
    add(service.pmtPid, false);
    m_pcrPid = service.pcrPid;
}

// For bytes already in memory. A caller that can read straight into the buffer saves the copy with
// Reserve() and Commit().
void TsIndexer::Feed(const std::uint8_t* data, std::size_t size) {
    std::uint8_t* into = Reserve(size);
    if (size > 0) {
        std::memcpy(into, data, size);
    }
    Commit(size);
}

// Returns where the next `size` bytes of the file belong. The pointer holds until the buffer
// changes again, and a Commit() must follow before the next Reserve(), since m_reserved remembers
// one reservation.
std::uint8_t* TsIndexer::Reserve(std::size_t size) {
    const std::size_t old = m_buf.size();
    if (m_buf.capacity() < old + size) {
        // Room for this read and for what any later one leaves behind, once: the vector's own
        // growth would double the buffer of a read of megabytes, with the old one kept until
        // the copy is done, and keep it so for the rest of playback.
        m_buf.reserve(old + size + kLeftover);
    }
    m_buf.resize(old + size);
    m_reserved = size;
    return m_buf.data() + old;
}

void TsIndexer::Commit(std::size_t size) {
    // Gives back the part of the reservation that was not filled. With 1000 bytes left over, 4096
    // reserved and 3000 read, the buffer ends at 1000 + 3000 = 4000. A failed read commits 0 and
    // leaves the buffer as it was.
    m_buf.resize(m_buf.size() - m_reserved + std::min(size, m_reserved));
    m_reserved = 0;
    Process(false);
    Compact();
}

// Takes as many packets as the buffer can decide. Unless `atEnd` is set, it stops where more bytes
// could change the answer and resumes there on the next call, so the result does not depend on how
// the file was cut into reads.
void TsIndexer::Process(bool atEnd) {
    const std::size_t size = m_buf.size();
    const std::uint8_t* buf = m_buf.data();
    while (m_pos < size) {
        if (m_locked) {
            // On the grid a packet follows each one: its sync byte is all that is checked.
            if (buf[m_pos] != kTsSyncByte) {
                // m_pos stays put: the walker gets to judge this same byte on the next turn of the
                // loop.
                m_locked = false;
                continue;
            }
            const std::size_t left = size - m_pos;
            // A packet split between two reads waits for its rest. At the end of the file there is
            // no rest, and the short packet is taken with the size it has.
            if (left < kPacket && !atEnd) {
                break;
            }
            const std::size_t n = std::min(left, kPacket);
            Packet(m_bufStart + static_cast<std::int64_t>(m_pos), buf + m_pos, n);
            m_pos += n;
            continue;
        }
        // Off the grid: the walker decides where packets start, over a window with the bytes
        // around it that decide that, so that where the window falls does not matter.
        if (size - m_pos < kResyncWindow + kContext && !atEnd) {
            break;
        }
        const std::size_t from = m_pos >= kContext ? m_pos - kContext : 0;
        const std::size_t to = std::min(size, m_pos + kResyncWindow + kContext);
        // The walker may treat the end of its bytes as the end of the file only when the window
        // really reaches it.
        const bool eof = atEnd && to == size;
        TsPacketWalker walker(buf + from, to - from, m_bufStart + static_cast<std::int64_t>(from),
                              eof, m_phase, m_pos - from);
        // A packet found at or past the limit is left to the next window, which sees it with its
        // full context. Where none is found before the limit, the whole window counts as skipped.
        const std::size_t limit = eof ? size : m_pos + kResyncWindow;
        std::size_t next = limit;
        if (walker.Next() && from + walker.Index() < limit) {
            next = from + walker.Index();
            m_locked = true;
        }
        // If the walker confirms a packet right at m_pos the length is 0 and Skip() records
        // nothing.
        Skip(m_bufStart + static_cast<std::int64_t>(m_pos),
             static_cast<std::int64_t>(next - m_pos));
        m_pos = next;
    }
}

// Drops consumed bytes from the front. m_bufStart grows by what m_pos loses, so their sum, the
// file offset of the next byte to take, stays the same.
void TsIndexer::Compact() {
    // What the walker may look back at stays.
    const std::size_t keep = m_pos >= kContext ? m_pos - kContext : 0;
    if (keep == 0) {
        return;
    }
    m_buf.erase(m_buf.begin(), m_buf.begin() + static_cast<std::ptrdiff_t>(keep));
    m_bufStart += static_cast<std::int64_t>(keep);
    m_pos -= keep;
}

void TsIndexer::Skip(std::int64_t offset, std::int64_t length) {
    if (length <= 0) {
        return;
    }
    std::vector<TsSkippedBytes>& skipped = m_reception.skipped;
    m_reception.skippedBytes += length;
    // Garbage longer than a resync window arrives in several calls; adjoining stretches are joined
    // into one entry. For example 65536 bytes at 0 followed by 100 at 65536 become a single entry
    // of 65636.
    if (!skipped.empty() && skipped.back().offset + skipped.back().length == offset) {
        skipped.back().length += length;
    } else if (skipped.size() < TsIndex::kMaxEvents) {
        skipped.push_back({offset, length});
    }
}

// Handles one packet, possibly cut short at the end of the file. The order matters: the observer
// sees the packet under its raw PID before anything is filtered, and repeats and damaged packets
// are dropped before a timestamp is read from them.
void TsIndexer::Packet(std::int64_t offset, const std::uint8_t* data, std::size_t size) {
    // The PID and counter lie in the four header bytes; with fewer there is nothing to go by.
    if (size < 4) {
        return;
    }
    const std::uint16_t raw = TsReadPid(data + 1);
    if (m_observed[raw]) {
        m_observer->Packet(offset, TsPacket(data, size), data);
    }
    // From the change's offset on, a new PID is counted as the one it replaces, so a stream keeps
    // one Stream entry across the change. A negative `from` means no change.
    const std::uint16_t pid = m_change.from >= 0 && offset >= m_change.from ? m_pidMap[raw] : raw;
    const std::uint8_t role = m_role[pid];
    if (role == 0) {
        return;
    }
    Stream& s = m_streams[role - 1];
    // A repeat of the packet before it would otherwise give its PCR or picture a second time.
    if (!Continuity(s, offset, data, size)) {
        return;
    }
    const TsPacket packet(data, size);
    if (packet.ErrorFlag()) {
        // The contents of a damaged packet cannot be relied on. Remembering the loss lets
        // AddPicture() accept a wider step to the next picture.
        m_lost = m_lost || s.main;
        return;
    }
    if (pid == m_pcrPid && packet.PcrOffset()) {
        const std::int64_t pcr = TsPacket::ReadPcrBase(data + packet.PcrOffset());
        if (s.pcr.seen) {
            const std::int64_t step = TsClockDiff(pcr, s.pcr.last);
            if (step < 0 || step > TsIndex::kClockGapTicks) {
                Keep(m_reception.gaps, m_reception.gapCount, TsClockGap{offset, step});
            }
        }
        // The flag in the key keeps the PCR values apart from PES timestamps on the same PID.
        Follow(s.pcr, static_cast<std::uint16_t>(pid | kTsPcrTrack), offset, pcr);
    }
    if (s.main) {
        MainPacket(offset, packet, data);
        return;
    }
    if (pid == m_fallbackPid && packet.PtsOffset() && !packet.Scrambled()) {
        const std::int64_t pts = TsPacket::ReadTimestamp(data + packet.PtsOffset());
        // Stored like a picture, with the PTS standing in for the DTS, so that FallBack() can
        // replay the list unchanged.
        m_fallback.push_back({offset, pts, pts, false});
        if (m_fallback.size() >= kFallbackPictures) {
            FallBack();
            // FallBack() has just added this packet's picture and made its stream the main one, so
            // the packet must not be followed as another stream's as well.
            return;
        }
    }
    if (s.timestamps && packet.PtsOffset()) {
        // DTS is preferred because it runs in file order, whereas PTS steps back and forth where
        // pictures are reordered.
        const std::size_t at = packet.DtsOffset() ? packet.DtsOffset() : packet.PtsOffset();
        Follow(s.pes, pid, offset, TsPacket::ReadTimestamp(data + at));
    }
}

// Returns false just for a packet sent twice, which the caller then ignores. Breaks and damage are
// recorded and still return true.
bool TsIndexer::Continuity(Stream& s, std::int64_t offset, const std::uint8_t* data,
                           std::size_t size) {
    // With the error flag set the counter itself may be wrong, so the stored state is left alone
    // and the next packet is compared with the last undamaged one.
    if (data[1] & 0x80) {
        Keep(m_reception.breaks, m_reception.breakCount, TsContinuityBreak{offset, s.pid, true});
        return true;
    }
    const int control = (data[3] >> 4) & 3;
    if ((control & 1) == 0) {
        return true; // no payload: the counter stays
    }
    const int cc = data[3] & 0x0F;
    // The discontinuity indicator announces that the counter may jump here, so neither the repeat
    // test nor the break test applies.
    const bool discontinuity = (control & 2) && size > 5 && data[4] > 0 && (data[5] & 0x80);
    // A last packet cut short may end before its adaptation field's length.
    const std::size_t from =
        (control & 2) ? (size > 4 ? std::min<std::size_t>(size, 5 + data[4]) : size) : 4;
    // The payload's first and last eight bytes and its size: those of a packet sent again are
    // the same, those of the next packet of a stream are not.
    const std::size_t length = size - from;
    // A payload under eight bytes leaves the rest of both values zero. With an adaptation field of
    // 100 bytes in a 188-byte packet, the payload starts at 105 and is 83 long: head covers bytes
    // 105 to 112 and tail 180 to 187.
    const std::size_t edge = std::min<std::size_t>(length, 8);
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    std::memcpy(&head, data + from, edge);
    std::memcpy(&tail, data + size - edge, edge);
    if (s.continuity >= 0 && !discontinuity) {
        // Sent twice, as the standard allows, only where the payload is the same: the first
        // packet after a join may carry the counter of the last one before it by chance.
        if (cc == s.continuity && length == s.payloadSize && head == s.payloadHead &&
            tail == s.payloadTail) {
            return false;
        }
        // The counter runs modulo 16, so 0 follows 15. An equal counter with a different payload
        // fails here too and counts as a break.
        if (cc != ((s.continuity + 1) & 0x0F)) {
            Keep(m_reception.breaks, m_reception.breakCount,
                 TsContinuityBreak{offset, s.pid, false});
            m_lost = m_lost || s.main;
        }
    }
    // Stored after a break as well, so one gap is reported once and counting resumes from the new
    // value. The payload is at most 188 - 4 = 184 bytes and fits its 8-bit field.
    s.continuity = static_cast<std::int8_t>(cc);
    s.payloadHead = head;
    s.payloadTail = tail;
    s.payloadSize = static_cast<std::uint8_t>(length);
    return true;
}

// Notes a value that departs from the stream's own rhythm by more than a quarter of a second. With
// a usual step of 3600 ticks, a step of 903600 is stored as a jump of 900000; a step of 7200 is
// only 3600 beyond and becomes the new usual step. A jump leaves the usual step as it was.
void TsIndexer::Follow(Track& track, std::uint16_t key, std::int64_t offset, std::int64_t value) {
    if (track.seen) {
        const std::int64_t step = TsClockDiff(value, track.last);
        const std::int64_t beyond = step - std::clamp<std::int64_t>(track.step, 0, kTsClockHz / 2);
        if (std::llabs(beyond) > kTrackJumpTicks) {
            if (m_jumps.size() < kMaxJumps) {
                // Packets come in file order, so m_jumps stays sorted by offset; the binary search
                // in Entries() depends on that.
                m_jumps.push_back({key, offset, beyond});
            }
        } else {
            track.step = step;
        }
    }
    track.last = value;
    track.seen = true;
}

// A payload start opens a picture, and the packets after it add to its head until the keyframe
// question is answered.
void TsIndexer::MainPacket(std::int64_t offset, const TsPacket& packet, const std::uint8_t* data) {
    if (packet.PayloadOffset() == 0 || packet.Scrambled()) {
        return;
    }
    std::size_t from = packet.PayloadOffset();
    if (packet.PayloadStart()) {
        if (m_gathering) {
            // The previous picture ended before its head was full; it is judged by what there is.
            // This must come before m_current is overwritten.
            Decide(TsIsKeyframe(m_mainType, m_head.data(), m_head.size()));
        }
        if (packet.PtsOffset() == 0) {
            // Without a PTS there is no time to index. m_gathering is off by now, so the payload
            // up to the next start is ignored, and m_lost stays set for the next picture that has
            // one.
            return;
        }
        const std::int64_t pts = TsPacket::ReadTimestamp(data + packet.PtsOffset());
        m_current = {offset, pts,
                     packet.DtsOffset() ? TsPacket::ReadTimestamp(data + packet.DtsOffset()) : pts,
                     false};
        // A loss seen since the last indexed start lies before this picture, so it belongs to the
        // step leading to it.
        m_currentLost = m_lost;
        m_lost = false;
        if (!m_mainIsVideo) {
            // An audio PES is complete as an entry once its time is known, and is not marked as a
            // keyframe.
            Decide(false);
            return;
        }
        m_gathering = true;
        m_head.clear();
        // The elementary stream's bytes after the PES header; none here where it runs on.
        from = packet.EsOffset() != 0 ? packet.EsOffset() : packet.Size();
    }
    if (m_gathering && from < packet.Size()) {
        m_head.insert(m_head.end(), data + from, data + packet.Size());
        // The head is capped here; a verdict that fewer bytes already allow ends the gathering
        // sooner.
        if (m_head.size() >= kTsKeyframeHeadBytes) {
            Decide(TsIsKeyframe(m_mainType, m_head.data(), m_head.size()));
        } else if (const auto verdict =
                       TsKeyframeVerdict(m_mainType, m_head.data(), m_head.size())) {
            Decide(*verdict);
        }
    }
}

void TsIndexer::FallBack() {
    // The video the service names shows no picture: its first audio is the main stream.
    for (Stream& s : m_streams) {
        s.main = s.pid == m_fallbackPid;
    }
    m_mainPid = m_fallbackPid;
    m_mainType = m_fallbackType;
    m_mainIsVideo = false;
    // Cleared before the loop: Decide() empties m_fallback while a fallback PID is set, which
    // would pull the list out from under the iteration.
    m_fallbackPid = kTsNullPid;
    m_gathering = false;
    for (const TsPicture& p : m_fallback) {
        m_current = p;
        m_currentLost = false;
        Decide(false);
    }
    m_fallback.clear();
}

// Completes m_current. The first picture decided for the video ends the audio's standby for good.
void TsIndexer::Decide(bool keyframe) {
    if (m_fallbackPid != kTsNullPid) {
        m_fallbackPid = kTsNullPid; // the video shows pictures
        m_fallback.clear();
    }
    m_current.keyframe = keyframe;
    m_gathering = false;
    // Zero means the frame is not known yet; AddPicture() needs it to tell a normal step from a
    // jump.
    if (m_frame != 0) {
        AddPicture(m_current, m_currentLost);
        return;
    }
    // Until the frame is known the pictures wait.
    m_early.push_back({m_current, m_currentLost});
    if (m_early.size() >= kFramePictures) {
        EstimateFrame();
        for (const Waiting& w : m_early) {
            AddPicture(w.picture, w.lost);
        }
        // From here on m_frame is set and pictures go straight to AddPicture().
        m_early.clear();
    }
}

void TsIndexer::EstimateFrame() {
    // The commonest step between the first pictures that lies within half a second.
    std::vector<std::int64_t> steps;
    for (std::size_t i = 1; i < m_early.size(); ++i) {
        const std::int64_t step = TsClockDiff(m_early[i].picture.dts, m_early[i - 1].picture.dts);
        if (step > 0 && step <= kTsClockHz / 2) {
            steps.push_back(step);
        }
    }
    std::sort(steps.begin(), steps.end());
    // Stays in place if no step qualifies, as with a single picture.
    m_frame = kDefaultFrame;
    std::size_t best = 0;
    for (std::size_t i = 0; i < steps.size();) {
        std::size_t j = i;
        while (j < steps.size() && steps[j] == steps[i]) {
            ++j;
        }
        // Equal steps are neighbours after the sort, so each run is one candidate. Steps of 3600,
        // 3600, 3600 and 7200 give 3600; in a tie the smaller step wins, as it comes first.
        if (j - i > best) {
            best = j - i;
            m_frame = steps[i];
        }
        i = j;
    }
}

// Appends a picture to the open piece or, where its DTS does not follow on, closes that piece and
// opens another. Needs m_frame set and pictures in file order.
void TsIndexer::AddPicture(const TsPicture& p, bool lost) {
    if (m_pictures.Size() >= kMaxPictures) {
        // The index stops growing, and Build() reports it as not usable.
        m_overflow = true;
        return;
    }
    const std::int64_t step = m_pieces.empty() ? 0 : TsClockDiff(p.dts, m_last.dts);
    // For a frame of 3600 ticks the slack is 450, so steps from -450 to 3600 + 1800 + 450 = 5850
    // continue the piece. After a loss up to 14850 will do, which allows for a few missing
    // pictures.
    const std::int64_t slack = m_frame / 8;
    bool continuous =
        !m_pieces.empty() && ((step >= -slack && step <= m_frame + m_frame / 2 + slack) ||
                              (lost && step > 0 && step <= 4 * m_frame + slack));
    if (!continuous && m_pieces.size() >= kMaxPieces) {
        m_overflow = true;
        continuous = true;
    }
    if (continuous) {
        // The key adds up steps from the piece's first DTS and is not wrapped, so a piece may
        // cross the 33-bit wrap of the clock.
        m_open.key += step;
    } else {
        if (!m_pieces.empty()) {
            TsPiece& closed = m_pieces.back();
            closed.start = TsClockWrap(closed.firstKey + m_open.minPts);
            // The last shown picture lasts one frame. Three pictures shown at 3600, 10800 and 7200
            // after the first DTS span 10800 + 3600 - 3600 = 10800 ticks, three frames of 3600.
            closed.span = m_open.maxPts + m_frame - m_open.minPts;
        }
        TsPiece piece;
        piece.firstPicture = m_pictures.Size();
        piece.firstOffset = p.offset;
        piece.firstKey = p.dts;
        m_pieces.push_back(piece);
        m_open = OpenPiece{};
        m_open.minPts = m_open.maxPts = TsClockDiff(p.pts, p.dts);
    }
    TsPiece& piece = m_pieces.back();
    ++piece.pictures;
    piece.lastOffset = p.offset;
    piece.lastKey = p.dts;
    const std::int64_t pts = m_open.key + TsClockDiff(p.pts, p.dts);
    // The extremes are kept over the whole piece because reordering means the first and last
    // pictures in the file need not be the first and last shown.
    m_open.minPts = std::min(m_open.minPts, pts);
    m_open.maxPts = std::max(m_open.maxPts, pts);
    m_pictures.Append(p);
    m_last = p;
}

// Brings undecided pictures into the pieces. Snapshot() calls it on a copy, since deciding early
// here would disturb the running pass.
void TsIndexer::Settle(bool atEnd) {
    // Before the end the video may still show a picture, so the waiting audio is left out of
    // interim snapshots.
    if (atEnd && !m_fallback.empty()) {
        FallBack();
    }
    if (m_gathering) {
        Decide(TsIsKeyframe(m_mainType, m_head.data(), m_head.size()));
    }
    if (!m_early.empty()) {
        if (m_frame == 0) {
            EstimateFrame();
        }
        for (const Waiting& w : m_early) {
            AddPicture(w.picture, w.lost);
        }
        m_early.clear();
    }
}

// Copies the whole state, unread tail included, so the cost grows with what has been indexed.
// Packets cut by the current end are finished in the copy alone; if the file grows, the original
// takes them whole.
std::shared_ptr<const TsIndex> TsIndexer::Snapshot(bool atEnd) const {
    TsIndexer settled = *this;
    settled.m_observer = nullptr;
    // Packet() tests just this table before it calls the observer, so it must be cleared along
    // with the pointer. Otherwise the tail's packets would reach the observer now and again later.
    settled.m_observed.fill(false);
    if (atEnd) {
        settled.Process(true);
    }
    settled.Settle(atEnd);
    return settled.Build(atEnd);
}

std::shared_ptr<TsIndex> TsIndexer::Build(bool complete) const {
    auto index = std::make_shared<TsIndex>();
    index->m_pictures = m_pictures;
    index->m_pieces = m_pieces;
    index->m_mainPid = m_mainPid;
    index->m_mainType = m_mainType;
    index->m_frame = m_frame;
    index->m_indexed = Fed();
    index->m_complete = complete;
    index->m_usable = !m_pictures.Empty() && !m_overflow;
    index->m_reception = m_reception;
    std::vector<TsPiece>& pieces = index->m_pieces;
    if (!pieces.empty()) {
        // The last piece has not been closed by a successor, so its start and span are worked out
        // here, in the index's own copy.
        TsPiece& open = pieces.back();
        open.start = TsClockWrap(open.firstKey + m_open.minPts);
        open.span = m_open.maxPts + m_frame - m_open.minPts;
    }
    std::vector<TsSegment> segments;
    segments.reserve(pieces.size());
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        TsPiece& p = pieces[k];
        // The first piece has no boundary before it, hence no jumps to look for.
        if (k > 0) {
            p.entries = Entries(k);
        }
        index->m_length += p.span;
        TsSegment s;
        s.firstOffset = p.firstOffset;
        s.lastOffset = p.lastOffset;
        s.firstClock = p.start;
        s.span = p.span;
        s.bytesPerTick = p.span > 0 ? static_cast<double>(p.lastOffset - p.firstOffset) /
                                          static_cast<double>(p.span)
                                    : 0.0;
        // No time is left between pieces: each begins on the timeline where the one before it
        // ends.
        s.ticksToNext = 0;
        s.entries = p.entries;
        segments.push_back(std::move(s));
    }
    index->m_timeline = TsTimeline::FromPieces(std::move(segments));
    return index;
}

// Finds where the other streams cross the boundary between pieces k - 1 and k; k must be at least
// 1. A stream with no matching jump gets no entry.
std::vector<std::pair<std::uint16_t, std::int64_t>> TsIndexer::Entries(std::size_t k) const {
    // Each stream's own jump near the main stream's, as large as it, is where that stream moves
    // on: a stream muxed ahead of the video jumps before it in the file, one muxed behind after.
    const TsPiece& before = m_pieces[k - 1];
    const TsPiece& after = m_pieces[k];
    // One frame is taken off so that the figure compares with the jumps of Follow(), which leave
    // out the usual step. From a last DTS of 900000 to a first of 1800000 with a frame of 3600,
    // the jump is 896400.
    const std::int64_t jump = TsClockDiff(after.firstKey, before.lastKey) - m_frame;
    const TsPiece& longer = before.span >= after.span ? before : after;
    const double rate = longer.span > 0
                            ? static_cast<double>(longer.lastOffset - longer.firstOffset) /
                                  static_cast<double>(longer.span)
                            : 0.0;
    const std::int64_t window = static_cast<std::int64_t>(
        std::clamp(rate * kEntrySeconds * kTsClockHz, kMinEntryWindow, kMaxEntryWindow));
    // The search stays within the piece before and ends at the start of the piece after next, if
    // there is one.
    const std::int64_t lo = std::max(before.firstOffset, before.lastOffset - window);
    std::int64_t hi = after.firstOffset + window;
    if (k + 1 < m_pieces.size()) {
        hi = std::min(hi, m_pieces[k + 1].firstOffset);
    }
    // A tenth of a second plus an eighth of the jump: for a jump of 896400 ticks, 9000 + 112050 =
    // 121050 either way.
    const std::int64_t tolerance = kTsClockHz / 10 + std::llabs(jump) / 8;
    struct Match {
        std::uint16_t track;
        std::int64_t offset;
        std::int64_t error;
    };
    std::vector<Match> best;
    auto c = std::lower_bound(m_jumps.begin(), m_jumps.end(), lo,
                              [](const TrackJump& j, std::int64_t o) { return j.offset < o; });
    for (; c != m_jumps.end() && c->offset < hi; ++c) {
        const std::int64_t error = std::llabs(c->ticks - jump);
        if (error > tolerance) {
            continue;
        }
        auto m = std::find_if(best.begin(), best.end(),
                              [&](const Match& x) { return x.track == c->track; });
        const auto distance = [&](std::int64_t o) { return std::llabs(o - after.firstOffset); };
        if (m == best.end()) {
            best.push_back({c->track, c->offset, error});
        } else if (error < m->error ||
                   (error == m->error && distance(c->offset) < distance(m->offset))) {
            *m = {c->track, c->offset, error};
        }
    }
    std::vector<std::pair<std::uint16_t, std::int64_t>> entries;
    for (const Match& m : best) {
        entries.emplace_back(m.track, m.offset);
    }
    // Ordered by track, so the result does not depend on the order in which the jumps were met.
    std::sort(entries.begin(), entries.end());
    return entries;
}
