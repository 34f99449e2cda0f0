/*
 * Holds the strings that go to libmpv's C API, as character arrays that pass straight as `const
 * char*`. mpv looks names up at run time, so a misspelt one still compiles and fails only when
 * used. Property names come first, then command words, then the keys and values found in mpv's
 * replies.
 */
#pragma once

// Names of the mpv properties, commands and protocol this player uses, in one place.
namespace mpvname {

inline constexpr char kTimePos[] = "time-pos";
inline constexpr char kDuration[] = "duration";
inline constexpr char kPause[] = "pause";
inline constexpr char kDeinterlace[] = "deinterlace";
inline constexpr char kFrameInterlaced[] = "video-frame-info/interlaced";
inline constexpr char kVideoPrimaries[] = "video-params/primaries";
inline constexpr char kVideoGamma[] = "video-params/gamma";
inline constexpr char kVideoMatrix[] = "video-params/colormatrix";
inline constexpr char kVideoWidth[] = "video-params/w";
inline constexpr char kVideoHeight[] = "video-params/h";
inline constexpr char kVideoAspect[] = "video-params/aspect";
inline constexpr char kSwsAllowZimg[] = "sws-allow-zimg";
inline constexpr char kSwsFast[] = "sws-fast";
inline constexpr char kSwsScaler[] = "sws-scaler";
inline constexpr char kHwdecCurrent[] = "hwdec-current";
inline constexpr char kVideoFilters[] = "vf";
// In seconds, counted back from the target of an exact seek: with a lead of 2, a seek to 60 has
// the demuxer start from about 58.
inline constexpr char kSeekLead[] = "hr-seek-demuxer-offset";
inline constexpr char kSeeking[] = "seeking";
// With `keep-open` set to yes the file stays loaded at its end, so this property tells of the end.
inline constexpr char kEofReached[] = "eof-reached";
inline constexpr char kDemuxerStartTime[] = "demuxer-start-time";
inline constexpr char kDecoderThreads[] = "vd-lavc-threads";
inline constexpr char kVid[] = "vid";
inline constexpr char kSid[] = "sid";
inline constexpr char kTrackList[] = "track-list";
inline constexpr char kAid[] = "aid";
inline constexpr char kVolume[] = "volume";
inline constexpr char kMute[] = "mute";
inline constexpr char kTeletextPage[] = "teletext-page";

inline constexpr char kLoadFile[] = "loadfile";
inline constexpr char kReplace[] = "replace";
inline constexpr char kSeek[] = "seek";
inline constexpr char kAbsoluteExact[] = "absolute+exact";
inline constexpr char kCycle[] = "cycle";
inline constexpr char kStop[] = "stop";
inline constexpr char kShowText[] = "show-text";

// A key in the map `loadfile` returns, not a property.
inline constexpr char kPlaylistEntryId[] = "playlist_entry_id";
// Unique only among tracks of one type: video 1 and audio 1 can coexist, so it needs `kTrackType`
// beside it.
inline constexpr char kTrackId[] = "id";
inline constexpr char kTrackType[] = "type";
inline constexpr char kTrackForced[] = "forced";
inline constexpr char kTrackLang[] = "lang";
inline constexpr char kTrackCodec[] = "codec";
inline constexpr char kTrackSrcId[] = "src-id";
inline constexpr char kTrackVisualImpaired[] = "visual-impaired";
inline constexpr char kTrackHearingImpaired[] = "hearing-impaired";
inline constexpr char kAudioType[] = "audio";
inline constexpr char kTeletextCodec[] = "dvb_teletext";
inline constexpr char kVideoType[] = "video";
inline constexpr char kSubType[] = "sub";

/// The stream protocol under which a pre-opened recording is handed to the demuxer.
inline constexpr char kProtocol[] = "vantiro";

} // namespace mpvname
