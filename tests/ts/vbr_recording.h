#pragma once

#include <cstdint>
#include <vector>

/// A recording of one television service as a receiver writes it from a statistically
/// multiplexed transport stream, made in memory: no null packets, so the byte rate follows the
/// pictures' sizes, which wander over seconds (scenes) and from picture to picture (I, P and
/// B pictures of MPEG-2 GOPs of 12, in decoding order with their PTS and DTS), and pieces
/// recorded apart joined end to end (the clock of each starts `jump` seconds after the piece
/// before ends). Video 0x100 carries the PCR, audio 0x101 (a PES per 24 ms); PAT and PMT
/// (0x1000) come before every I picture, an SDT (0x11) and an EIT (0x12) once a second.
struct VbrLayout {
    struct Piece {
        double seconds = 20;
        double jump = 0; ///< seconds from the end of the piece before to this one's start
    };
    std::vector<Piece> pieces;
    double meanMbit = 2.0;
    /// How far the rate wanders: its logarithm swings by this much.
    double wander = 0.9;
    int fps = 25;
    std::int64_t firstClock = 10 * 90000; ///< the first picture's DTS
    /// Seconds the video's and the audio's timestamps lead the PCR in the bytes.
    double videoLead = 0.5;
    double audioLead = 0.2;
    /// Video packets (counted over the whole recording) left out, as a receiver loses them.
    std::vector<std::int64_t> lostVideoPackets;
    /// The first video and audio packet of each piece after the first carries the continuity
    /// counter of the last one before it, as pieces recorded apart may by chance.
    bool countersRepeatAtJoins = false;
    unsigned seed = 1;
};

struct VbrPicture {
    std::int64_t offset = 0; ///< of the packet its PES starts in
    std::int64_t pts = 0;    ///< 33 bits, as in the file
    std::int64_t dts = 0;
    bool keyframe = false;
    std::size_t piece = 0;
    /// Ticks on the recording's playback timeline from the first picture's start to its own.
    std::int64_t position = 0;
};

struct VbrRecording {
    std::vector<std::uint8_t> bytes;
    /// Every picture written, in file order (those lost included, with their offsets).
    std::vector<VbrPicture> pictures;
    std::int64_t frameTicks = 0;
    /// Ticks of playback: every piece's pictures.
    std::int64_t lengthTicks = 0;
    /// Playback ticks where each piece after the first starts.
    std::vector<std::int64_t> joins;
    /// Bytes of each table packet written on 0x11 and 0x12.
    std::int64_t sdtPackets = 0;
    std::int64_t eitPackets = 0;
};

VbrRecording MakeVbrRecording(const VbrLayout& layout);
