#pragma once

#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "programme_info.h"
#include "stream_reader.h"
#include "ts_teletext.h"
#include "video_filters.h"
#include "viewer_command.h"
#include "viewer_controls.h"

class Mailbox;
class MpvCore;
class QTimer;
class QueuedWakeup;
class TsSource;
struct mpv_event;

/// Why a recording did not load, in words a viewer understands.
enum class LoadFailure {
    None,
    NotFound,      ///< no file of that name
    NoPermission,  ///< the file may not be read
    NotRecording,  ///< no transport stream, or no regular file
    NothingToPlay, ///< no picture or sound that the player can decode
};

/// What the engine tells the player of a load, on the player's thread.
struct LoadReport {
    std::uint64_t generation = 0;
    bool loaded = false;
    LoadFailure failure = LoadFailure::None;
    /// Nothing to play, but the recording's tables tell of its services: the programme
    /// information shows them (see TableInfoLines).
    bool tablesOnly = false;
    /// The recording's length as the reader measured it (0: unknown) and as mpv does.
    double sourceDuration = 0.0;
    double mpvDuration = 0.0;
    /// Set once the recording has grown while it plays; any thread.
    std::shared_ptr<const std::atomic<bool>> grown;
};

/// What the engine shares with the player without a call: written on the engine's thread, read
/// on any.
struct EngineState {
    /// The load generation the values below belong to.
    std::atomic<std::uint64_t> generation{0};
    /// mpv's play position, in seconds.
    std::atomic<double> position{0.0};
    /// The serial of the last seek handed to mpv.
    std::atomic<std::uint64_t> seekSent{0};
};

/// The libmpv engine behind MpvPlayer: every call into mpv's core that can wait, every read of
/// the recording, and mpv's events, on a thread of its own (the one this object lives on). The
/// player asks by queued calls of the public members and is answered through `report`, a
/// function that posts to the player's thread. Nothing here ever waits for the player or for a
/// view: views render on their own, through the render API.
class MpvEngine : public QObject {
    Q_OBJECT
  public:
    /// How the player is answered: each call runs `answer` on the player's thread.
    using Post = std::function<void(std::function<void()> answer)>;
    /// Where the player is told of what it reports.
    struct Listener {
        std::function<void(const LoadReport&)> loadReport;
        /// The recording loaded last is no longer (it ended badly, or mpv dropped it).
        std::function<void(std::uint64_t generation)> unloaded;
        /// A message was put on the picture.
        std::function<void(const std::string&)> message;
        /// The teletext came onto the picture (true) or left it.
        std::function<void(bool shown)> teletext;
        /// Reading failed at `position` seconds: where Play starts it again.
        std::function<void(std::uint64_t generation, double position)> readFailed;
        /// The reader measured the recording anew (it read all of it, or the recording grew).
        std::function<void(std::uint64_t generation, double seconds)> lengthChanged;
        /// The programme information asked for, as the panel shows it.
        std::function<void(const std::vector<InfoLine>&)> programmeInfo;
        /// Where Page Up or Page Down goes, found in the recording's programme guide.
        std::function<void(std::uint64_t generation, const ProgrammeJump&)> jump;
        /// The service to switch to, and the message naming it.
        std::function<void(std::uint64_t generation, std::uint16_t service, bool paused,
                           const std::string&)>
            service;
    };

    MpvEngine(std::shared_ptr<MpvCore> core, std::shared_ptr<EngineState> state, Post post,
              Listener listener);
    ~MpvEngine() override;

    /// Stops, loads `path` (`startAt` seconds in, where set) and reports the outcome.
    void Load(std::uint64_t generation, const std::string& path, std::optional<double> startAt,
              bool video, std::uint16_t service = 0, bool paused = false);
    /// Finds the service after the one playing (of those with pictures or sound, round) and
    /// answers with it, or says on the picture that there is no other.
    void NextService(std::uint64_t generation);
    void Stop(std::uint64_t generation);
    void TogglePause(std::uint64_t generation);
    /// An exact seek to `target` seconds: the keyframe before it is looked for off this thread.
    void Seek(std::uint64_t generation, std::uint64_t serial, double target);
    void Run(ViewerCommand command);
    /// A digit of the teletext page to show (see ViewerControls::TypeTeletextDigit).
    void TypeTeletextDigit(int digit);
    /// Puts `text` on the picture for as long as the viewer's messages stay.
    void Say(const std::string& text) { ShowMessage(text, ViewerControls::kMessageMs); }
    void SetVideo(bool ready);
    /// Gathers what the recording tells of the programme at the picture shown and the tracks,
    /// and answers with the lines of the programme information.
    void ProgrammeInfo();
    /// Finds where the previous (`direction` -1) or next (1) programme starts from `position`,
    /// and answers with it.
    void JumpProgramme(std::uint64_t generation, int direction, double position);
    void SetPictureArea(PictureSize area);
    /// Ends everything that runs: mpv's callbacks, the file playing.
    void Shutdown();
    /// How far before `target` an exact seek there has the demuxer start; reads the recording on
    /// the calling thread. For tools.
    double SeekLead(double target) const { return PlanSeek(target).lead; }

  private:
    struct SeekPlan {
        double lead = 0.0;
        bool pictureAfter = false;
    };
    enum class Stage { None, Pending, Loaded };

    void Opened(std::uint64_t generation, std::shared_ptr<TsSource> source, LoadFailure failure);
    // Gives the demuxer of the load the recording it waits for.
    void HandOver();
    void Fail(LoadFailure failure);
    void DrainEvents();
    void HandleEvent(const mpv_event& event);
    void HandlePropertyChange(const mpv_event& event);
    void OnLoaded();
    void OnFirstFrame();
    void StartIndex();
    void CheckHealth();
    void CheckLength();
    SeekPlan PlanSeek(double target) const;
    /// Reads `source` on the calling thread.
    static SeekPlan PlanFor(const TsSource& source, double startTime, double target);
    void SendSeek(double target, const SeekPlan& plan);
    // Has the filters chosen anew for the picture now and gives them to mpv.
    void ApplyVideoFilters();
    VideoPicture PictureNow() const;
    bool KeepVideoFilters(std::string chain);
    // Gives mpv the filters chosen last, in a way that leaves the picture shown where it is.
    void UpdateVideoFilters();
    // Paused: the filters change with an exact seek of ours to the picture shown.
    void RefreshPicture();
    std::string PropertyText(const char* name) const;
    void ResetLoad(std::uint64_t generation);
    void ShowMessage(const std::string& text, int ms);
    // Tells the player the viewer's last message, and whether the teletext is shown where that
    // changed.
    void TellViewer();
    void TellTeletext();
    void SetText(const char* name, const char* value);
    void Command(std::initializer_list<const char*> args, const char* what);
    void CommandAsync(std::initializer_list<const char*> args, const char* what);

    std::shared_ptr<MpvCore> m_core;
    std::shared_ptr<EngineState> m_state;
    Post m_post;
    Listener m_listener;
    std::unique_ptr<QueuedWakeup> m_wakeup;
    // Answers of the work done off this thread come through it.
    std::shared_ptr<Mailbox> m_mailbox;
    QTimer* m_healthTimer = nullptr;
    bool m_video = false;
    PictureSize m_pictureArea;
    // mpv's own decoder thread count, as its options had it before the first load.
    std::string m_decoderThreads;

    // The recording of the current generation; a new load or a stop replaces it whole.
    struct Recording {
        std::uint64_t generation = 0;
        Stage load = Stage::None;
        std::int64_t entryId = -1;
        // The stream the load reads, and whether the recording goes to it once mpv has started
        // the file (see Opened).
        std::string uri;
        bool handOverAtStart = false;
        // Its pictures are SD or HD (MPEG-1, MPEG-2, H.264).
        bool sdOrHd = false;
        bool started = false;
        bool firstFrame = false;
        std::chrono::steady_clock::time_point loadedAt;
        std::chrono::steady_clock::time_point firstFrameAt;
        // Whether the index of the recording was started (see StartIndex).
        bool indexStarted = false;
        VideoFilters filters;
        // The chain mpv was given last.
        std::string videoFilters;
        std::uint64_t seekSerial = 0;
        // The picture refresh asked for last (see RefreshPicture).
        std::uint64_t refreshSerial = 0;
        // As asked of mpv (each recording starts unpaused, and only TogglePause changes that),
        // and whether mpv has reached the end and shows the last frame.
        bool paused = false;
        bool atEnd = false;
        // A seek was sent and mpv has not yet restarted playback after it: the position reported
        // meanwhile may still be the one before it.
        bool seekShowing = false;
        // mpv has started a seek (its own or ours) and not yet restarted playback after it.
        bool mpvSeeking = false;
        double sourceDuration = 0.0;
        // Where the load starts playback, in seconds.
        double startAt = 0.0;
        std::vector<TsTeletextPage> teletextPages;
        std::vector<TsStream> streams;
        std::shared_ptr<const std::atomic<bool>> grown;
        std::shared_ptr<TsSource> source;
        std::shared_ptr<StreamHealth> health = std::make_shared<StreamHealth>();
        std::optional<double> startTime;
        // Whether the end of reading (a failure, a changed file) was told; it is told once.
        bool toldBroken = false;
        // Whether its properties are observed (under its generation).
        bool observed = false;
        // Where nothing plays: the programme information of the recording's tables alone.
        std::vector<InfoLine> tableLines;
    };
    Recording m_rec;
    ViewerControls m_viewer;
    bool m_toldTeletext = false;
};
