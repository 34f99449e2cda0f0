#include "mpv_player.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "frame_sink.h"
#include "mpv_core.h"
#include "mpv_names.h"
#include "mpv_options.h"
#include "mpv_tracks.h"
#include "queued_wakeup.h"
#include "ts_keyframes.h"
#include "ts_packet.h"
#include "ts_source.h"
#include "viewer_trace.h"

using namespace mpvname;

namespace {

// How far before the end a Position write past it lands, in seconds.
constexpr double kEndMargin = 0.2;
// How far before the keyframe's DTS an exact seek has the demuxer start, a frame at 25 fps: the
// seek target goes through microseconds on its way to the demuxer's 90 kHz, and the keyframe
// must not be missed by a tick. (The seek tests land exactly from 0 to 0.1 s.)
constexpr double kKeyframeMargin = 0.04;
constexpr double kKeyframeTolerance = 0.001;
// How long a request to mpv may take before the view renders what mpv has waiting: requests
// take a few milliseconds, the wait they may be caught in up to 200.
constexpr auto kServeViewAfter = std::chrono::milliseconds(15);
// A request made while the view renders ends with a wake, as every frame does; this is only how
// long a wait may last at the most.
constexpr auto kServeViewPoll = std::chrono::milliseconds(50);
// Where no keyframe is found before the target (a recording without timing, or with none in
// the stretch read), the demuxer starts this far before it: longer than the keyframe interval
// of any broadcast, so the seek still lands exactly, only decoding more.
constexpr double kFallbackSeekLead = 3.0;
// The frames an exact seek decodes before its target skip the filters up to this long before
// it: the deinterlacer still has the frame before the one shown, whatever mpv's rounding.
constexpr double kFilterMargin = 0.1;

// The digits of the demuxer's lead: mpv takes it as it is given, to the microsecond.
constexpr int kLeadDigits = 6;

std::string SecondsText(double seconds, int digits = 3) {
    char buf[64];
    const auto result =
        std::to_chars(buf, buf + sizeof buf, seconds, std::chars_format::fixed, digits);
    return std::string(buf, result.ptr);
}

// An argument of an mpv command string, quoted as its parser reads it.
std::string Quoted(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

} // namespace

MpvPlayer::MpvPlayer(Output output, QObject* parent) : QObject(parent) {
    const bool headless = output == Output::None;
    m_core = MpvCore::Create(
        {PlayerOptions(), MachineOptions(), headless ? HeadlessOptions() : ViewOptions()});
    if (!m_core) {
        return;
    }
    m_videoOutput = headless ? VideoOutput::Ready : VideoOutput::Pending;
    // mpv's events are drained on the GUI thread.
    m_wakeup = std::make_unique<QueuedWakeup>(m_core->Wake(), this, [this] { DrainEvents(); });
    mpv_set_wakeup_callback(m_core->Handle(), &QueuedWakeup::Fire, m_wakeup.get());
}

MpvPlayer::~MpvPlayer() {
    if (!m_core) {
        return;
    }
    // No callback runs once this returns; a view may keep the core a little longer, silent.
    mpv_set_wakeup_callback(m_core->Handle(), nullptr, nullptr);
    Command({kStop}, "stop");
}

void MpvPlayer::DrainEvents() {
    for (;;) {
        const mpv_event* event = mpv_wait_event(m_core->Handle(), 0);
        if (event->event_id == MPV_EVENT_NONE) {
            return;
        }
        HandleEvent(*event);
    }
}

void MpvPlayer::PlayFile(const std::string& path) {
    if (!m_core) {
        return;
    }
    ResetLoad();
    SetLoad(Load::Pending);

    // Opened here, on the calling thread: anything but a readable regular file fails at once,
    // without a read, and mpv is never given a path.
    auto source = TsSource::Open(path);
    if (!source) {
        Command({kStop}, "stop");
        SetLoad(Load::Failed);
        return;
    }
    // Read before the demuxer gets the source, so no other thread is using it yet.
    m_sourceDuration = source->Duration();
    m_teletextPages = source->TeletextPages();
    m_grown = source->Grown();
    const int videoType = source->VideoStreamType();
    std::shared_ptr<TsSource> shared = std::move(source);
    m_source = shared;
    const std::string uri = m_core->Streams().Offer(std::move(shared));

    // Each recording starts unpaused (pause survives files in mpv), progressive until its frames
    // say otherwise, without subtitles until its tracks are known, and with video only where a
    // view can take it (without one mpv would end the file instead of playing its sound). As
    // options of the load they apply to the new file alone and leave the one playing untouched.
    // SD and HD pictures decode in real time on two threads; every further thread holds frames
    // of its own (a hundred MB at 1080 lines with mpv's 16). Other codecs (UHD HEVC) keep mpv's
    // count.
    const bool sdOrHd =
        videoType == kTsMpeg1Video || videoType == kTsMpeg2Video || videoType == kTsH264Video;
    const std::string perFile = std::string(kPause) + "=no," + kDeinterlace + "=no," +
                                kVideoFilters + "=," + kSid + "=no," + kVid +
                                (m_videoOutput == VideoOutput::Ready ? "=auto" : "=no") +
                                (sdOrHd ? "," + std::string(kDecoderThreads) + "=2" : "");
    const char* args[] = {kLoadFile, uri.c_str(), kReplace, perFile.c_str(), nullptr};
    mpv_node result{};
    int loaded = 0;
    ServingView([&] { loaded = mpv_command_ret(m_core->Handle(), args, &result); });
    if (MpvCheck(loaded, "loadfile") >= 0) {
        m_entryId = NodeInt(result, kPlaylistEntryId).value_or(-1);
        mpv_free_node_contents(&result);
    }
    if (m_entryId >= 0) {
        WaitForLoad();
    }
    if (m_load == Load::Pending) {
        Command({kStop}, "stop");
        SetLoad(Load::Failed);
    }
    if (m_load != Load::Loaded) {
        m_core->Streams().Withdraw();
        m_source.reset();
    }
}

void MpvPlayer::WaitForLoad() {
    // Pumps mpv's events only, never the window's: no handler of the window runs inside
    // PlayFile. The video output of the file being replaced waits for each frame to be
    // rendered, so the view renders here too, or every switch would stall on it.
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kLoadTimeoutMs);
    for (;;) {
        DrainEvents();
        if (m_load != Load::Pending) {
            return;
        }
        if (FrameSink* sink = m_core->Sink()) {
            sink->RenderPending();
        }
        if (Clock::now() >= deadline) {
            return;
        }
        m_core->Wake().WaitUntil(deadline);
    }
}

void MpvPlayer::ServingView(const std::function<void()>& call) {
    FrameSink* sink = m_core->Sink();
    if (!sink || m_servingView) {
        call();
        return;
    }
    // While playing or loading, mpv's core can wait for its video output in the middle of a
    // request, and the video output waits up to 200 ms for a frame to be rendered, or for its
    // own requests to the renderer to be taken, both on this thread: made from here, up to one
    // seek in six in HD playback froze the window for 200 ms, and a load replacing a playing
    // recording for 200 or 400 ms. The requests go from a thread of their own instead, and this
    // one renders what mpv has waiting until they return.
    std::atomic<bool> done = false;
    WakeSignal& wake = m_core->Wake();
    m_servingView = true;
    std::thread requests;
    try {
        requests = std::thread([&] {
            call();
            done = true;
            wake.Notify();
        });
    } catch (const std::system_error&) {
        call();
        done = true;
    }
    // Most requests are answered at once: only one that is not renders what mpv has waiting,
    // which would otherwise cost a paused seek a render of the old picture that mpv refreshes.
    const auto prompt = std::chrono::steady_clock::now() + kServeViewAfter;
    while (!done && std::chrono::steady_clock::now() < prompt) {
        wake.WaitUntil(prompt);
    }
    while (!done) {
        sink->RenderPending();
        wake.WaitUntil(std::chrono::steady_clock::now() + kServeViewPoll);
    }
    if (requests.joinable()) {
        requests.join();
    }
    m_servingView = false;
}

void MpvPlayer::Stop() {
    if (!m_core) {
        return;
    }
    ResetLoad();
    Command({kStop}, "stop");
    m_core->Streams().Withdraw();
    SetLoad(Load::None);
}

std::int16_t MpvPlayer::PlayState() const {
    return m_load == Load::Loaded ? 1 : 0;
}

void MpvPlayer::Pause() {
    if (m_load == Load::Loaded) {
        // mpv toggles its own state, so two quick calls cannot both read a stale cache.
        CommandAsync({kCycle, kPause}, "cycle pause");
    }
}

double MpvPlayer::Position() const {
    // time-pos still answers after a stop: with nothing loaded the old file's position is gone.
    if (m_load != Load::Loaded) {
        return 0.0;
    }
    // The last frames can end a little after the length the source reader measured; the
    // position stays within the length the window was given, unless the recording has grown
    // since (it is still being written) and plays on past it.
    const double length = m_grown && *m_grown ? 0.0 : Duration();
    return std::clamp(m_position, 0.0, length > 0.0 ? length : std::max(0.0, m_position));
}

void MpvPlayer::Position(double seconds) {
    if (m_load != Load::Loaded || !std::isfinite(seconds)) {
        return;
    }
    // Beyond the end mpv finds no frame and, when paused, falls back to the last keyframe, a
    // second or more early: the latest target is a little before the end.
    const double latest = std::max(0.0, Duration() - kEndMargin);
    const double target = std::clamp(seconds, 0.0, latest);
    const SeekPlan plan = PlanSeek(target);
    // mpv would pass every frame decoded before the target through the deinterlacer, only to
    // drop it after. Where the video may end before the target, all of them pass, so that mpv
    // can show the last one.
    m_filterFrom = plan.pictureAfter ? std::optional(target - kFilterMargin) : std::nullopt;
    // The demuxer's lead, the seek and the filters for it go to mpv as one command list, which
    // its core runs in one go before it starts the seek. Sent apart, the core may start
    // decoding between them: with the lead of the seek before, or with the filters of the seek
    // before, which drop every frame before that seek's target, so that a seek back first
    // showed a stale picture. (A filter change alone first has the paused picture refreshed.)
    std::string commands = std::string("no-osd raw set ") + kSeekLead + " " +
                           SecondsText(plan.lead, kLeadDigits) + "; no-osd raw " + kSeek + " " +
                           SecondsText(target) + " " + kAbsoluteExact;
    if (m_filters) {
        m_filters->from = m_filterFrom;
        if (KeepVideoFilters(VideoFilterChain(*m_filters))) {
            commands +=
                std::string("; no-osd raw set ") + kVideoFilters + " " + Quoted(m_videoFilters);
        }
    }
    int sent = 0;
    ServingView([&] { sent = mpv_command_string(m_core->Handle(), commands.c_str()); });
    MpvCheck(sent, "seek");
    // Frames the view rendered while the command was on its way were the old position's: the
    // seek's own pictures come after this.
    m_seekSent = true;
    if (FrameSink* sink = m_core->Sink()) {
        sink->SeekSent();
    }
    // Reads until mpv reports the new position give the target, not the position left.
    m_position = target;
}

MpvPlayer::SeekPlan MpvPlayer::PlanSeek(double target) const {
    if (!m_source || !m_startTime) {
        return {kFallbackSeekLead, false};
    }
    // mpv's time is the presented timestamp less the demuxer's start time. lavf seeks a
    // transport stream by DTS, so the demuxer must start before the keyframe's DTS, which
    // B-frames put ahead of its PTS.
    // A millisecond more, so that a target on a keyframe, rounded through mpv's microseconds,
    // still finds that keyframe: no other frame is shown in so short a time.
    const std::int64_t pts =
        TsClockWrap(std::llround((target + *m_startTime + kKeyframeTolerance) * kTsClockHz));
    const auto start = m_source->KeyframeBefore(pts);
    if (!start) {
        return {kFallbackSeekLead, false};
    }
    return {static_cast<double>(TsClockDiff(pts, start->keyframe.dts)) / kTsClockHz +
                kKeyframeMargin,
            start->pictureAfter};
}

double MpvPlayer::Duration() const {
    if (m_load != Load::Loaded) {
        return 0.0;
    }
    return m_sourceDuration > 0.0 ? m_sourceDuration : std::max(0.0, m_mpvDuration);
}

void MpvPlayer::SetVideoOutput(VideoOutput state) {
    const VideoOutput before = m_videoOutput;
    m_videoOutput = state;
    if (state == VideoOutput::Ready && before != VideoOutput::Ready && m_load == Load::Loaded) {
        ServingView([this] {
            if (const auto video = FirstVideo(ReadTracks(m_core->Handle()))) {
                SetText(kVid, std::to_string(*video).c_str());
            }
        });
    }
}

void MpvPlayer::Run(ViewerCommand command) {
    if (m_core) {
        ServingView([&] { m_viewer.Run(m_core->Handle(), command); });
    }
}

std::string MpvPlayer::PropertyText(const char* name) const {
    if (!m_core) {
        return {};
    }
    char* text = mpv_get_property_string(m_core->Handle(), name);
    std::string value = text ? text : "";
    mpv_free(text);
    return value;
}

void MpvPlayer::HandleEvent(const mpv_event& event) {
    switch (event.event_id) {
    case MPV_EVENT_START_FILE: {
        const auto* start = static_cast<const mpv_event_start_file*>(event.data);
        if (start != nullptr && start->playlist_entry_id == m_entryId) {
            m_started = true;
        }
        break;
    }
    case MPV_EVENT_FILE_LOADED:
        // Belongs to the file started last; only after our entry started is that ours.
        if (m_started && m_load == Load::Pending) {
            OnLoaded();
        }
        break;
    case MPV_EVENT_END_FILE: {
        // The file being replaced ends after the new one is loaded: only our entry counts.
        const auto* end = static_cast<const mpv_event_end_file*>(event.data);
        if (end == nullptr || end->playlist_entry_id != m_entryId || m_entryId < 0) {
            break;
        }
        if (end->reason == MPV_END_FILE_REASON_REDIRECT) {
            // The file named other things to play; none of them is read.
            Command({kStop}, "stop");
        }
        SetLoad(m_load == Load::Pending ? Load::Failed : Load::None);
        break;
    }
    case MPV_EVENT_PLAYBACK_RESTART:
        if (m_load == Load::Loaded && !m_firstFrame) {
            OnFirstFrame();
        } else if (m_load == Load::Loaded && m_seekSent) {
            OnSeekShown();
        }
        break;
    case MPV_EVENT_PROPERTY_CHANGE:
        HandlePropertyChange(event);
        break;
    case MPV_EVENT_SET_PROPERTY_REPLY:
    case MPV_EVENT_COMMAND_REPLY:
        MpvCheck(event.error, "request");
        break;
    default:
        break;
    }
}

void MpvPlayer::HandlePropertyChange(const mpv_event& event) {
    const auto* property = static_cast<const mpv_event_property*>(event.data);
    if (event.reply_userdata != m_generation || m_load != Load::Loaded || property == nullptr ||
        property->name == nullptr || property->data == nullptr) {
        return;
    }
    if (property->format == MPV_FORMAT_DOUBLE) {
        const double value = *static_cast<const double*>(property->data);
        if (std::strcmp(property->name, kTimePos) == 0) {
            m_position = value;
        } else if (std::strcmp(property->name, kDuration) == 0) {
            m_mpvDuration = value;
        }
    } else if (property->format == MPV_FORMAT_FLAG &&
               std::strcmp(property->name, kFrameInterlaced) == 0 && m_firstFrame) {
        SwitchDeinterlacer(*static_cast<const int*>(property->data) != 0);
    } else {
        TraceChange(*property);
    }
}

void MpvPlayer::OnLoaded() {
    mpv_handle* h = m_core->Handle();
    MpvCheck(mpv_observe_property(h, m_generation, kTimePos, MPV_FORMAT_DOUBLE), "observe");
    MpvCheck(mpv_observe_property(h, m_generation, kDuration, MPV_FORMAT_DOUBLE), "observe");
    MpvCheck(mpv_observe_property(h, m_generation, kFrameInterlaced, MPV_FORMAT_FLAG), "observe");
    ObserveForTrace(h, m_generation);
    ServingView([&] {
        // Read at once rather than from the cache: PlayFile returns now, and the Duration read
        // right after it must already give the length.
        double length = 0.0;
        if (mpv_get_property(h, kDuration, MPV_FORMAT_DOUBLE, &length) >= 0) {
            m_mpvDuration = length;
        }
        // Fixed for the file, and needed by the first seek.
        double start = 0.0;
        if (mpv_get_property(h, kDemuxerStartTime, MPV_FORMAT_DOUBLE, &start) >= 0) {
            m_startTime = start;
        }
        m_viewer.OnLoaded(h, ReadTracks(h), m_teletextPages);
    });
    SetLoad(Load::Loaded);
}

void MpvPlayer::OnFirstFrame() {
    // Until the first frame of this file is shown, the frame info still describes the previous
    // file's last frame; read it now, as its observed value may not change again.
    m_firstFrame = true;
    ServingView([&] {
        int interlaced = 0;
        if (mpv_get_property(m_core->Handle(), kFrameInterlaced, MPV_FORMAT_FLAG, &interlaced) <
            0) {
            interlaced = 0;
        }
        m_deinterlacing = interlaced != 0;
        m_sdPrimaries = IsSdPrimaries(PropertyText(kVideoPrimaries));
        ApplyVideoFilters();
    });
}

void MpvPlayer::OnSeekShown() {
    // The restart of an earlier seek, reported after a later one was sent, leaves mpv seeking:
    // the view waits for the later one's.
    int seeking = 0;
    int read = 0;
    ServingView(
        [&] { read = mpv_get_property(m_core->Handle(), kSeeking, MPV_FORMAT_FLAG, &seeking); });
    if (read < 0 || seeking) {
        return;
    }
    m_seekSent = false;
    if (FrameSink* sink = m_core->Sink()) {
        sink->SeekShown();
    }
}

void MpvPlayer::SwitchDeinterlacer(bool interlaced) {
    // Only ever on: the deinterlacer's output frames are progressive, so it stays on for the
    // rest of the file once the decoder reported an interlaced frame.
    if (!interlaced || m_deinterlacing) {
        return;
    }
    m_deinterlacing = true;
    ApplyVideoFilters();
}

void MpvPlayer::SetPictureArea(PictureSize area) {
    if (area == m_pictureArea) {
        return;
    }
    m_pictureArea = area;
    // Full screen and back: the frames are scaled for the new size from now on.
    if (m_load == Load::Loaded && m_firstFrame) {
        ApplyVideoFilters();
    }
}

std::optional<ShownPicture> MpvPlayer::ShownPictureFor(bool hardware) const {
    if (hardware || m_pictureArea.width <= 0 || m_pictureArea.height <= 0) {
        return std::nullopt;
    }
    // FFmpeg's scaler converts with the matrix alone, as zimg does for BT.709 colours (and for
    // SD ones shown as such); other primaries or transfers zimg converts in linear light, and
    // FFmpeg knows the BT.601 and BT.709 matrices only.
    const bool bt709 = m_sdPrimaries || (PropertyText(kVideoPrimaries) == "bt.709" &&
                                         PropertyText(kVideoGamma) == "bt.1886");
    const std::string matrix = PropertyText(kVideoMatrix);
    std::int64_t width = 0;
    std::int64_t height = 0;
    double aspect = 0.0;
    mpv_handle* h = m_core->Handle();
    if (!bt709 || (matrix != "bt.601" && matrix != "bt.709") ||
        mpv_get_property(h, kVideoWidth, MPV_FORMAT_INT64, &width) < 0 ||
        mpv_get_property(h, kVideoHeight, MPV_FORMAT_INT64, &height) < 0 ||
        mpv_get_property(h, kVideoAspect, MPV_FORMAT_DOUBLE, &aspect) < 0 || width <= 0 ||
        height <= 0) {
        return std::nullopt;
    }
    const PictureSize shown = FittedSize(aspect, m_pictureArea);
    if (shown.width <= 0) {
        return std::nullopt;
    }
    return ShownPicture{{static_cast<int>(width), static_cast<int>(height)}, shown};
}

void MpvPlayer::ApplyVideoFilters() {
    ServingView([this] { SendVideoFilters(); });
}

void MpvPlayer::SendVideoFilters() {
    // Frames decoded in hardware stay there: mpv's own deinterlacer picks the one of the GPU.
    const std::string hwdec = PropertyText(kHwdecCurrent);
    const bool hardware = !hwdec.empty() && hwdec != "no";
    if (m_deinterlacing && hardware) {
        int yes = 1;
        MpvCheck(mpv_set_property_async(m_core->Handle(), 0, kDeinterlace, MPV_FORMAT_FLAG, &yes),
                 "set deinterlace");
    }
    const VideoFilters filters{m_sdPrimaries, m_deinterlacing && !hardware,
                               ShownPictureFor(hardware), m_filterFrom};
    m_filters = filters;
    // FFmpeg's scaler scales and converts to RGB in one pass with its SIMD code (its fast mode;
    // with mpv's accurate flags it would run its C code), straight into the view's pixels; zimg
    // would unpack and pack every pixel as well.
    SetText(kSwsAllowZimg, filters.shown ? "no" : "yes");
    SetText(kSwsFast, filters.shown ? "yes" : "no");
    SetText(kSwsScaler, filters.shown ? RendererScaler(FilteredSize(filters), filters.shown->shown)
                                      : "bicubic");
    SetVideoFilters(VideoFilterChain(filters));
}

bool MpvPlayer::KeepVideoFilters(std::string chain) {
    if (chain == m_videoFilters) {
        return false;
    }
    m_videoFilters = std::move(chain);
    return true;
}

void MpvPlayer::SetVideoFilters(std::string chain) {
    if (!KeepVideoFilters(std::move(chain))) {
        return;
    }
    char* value = m_videoFilters.data();
    MpvCheck(mpv_set_property_async(m_core->Handle(), 0, kVideoFilters, MPV_FORMAT_STRING, &value),
             "set vf");
}

void MpvPlayer::ResetLoad() {
    if (m_generation > 0) {
        mpv_unobserve_property(m_core->Handle(), m_generation);
    }
    ++m_generation;
    m_entryId = -1;
    m_started = false;
    m_firstFrame = false;
    m_deinterlacing = false;
    m_sdPrimaries = false;
    m_filters.reset();
    m_videoFilters.clear();
    m_filterFrom.reset();
    m_seekSent = false;
    m_position = 0.0;
    m_mpvDuration = 0.0;
    m_sourceDuration = 0.0;
    m_teletextPages.clear();
    m_grown.reset();
    m_source.reset();
    m_startTime.reset();
}

void MpvPlayer::SetLoad(Load state) {
    m_load = state;
    if (state != Load::Loaded) {
        m_viewer.OnUnloaded();
    }
    if (state == Load::Loaded) {
        m_announced = true;
        emit LoadedChanged(true);
    } else if (state != Load::Pending && m_announced) {
        m_announced = false;
        emit LoadedChanged(false);
    }
}

void MpvPlayer::SetText(const char* name, const char* value) {
    MpvCheck(mpv_set_property_string(m_core->Handle(), name, value), name);
}

void MpvPlayer::Command(std::initializer_list<const char*> args, const char* what) {
    std::vector<const char*> argv(args);
    argv.push_back(nullptr);
    MpvCheck(mpv_command(m_core->Handle(), argv.data()), what);
}

void MpvPlayer::CommandAsync(std::initializer_list<const char*> args, const char* what) {
    std::vector<const char*> argv(args);
    argv.push_back(nullptr);
    MpvCheck(mpv_command_async(m_core->Handle(), 0, argv.data()), what);
}
