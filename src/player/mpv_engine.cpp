#include "mpv_engine.h"

#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "mpv_core.h"
#include "mpv_tracks.h"
#include "off_thread.h"
#include "queued_wakeup.h"
#include "table_info.h"
#include "ts_keyframes.h"
#include "ts_packet.h"
#include "ts_source.h"
#include "viewer_trace.h"

namespace {

bool IndexSwitchedOff() {
    const char* off = std::getenv("VANTIRO_NO_INDEX");
    return off != nullptr && std::strcmp(off, "1") == 0;
}

// How far before the keyframe's DTS an exact seek has the demuxer start, a frame at 25 fps: the
// seek target goes through microseconds on its way to the demuxer's 90 kHz, and the keyframe
// must not be missed by a tick. (The seek tests land exactly from 0 to 0.1 s.)
constexpr double kKeyframeMargin = 0.04;
constexpr double kKeyframeTolerance = 0.001;
// Where no keyframe is found before the target (a recording without timing, or with none in
// the stretch read), the demuxer starts this far before it: longer than the keyframe interval
// of any broadcast, so the seek still lands exactly, only decoding more.
constexpr double kFallbackSeekLead = 3.0;
// The digits of the demuxer's lead: mpv takes it as it is given, to the microsecond.
constexpr int kLeadDigits = 6;

// How often the reads of the recording playing are looked at, and how long one may wait before
// the viewer is told; a message about waiting stays up a little longer than the next look.
constexpr int kHealthLookMs = 250;
// How long after the first picture the index starts, and how long after the load it starts
// without one.
constexpr std::chrono::seconds kIndexAfterPicture{1};
constexpr std::chrono::seconds kIndexWithoutPicture{3};
constexpr auto kWaitTold = std::chrono::seconds(2);
constexpr int kWaitMessageMs = 1000;
// How long a message that playback ended early stays on the picture.
constexpr int kEndMessageMs = 8000;

// The decoder's thread count, and the one SD and HD pictures decode with.
constexpr char kDecoderThreads[] = "vd-lavc-threads";
constexpr char kSdHdDecoderThreads[] = "2";

constexpr char kWaitingText[] = "Warte auf die Aufnahme …";
constexpr char kReadFailedText[] = "Lesefehler: die Aufnahme kann nicht weiter gelesen werden";
constexpr char kChangedText[] = "Die Aufnahme wurde verändert";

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

// The programme information of a recording that has nothing to play, from its tables; empty
// where they tell nothing. The tables were read at open: nothing here reads the disk.
std::vector<InfoLine> TablesOnly(const TsSource* source) {
    const std::shared_ptr<const TsServiceInfo> info = source ? source->ServiceInfo() : nullptr;
    return info ? TableInfoLines(*info) : std::vector<InfoLine>{};
}

LoadFailure FailureOf(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return LoadFailure::NotFound;
    case EACCES:
    case EPERM:
        return LoadFailure::NoPermission;
    default:
        return LoadFailure::NotRecording;
    }
}

} // namespace

MpvEngine::MpvEngine(std::shared_ptr<MpvCore> core, std::shared_ptr<EngineState> state, Post post,
                     Listener listener)
    : m_core(std::move(core)), m_state(std::move(state)), m_post(std::move(post)),
      m_listener(std::move(listener)), m_mailbox(std::make_shared<Mailbox>(this)) {
    // mpv's events are drained on this object's thread.
    m_wakeup = std::make_unique<QueuedWakeup>(this, [this] { DrainEvents(); });
    mpv_set_wakeup_callback(m_core->Handle(), &QueuedWakeup::Fire, m_wakeup.get());
}

MpvEngine::~MpvEngine() {
    m_mailbox->Close();
    if (m_core) {
        mpv_set_wakeup_callback(m_core->Handle(), nullptr, nullptr);
    }
}

void MpvEngine::Shutdown() {
    m_mailbox->Close();
    delete m_healthTimer;
    m_healthTimer = nullptr;
    if (!m_core) {
        return;
    }
    // No callback runs once this returns; a view may keep the core a little longer, silent.
    mpv_set_wakeup_callback(m_core->Handle(), nullptr, nullptr);
    Command({"stop"}, "stop");
    ReleaseOffThread(m_core->Streams().Withdraw());
    ReleaseOffThread(std::move(m_rec.source));
    // Where this was the last share, the core ends here, off the window's thread.
    m_core.reset();
}

void MpvEngine::DrainEvents() {
    if (!m_core) {
        return;
    }
    for (;;) {
        const mpv_event* event = mpv_wait_event(m_core->Handle(), 0);
        if (event->event_id == MPV_EVENT_NONE) {
            return;
        }
        HandleEvent(*event);
    }
}

void MpvEngine::Load(std::uint64_t generation, const std::string& path,
                     std::optional<double> startAt, bool video, std::uint16_t service,
                     bool paused) {
    ResetLoad(generation);
    m_video = video;
    m_rec.load = Stage::Pending;
    if (!m_healthTimer) {
        m_healthTimer = new QTimer(this);
        m_healthTimer->setInterval(kHealthLookMs);
        connect(m_healthTimer, &QTimer::timeout, this, &MpvEngine::CheckHealth);
    }
    // Only while a recording is loaded or loading: an idle player does not wake.
    m_healthTimer->start();
    // Opened off this thread: on a stalled share even the open waits. Anything but a readable
    // regular file fails without a read, and mpv is never given a path.
    std::shared_ptr<Mailbox> mailbox = m_mailbox;
    RunOffThread([this, mailbox, generation, path, service] {
        errno = 0;
        std::shared_ptr<TsSource> source = TsSource::Open(path, nullptr, service);
        const LoadFailure failure = source ? LoadFailure::None : FailureOf(errno);
        mailbox->Post([this, generation, source, failure]() mutable {
            Opened(generation, std::move(source), failure);
        });
    });

    // mpv starts on the load meanwhile: until the recording is handed over (see Opened), its
    // demuxer's first read waits, and so nothing of the file reaches a demuxer before the
    // recording is known to be a transport stream.
    m_rec.uri = m_core->Streams().Reserve(m_rec.health);
    if (m_decoderThreads.empty()) {
        // mpv's own count, read before any load has given one of its own.
        m_decoderThreads = PropertyText((std::string("options/") + kDecoderThreads).c_str());
    }
    // Each recording starts unpaused (pause survives files in mpv), progressive until its frames
    // say otherwise, without subtitles until its tracks are known, and with video only where a
    // view can take it (without one mpv would end the file instead of playing its sound). As
    // options of the load they apply to the new file alone and leave the one playing untouched.
    // SD and HD pictures decode in real time on two threads; every further thread holds frames
    // of its own (a hundred MB at 1080 lines with mpv's 16). Other codecs (UHD HEVC) keep mpv's
    // count (see Opened).
    std::string perFile = std::string(paused ? "pause=yes" : "pause=no") +
                          ",deinterlace=no,vf=,sid=no" + (m_video ? ",vid=auto" : ",vid=no") + "," +
                          kDecoderThreads + "=" + kSdHdDecoderThreads;
    if (startAt && *startAt > 0.0) {
        perFile += ",start=" + SecondsText(*startAt);
    }
    m_rec.startAt = startAt.value_or(0.0);
    const char* args[] = {"loadfile", m_rec.uri.c_str(), "replace", perFile.c_str(), nullptr};
    mpv_node result{};
    if (MpvCheck(mpv_command_ret(m_core->Handle(), args, &result), "loadfile") >= 0) {
        m_rec.entryId = NodeInt(result, "playlist_entry_id").value_or(-1);
        mpv_free_node_contents(&result);
    }
    if (m_rec.entryId < 0) {
        Fail(LoadFailure::NothingToPlay);
    }
}

void MpvEngine::Opened(std::uint64_t generation, std::shared_ptr<TsSource> source,
                       LoadFailure failure) {
    if (generation != m_rec.generation || m_rec.load != Stage::Pending) {
        ReleaseOffThread(std::move(source));
        return;
    }
    if (!source || !source->IsTransportStream()) {
        // Whatever its size, nothing more of it is read: no demuxer gets to probe it.
        ReleaseOffThread(std::move(source));
        Fail(failure == LoadFailure::None ? LoadFailure::NotRecording : failure);
        return;
    }
    m_rec.sourceDuration = source->Duration();
    m_rec.teletextPages = source->TeletextPages();
    m_rec.streams = source->Streams();
    m_rec.grown = source->Grown();
    const int videoType = source->VideoStreamType();
    m_rec.sdOrHd =
        videoType == kTsMpeg1Video || videoType == kTsMpeg2Video || videoType == kTsH264Video;
    m_rec.source = std::move(source);
    // Where the pictures decode with mpv's own thread count, that must reach mpv before it makes
    // the decoder, which comes after the demuxer's first reads, and go to this file, not to one
    // it still plays: so once mpv has started this one.
    if (m_rec.sdOrHd || m_rec.started) {
        HandOver();
    } else {
        m_rec.handOverAtStart = true;
    }
}

void MpvEngine::HandOver() {
    m_rec.handOverAtStart = false;
    if (!m_rec.sdOrHd && !m_decoderThreads.empty()) {
        // The load's count undone for this file alone.
        SetText((std::string("file-local-options/") + kDecoderThreads).c_str(),
                m_decoderThreads.c_str());
    }
    ReleaseOffThread(m_core->Streams().Supply(m_rec.uri, m_rec.source));
}

void MpvEngine::Fail(LoadFailure failure) {
    if (failure == LoadFailure::NothingToPlay) {
        m_rec.tableLines = TablesOnly(m_rec.source.get());
    }
    Command({"stop"}, "stop");
    ReleaseOffThread(m_core->Streams().Withdraw());
    ReleaseOffThread(std::move(m_rec.source));
    m_rec.load = Stage::None;
    m_viewer.OnUnloaded();
    LoadReport report;
    report.generation = m_rec.generation;
    report.failure = failure;
    report.tablesOnly = !m_rec.tableLines.empty();
    m_post([listener = m_listener.loadReport, report] { listener(report); });
}

void MpvEngine::Stop(std::uint64_t generation) {
    // The tables of a recording with nothing to play stay its programme information: the window
    // stops such a recording itself, and still names it.
    std::vector<InfoLine> tables = std::move(m_rec.tableLines);
    ResetLoad(generation);
    m_rec.tableLines = std::move(tables);
    Command({"stop"}, "stop");
    ReleaseOffThread(m_core->Streams().Withdraw());
}

void MpvEngine::TogglePause(std::uint64_t generation) {
    if (generation == m_rec.generation && m_rec.load == Stage::Loaded) {
        // mpv toggles its own state, so two quick calls cannot both read a stale value. It runs
        // the requests of this thread in the order they are made, so the state kept here is the
        // one mpv is in when it takes the next request.
        CommandAsync({"cycle", "pause"}, "cycle pause");
        m_rec.paused = !m_rec.paused;
    }
}

void MpvEngine::Seek(std::uint64_t generation, std::uint64_t serial, double target) {
    if (generation != m_rec.generation || m_rec.load != Stage::Loaded) {
        m_state->seekSent = serial;
        return;
    }
    m_rec.seekSerial = serial;
    // No seek of the demuxer's is under way: the index's presentation, where it waits to take
    // over, does now, and this seek is planned and made on it.
    if (m_rec.source && !m_rec.seekShowing && !m_rec.mpvSeeking) {
        m_rec.source->PresentIndexNow();
    }
    if (!m_rec.source || !m_rec.startTime) {
        SendSeek(target, {kFallbackSeekLead, false});
        m_state->seekSent = serial;
        return;
    }
    // The keyframe is looked for off this thread, which a stalled share must not hold up; a
    // later seek asked for meanwhile makes this one's answer count for nothing.
    std::shared_ptr<Mailbox> mailbox = m_mailbox;
    std::shared_ptr<const TsSource> source = m_rec.source;
    const double startTime = *m_rec.startTime;
    RunOffThread([this, mailbox, source, startTime, generation, serial, target] {
        const SeekPlan plan = PlanFor(*source, startTime, target);
        mailbox->Post([this, generation, serial, target, plan] {
            if (generation == m_rec.generation && serial == m_rec.seekSerial &&
                m_rec.load == Stage::Loaded) {
                SendSeek(target, plan);
            }
            if (serial >= m_state->seekSent) {
                m_state->seekSent = serial;
            }
        });
    });
}

MpvEngine::SeekPlan MpvEngine::PlanSeek(double target) const {
    if (!m_rec.source || !m_rec.startTime) {
        return {kFallbackSeekLead, false};
    }
    return PlanFor(*m_rec.source, *m_rec.startTime, target);
}

MpvEngine::SeekPlan MpvEngine::PlanFor(const TsSource& source, double startTime, double target) {
    // mpv's time is the presented timestamp less the demuxer's start time. lavf seeks a
    // transport stream by DTS, so the demuxer must start before the keyframe's DTS, which
    // B-frames put ahead of its PTS.
    // A millisecond more, so that a target on a keyframe, rounded through mpv's microseconds,
    // still finds that keyframe: no other frame is shown in so short a time.
    const std::int64_t pts =
        TsClockWrap(std::llround((target + startTime + kKeyframeTolerance) * kTsClockHz));
    const auto start = source.KeyframeBefore(pts);
    if (!start) {
        return {kFallbackSeekLead, false};
    }
    return {static_cast<double>(TsClockDiff(pts, start->keyframe.dts)) / kTsClockHz +
                kKeyframeMargin,
            start->pictureAfter};
}

void MpvEngine::SendSeek(double target, const SeekPlan& plan) {
    // Where the video may end before the target, every frame decoded passes the filters, so
    // that mpv can show the last one.
    m_rec.filters.Seek(plan.pictureAfter ? std::optional(target) : std::nullopt);
    // The demuxer's lead, the seek and the filters for it go to mpv as one command list, which
    // its core runs in one go before it starts the seek. Sent apart, the core may start
    // decoding between them: with the lead of the seek before, or with the filters of the seek
    // before, which drop every frame before that seek's target, so that a seek back first
    // showed a stale picture. (A filter change alone first has the paused picture refreshed.)
    std::string commands = "no-osd raw set hr-seek-demuxer-offset " +
                           SecondsText(plan.lead, kLeadDigits) + "; no-osd raw seek " +
                           SecondsText(target) + " absolute+exact";
    if (m_rec.filters.Chosen() && KeepVideoFilters(m_rec.filters.Chain())) {
        commands += "; no-osd raw set vf " + Quoted(m_rec.videoFilters);
    }
    MpvCheck(mpv_command_string(m_core->Handle(), commands.c_str()), "seek");
    m_state->position = target;
    m_rec.seekShowing = true;
}

void MpvEngine::SetVideo(bool ready) {
    const bool before = m_video;
    m_video = ready;
    if (ready && !before && m_rec.load == Stage::Loaded) {
        if (const auto video = FirstVideo(ReadTracks(m_core->Handle()))) {
            SetText("vid", std::to_string(*video).c_str());
        }
    }
}

void MpvEngine::Run(ViewerCommand command) {
    if (!m_core) {
        return;
    }
    m_viewer.Run(m_core->Handle(), command);
    TellViewer();
}

void MpvEngine::TypeTeletextDigit(int digit) {
    if (!m_core) {
        return;
    }
    m_viewer.TypeTeletextDigit(m_core->Handle(), digit);
    TellViewer();
}

void MpvEngine::TellViewer() {
    m_post([listener = m_listener.message, text = m_viewer.LastMessage()] { listener(text); });
    TellTeletext();
}

void MpvEngine::TellTeletext() {
    if (m_viewer.TeletextShown() != m_toldTeletext) {
        m_toldTeletext = m_viewer.TeletextShown();
        m_post([listener = m_listener.teletext, shown = m_toldTeletext] { listener(shown); });
    }
}

std::string MpvEngine::PropertyText(const char* name) const {
    char* text = mpv_get_property_string(m_core->Handle(), name);
    std::string value = text ? text : "";
    mpv_free(text);
    return value;
}

void MpvEngine::HandleEvent(const mpv_event& event) {
    switch (event.event_id) {
    case MPV_EVENT_START_FILE: {
        const auto* start = static_cast<const mpv_event_start_file*>(event.data);
        if (start != nullptr && start->playlist_entry_id == m_rec.entryId) {
            m_rec.started = true;
            if (m_rec.handOverAtStart && m_rec.load == Stage::Pending) {
                HandOver();
            }
        }
        break;
    }
    case MPV_EVENT_FILE_LOADED:
        // Belongs to the file started last; only after our entry started is that ours.
        if (m_rec.started && m_rec.load == Stage::Pending) {
            OnLoaded();
        }
        break;
    case MPV_EVENT_END_FILE: {
        // The file being replaced ends after the new one is loaded: only our entry counts.
        const auto* end = static_cast<const mpv_event_end_file*>(event.data);
        if (end == nullptr || end->playlist_entry_id != m_rec.entryId || m_rec.entryId < 0) {
            break;
        }
        if (end->reason == MPV_END_FILE_REASON_REDIRECT) {
            // The file named other things to play; none of them is read.
            Command({"stop"}, "stop");
        }
        if (m_rec.load == Stage::Pending) {
            Fail(LoadFailure::NothingToPlay);
        } else if (m_rec.load == Stage::Loaded) {
            m_rec.load = Stage::None;
            m_viewer.OnUnloaded();
            TellTeletext();
            m_post([listener = m_listener.unloaded, generation = m_rec.generation] {
                listener(generation);
            });
        }
        break;
    }
    case MPV_EVENT_SEEK:
        m_rec.mpvSeeking = true;
        break;
    case MPV_EVENT_PLAYBACK_RESTART:
        m_rec.seekShowing = false;
        m_rec.mpvSeeking = false;
        if (m_rec.load == Stage::Loaded && !m_rec.firstFrame) {
            OnFirstFrame();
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

void MpvEngine::HandlePropertyChange(const mpv_event& event) {
    const auto* property = static_cast<const mpv_event_property*>(event.data);
    if (event.reply_userdata != m_rec.generation || m_rec.load != Stage::Loaded ||
        property == nullptr || property->name == nullptr || property->data == nullptr) {
        return;
    }
    if (property->format == MPV_FORMAT_DOUBLE) {
        // A change queued before the last seek would put the position back where it was.
        if (std::strcmp(property->name, "time-pos") == 0 && !m_rec.seekShowing) {
            m_state->position = *static_cast<const double*>(property->data);
        }
    } else if (property->format == MPV_FORMAT_FLAG &&
               std::strcmp(property->name, "video-frame-info/interlaced") == 0 &&
               m_rec.firstFrame) {
        if (m_rec.filters.TakeInterlaced(*static_cast<const int*>(property->data) != 0)) {
            ApplyVideoFilters();
        }
    } else if (property->format == MPV_FORMAT_FLAG &&
               std::strcmp(property->name, "eof-reached") == 0) {
        m_rec.atEnd = *static_cast<const int*>(property->data) != 0;
    } else {
        TraceChange(*property);
    }
}

void MpvEngine::OnLoaded() {
    mpv_handle* h = m_core->Handle();
    const std::uint64_t generation = m_rec.generation;
    MpvCheck(mpv_observe_property(h, generation, "time-pos", MPV_FORMAT_DOUBLE), "observe");
    MpvCheck(mpv_observe_property(h, generation, "video-frame-info/interlaced", MPV_FORMAT_FLAG),
             "observe");
    MpvCheck(mpv_observe_property(h, generation, "eof-reached", MPV_FORMAT_FLAG), "observe");
    ObserveForTrace(h, generation);
    m_rec.observed = true;
    LoadReport report;
    report.generation = generation;
    report.loaded = true;
    report.sourceDuration = m_rec.sourceDuration;
    report.grown = m_rec.grown;
    // Read at once: the player's PlayFile waits for this report, and the Duration read right
    // after it must already give the length.
    double length = 0.0;
    if (mpv_get_property(h, "duration", MPV_FORMAT_DOUBLE, &length) >= 0) {
        report.mpvDuration = length;
    }
    // Fixed for the file, and needed by the first seek.
    double start = 0.0;
    if (mpv_get_property(h, "demuxer-start-time", MPV_FORMAT_DOUBLE, &start) >= 0) {
        m_rec.startTime = start;
    }
    m_viewer.OnLoaded(h, WithStreamFacts(ReadTracks(h), m_rec.streams), m_rec.teletextPages);
    m_rec.load = Stage::Loaded;
    m_rec.loadedAt = std::chrono::steady_clock::now();
    // The demuxer took the end of a recording still being written for its end while it opened
    // it (lavf reads no more once it has seen one): a seek to where playback starts has it read
    // on, and from now on reads wait at that end for more.
    if (m_rec.source && m_rec.source->Loaded()) {
        SendSeek(m_rec.startAt, {kFallbackSeekLead, false});
    }
    m_post([listener = m_listener.loadReport, report] { listener(report); });
}

void MpvEngine::OnFirstFrame() {
    // Until the first frame of this file is shown, the frame info still describes the previous
    // file's last frame; read it now, as its observed value may not change again.
    m_rec.firstFrame = true;
    int interlaced = 0;
    if (mpv_get_property(m_core->Handle(), "video-frame-info/interlaced", MPV_FORMAT_FLAG,
                         &interlaced) < 0) {
        interlaced = 0;
    }
    m_rec.filters.Start(interlaced != 0, PropertyText("video-params/primaries"));
    ApplyVideoFilters();
    m_rec.firstFrameAt = std::chrono::steady_clock::now();
}

void MpvEngine::StartIndex() {
    // A moment after the first picture is shown (or a while after the load, for a recording that
    // never shows one), the whole recording is read once beside playback for its exact length,
    // seeks and tables; not before, where it would add to what the start waits for and take the
    // disk from the demuxer while it fills its cache. The length is
    // looked at with the reads' health. VANTIRO_NO_INDEX=1 keeps the index from starting: a
    // switch for bench/run alone, which measures playback with and without the index beside it.
    if (m_rec.indexStarted || !m_rec.source || IndexSwitchedOff()) {
        return;
    }
    m_rec.indexStarted = true;
    m_rec.source->StartIndex();
}

void MpvEngine::CheckHealth() {
    if (m_rec.load != Stage::Loaded) {
        // Nothing plays: nothing to look at until the next load.
        if (m_rec.load == Stage::None) {
            m_healthTimer->stop();
        }
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if ((m_rec.firstFrame && now - m_rec.firstFrameAt >= kIndexAfterPicture) ||
        now - m_rec.loadedAt >= kIndexWithoutPicture) {
        StartIndex();
    }
    CheckLength();
    const StreamHealth& health = *m_rec.health;
    if ((health.failed || health.changed) && !m_rec.toldBroken) {
        m_rec.toldBroken = true;
        ShowMessage(health.changed ? kChangedText : kReadFailedText, kEndMessageMs);
        if (health.failed) {
            m_post([listener = m_listener.readFailed, generation = m_rec.generation,
                    position = m_state->position.load()] { listener(generation, position); });
        }
        return;
    }
    if (health.Waiting() >= kWaitTold && !m_rec.toldBroken) {
        ShowMessage(kWaitingText, kWaitMessageMs);
    }
}

void MpvEngine::CheckLength() {
    // The reader's length is one it keeps as it reads on: cheap to ask, never waiting.
    const double length = m_rec.source ? m_rec.source->Duration() : 0.0;
    if (length <= 0.0 || length == m_rec.sourceDuration) {
        return;
    }
    m_rec.sourceDuration = length;
    m_post([listener = m_listener.lengthChanged, generation = m_rec.generation, length] {
        listener(generation, length);
    });
}

void MpvEngine::ProgrammeInfo() {
    if (m_rec.load != Stage::Loaded && !m_rec.tableLines.empty()) {
        m_post(
            [listener = m_listener.programmeInfo, lines = m_rec.tableLines] { listener(lines); });
        return;
    }
    ProgrammeFacts facts;
    if (m_rec.load == Stage::Loaded && m_rec.source) {
        facts = ProgrammeFactsAt(*m_rec.source, m_rec.startTime.value_or(0.0),
                                 m_state->position.load());
        facts.audio = m_viewer.AudioLabels();
        facts.subtitles = m_viewer.SubtitleLabels();
    }
    m_post([listener = m_listener.programmeInfo, lines = ProgrammeInfoLines(facts)] {
        listener(lines);
    });
}

void MpvEngine::JumpProgramme(std::uint64_t generation, int direction, double position) {
    if (generation != m_rec.generation || m_rec.load != Stage::Loaded || !m_rec.source) {
        return;
    }
    const double length = m_rec.sourceDuration;
    const ProgrammeJump jump =
        JumpFrom(ProgrammeMarks(*m_rec.source, m_rec.startTime.value_or(0.0), length), position,
                 length, direction);
    m_post([listener = m_listener.jump, generation, jump] { listener(generation, jump); });
}

void MpvEngine::NextService(std::uint64_t generation) {
    if (generation != m_rec.generation || m_rec.load != Stage::Loaded || !m_rec.source) {
        return;
    }
    const std::vector<std::uint16_t> services = m_rec.source->Services();
    const std::uint16_t now = m_rec.source->ServiceNumber();
    const auto at = std::find(services.begin(), services.end(), now);
    if (services.size() < 2 || at == services.end()) {
        ShowMessage("Nur ein Sender in der Aufnahme", ViewerControls::kMessageMs);
        return;
    }
    const std::size_t next =
        (static_cast<std::size_t>(at - services.begin()) + 1) % services.size();
    std::string name;
    if (const auto info = m_rec.source->ServiceInfo()) {
        if (const TsSdtService* service = info->Service(services[next])) {
            name = service->name;
        }
    }
    if (name.empty()) {
        name = "Programm " + std::to_string(services[next]);
    }
    const std::string text = "Sender: " + name + " (" + std::to_string(next + 1) + " von " +
                             std::to_string(services.size()) + ")";
    // A paused recording stays paused on the other service, as the window shows it.
    int paused = 0;
    if (mpv_get_property(m_core->Handle(), "pause", MPV_FORMAT_FLAG, &paused) < 0) {
        paused = 0;
    }
    m_post([listener = m_listener.service, generation, number = services[next], paused, text] {
        listener(generation, number, paused != 0, text);
    });
}

void MpvEngine::ShowMessage(const std::string& text, int ms) {
    const std::string duration = std::to_string(ms);
    CommandAsync({"show-text", text.c_str(), duration.c_str()}, "show-text");
    TraceMessage(text);
    m_post([listener = m_listener.message, text] { listener(text); });
}

void MpvEngine::SetPictureArea(PictureSize area) {
    if (area == m_pictureArea) {
        return;
    }
    m_pictureArea = area;
    // Full screen and back: the frames are scaled for the new size from now on.
    if (m_rec.load == Stage::Loaded && m_rec.firstFrame) {
        ApplyVideoFilters();
    }
}

VideoPicture MpvEngine::PictureNow() const {
    VideoPicture picture;
    const std::string hwdec = PropertyText("hwdec-current");
    picture.hardware = !hwdec.empty() && hwdec != "no";
    picture.primaries = PropertyText("video-params/primaries");
    picture.gamma = PropertyText("video-params/gamma");
    picture.matrix = PropertyText("video-params/colormatrix");
    mpv_handle* h = m_core->Handle();
    std::int64_t width = 0;
    std::int64_t height = 0;
    if (mpv_get_property(h, "video-params/w", MPV_FORMAT_INT64, &width) >= 0 &&
        mpv_get_property(h, "video-params/h", MPV_FORMAT_INT64, &height) >= 0) {
        picture.size = {static_cast<int>(width), static_cast<int>(height)};
    }
    if (mpv_get_property(h, "video-params/aspect", MPV_FORMAT_DOUBLE, &picture.aspect) < 0) {
        picture.aspect = 0.0;
    }
    return picture;
}

void MpvEngine::ApplyVideoFilters() {
    m_rec.filters.Choose(PictureNow(), m_pictureArea);
    if (m_rec.filters.MpvDeinterlaces()) {
        int yes = 1;
        MpvCheck(mpv_set_property_async(m_core->Handle(), 0, "deinterlace", MPV_FORMAT_FLAG, &yes),
                 "set deinterlace");
    }
    for (const MpvOption& option : m_rec.filters.ScalerOptions()) {
        SetText(option.name, option.value);
    }
    UpdateVideoFilters();
}

bool MpvEngine::KeepVideoFilters(std::string chain) {
    if (chain == m_rec.videoFilters) {
        return false;
    }
    m_rec.videoFilters = std::move(chain);
    return true;
}

void MpvEngine::UpdateVideoFilters() {
    if (!m_rec.filters.Chosen() || m_rec.filters.Chain() == m_rec.videoFilters) {
        return;
    }
    // mpv answers a filter change while paused or at the end with an exact seek of its own to
    // the picture shown, its demuxer started by the lead of our last seek or half a second,
    // whichever is longer: once playback has gone on from there by more than the keyframe
    // interval, the picture and the position jumped to the next keyframe, or at the end back
    // to the last one. While one of our seeks runs, mpv repeats that one, with its lead.
    if ((!m_rec.paused && !m_rec.atEnd) || m_rec.seekShowing) {
        KeepVideoFilters(m_rec.filters.Chain());
        char* value = m_rec.videoFilters.data();
        MpvCheck(mpv_set_property_async(m_core->Handle(), 0, "vf", MPV_FORMAT_STRING, &value),
                 "set vf");
        return;
    }
    // At the end the last frame stays as it is; a seek asked for and not yet sent carries the
    // change. Either way the next seek of ours does.
    if (m_rec.atEnd || m_state->seekSent < m_rec.seekSerial) {
        return;
    }
    RefreshPicture();
}

void MpvEngine::RefreshPicture() {
    // The picture shown, exactly: the position kept here may lag behind a pause just made.
    double shown = m_state->position;
    mpv_get_property(m_core->Handle(), "time-pos", MPV_FORMAT_DOUBLE, &shown);
    const std::uint64_t refresh = ++m_rec.refreshSerial;
    if (!m_rec.source || !m_rec.startTime) {
        SendSeek(shown, {kFallbackSeekLead, false});
        return;
    }
    // The keyframe is looked for off this thread, as for a seek; the picture keeps its filters
    // meanwhile. A seek asked for meanwhile carries the change instead.
    std::shared_ptr<Mailbox> mailbox = m_mailbox;
    std::shared_ptr<const TsSource> source = m_rec.source;
    const double startTime = *m_rec.startTime;
    const std::uint64_t generation = m_rec.generation;
    const std::uint64_t serial = m_rec.seekSerial;
    RunOffThread([this, mailbox, source, startTime, generation, serial, refresh, shown] {
        const SeekPlan plan = PlanFor(*source, startTime, shown);
        mailbox->Post([this, generation, serial, refresh, shown, plan] {
            if (generation != m_rec.generation || refresh != m_rec.refreshSerial ||
                m_rec.load != Stage::Loaded) {
                return;
            }
            if (serial == m_rec.seekSerial && m_rec.paused && !m_rec.atEnd && !m_rec.seekShowing) {
                SendSeek(shown, plan);
            } else {
                UpdateVideoFilters();
            }
        });
    });
}

void MpvEngine::ResetLoad(std::uint64_t generation) {
    if (m_rec.observed) {
        mpv_unobserve_property(m_core->Handle(), m_rec.generation);
    }
    if (m_rec.toldBroken) {
        // The message that the last recording ended early goes with it.
        CommandAsync({"show-text", "", "1"}, "show-text");
    }
    ReleaseOffThread(std::move(m_rec.source));
    m_rec = Recording{};
    m_rec.generation = generation;
    m_viewer.OnUnloaded();
    TellTeletext();
    m_state->generation = generation;
    m_state->position = 0.0;
}

void MpvEngine::SetText(const char* name, const char* value) {
    MpvCheck(mpv_set_property_string(m_core->Handle(), name, value), name);
}

void MpvEngine::Command(std::initializer_list<const char*> args, const char* what) {
    std::vector<const char*> argv(args);
    argv.push_back(nullptr);
    MpvCheck(mpv_command(m_core->Handle(), argv.data()), what);
}

void MpvEngine::CommandAsync(std::initializer_list<const char*> args, const char* what) {
    std::vector<const char*> argv(args);
    argv.push_back(nullptr);
    MpvCheck(mpv_command_async(m_core->Handle(), 0, argv.data()), what);
}
