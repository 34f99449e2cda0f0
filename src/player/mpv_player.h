#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dvb_player.h"
#include "mpv_engine.h"
#include "video_filters.h"
#include "viewer_command.h"

class Mailbox;
class MpvCore;
class QEventLoop;
class QThread;

/// The DVB player on libmpv, as the window's thread sees it. It never waits for mpv or for the
/// disk: every request goes to the engine (MpvEngine) on a thread of its own, and reads answer
/// from what the engine last reported. The one wait is PlayFile's for the load, which runs the
/// window's events meanwhile (the window paints, moves, takes a close, Stop or Open) and ends at
/// once on a Stop, another PlayFile or the application quitting. The window's thread is thus
/// free to be mpv's render thread: the video views make render calls only.
///
/// Choices of this implementation: Position and Duration are 0 and PlayState 0 with nothing
/// loaded, after Stop and after a failed load; otherwise Position stays within 0..Duration, except
/// in a recording that has grown since it was opened (still being written), which plays on past
/// Duration, the length measured at open. At the end of a recording the last frame stays,
/// Position stays at the end and PlayState stays 1 (still loaded, not paused; a seek back plays
/// on). A Position write keeps a pause; one outside the recording goes to its start or to a fifth
/// of a second before its end. Where reading a recording failed while it played, playing it
/// again starts where it stopped.
class MpvPlayer : public QObject, public DvbPlayer {
    Q_OBJECT
  public:
    /// Whether a video view can take the video: PlayFile plays without video otherwise.
    enum class VideoOutput { Pending, Ready, Failed };

    /// How long PlayFile waits for a load before it counts as failed. The window goes on
    /// meanwhile, and a share that answers each read in tens of milliseconds takes seconds to
    /// open a recording: the bound is for a share that does not answer at all.
    static constexpr int kLoadTimeoutMs = 20000;

    /// Where the picture and the sound go.
    enum class Output {
        ViewAndSound, ///< video to a view through the render API, sound to the audio device
        None,         ///< neither (vo=null, ao=null), for tests and tools
    };

    explicit MpvPlayer(Output output = Output::ViewAndSound, QObject* parent = nullptr);
    /// Ends the engine; where it does not end within a second (mpv stuck), it is left behind,
    /// and Abandoned() says so.
    ~MpvPlayer() override;

    void PlayFile(const std::string& path) override;
    void Stop() override;
    std::int16_t PlayState() const override;
    void Pause() override;
    double Position() const override;
    void Position(double seconds) override;
    double Duration() const override;

    /// The core a video view renders from; null where libmpv could not be set up.
    std::shared_ptr<MpvCore> Core() const { return m_core; }

    /// Told by the video view: Ready once it renders, Failed when it cannot. A recording loaded
    /// before the view was ready gets its video now.
    void SetVideoOutput(VideoOutput state);

    /// Told by the software view: the size of its picture area in device pixels, which sets
    /// how mpv's renderer scales the frames (and how far interlaced ones are narrowed before the
    /// deinterlacer); {0, 0} where no view draws through the software renderer.
    void SetPictureArea(PictureSize area);

    /// Subtitles, audio track, volume or mute as the viewer asks, with a message on the picture
    /// naming the change. Track commands need a loaded recording; volume and mute do not.
    void Run(ViewerCommand command);
    /// Asks for the programme information of the picture shown; ProgrammeInfo() answers.
    void AskProgrammeInfo();
    /// Goes to the next (`direction` 1) or previous (-1) programme's start in the recording's
    /// programme guide, naming it on the picture; to the recording's end or start past the last
    /// or before the first.
    void JumpProgramme(int direction);
    /// Switches to the recording's next service that has pictures or sound, from the same place,
    /// naming it on the picture ("Sender: CNEWS (2 von 2)"); the length and the seeks follow
    /// the service shown. The window's state stays as it is.
    void NextService();
    /// A digit (0 to 9) typed while the teletext is shown: the next digit of the page to show,
    /// the page once three are typed.
    void TypeTeletextDigit(int digit);
    /// Whether the teletext is on the picture, as the engine last said: the keys mean other
    /// things then.
    bool TeletextShown() const { return m_teletextShown; }
    /// Puts `text` on the picture for a moment, as the viewer's commands do their messages.
    void Say(const std::string& text);
    /// Why the last PlayFile did not load; LoadFailure::None after one that did.
    LoadFailure LastFailure() const { return m_rec.failure; }
    /// Whether the last PlayFile found nothing to play but tables that tell of the recording's
    /// services: AskProgrammeInfo() answers with those.
    bool TablesOnly() const { return m_rec.tablesOnly; }
    /// The viewer's words for `failure`.
    static const char* FailureText(LoadFailure failure);

    /// Ends the engine and the file playing; false where mpv did not answer within `ms` and the
    /// engine was left behind (see Abandoned()). The destructor does it where nobody did, with
    /// time to spare for a slow (instrumented) build.
    bool Shutdown(int ms = 1000);

    /// Waits, running events, until the engine has carried out every request made so far; false
    /// after `ms` without. For tests and tools only: the window never waits for the engine.
    bool Settle(int ms = 5000);
    /// The message the last command put on the picture, once the requests made so far are
    /// carried out; for tests and diagnostics.
    std::string LastMessage();
    /// A property's value as mpv formats it, once the requests made so far are carried out;
    /// "" when unavailable. Waits for mpv: for diagnostics and tests.
    std::string PropertyText(const char* name);
    /// How far before `target` (seconds) an exact seek there has the demuxer start: just before
    /// the keyframe that decoding must start from, found in the recording now. Waits for the
    /// engine and the disk: for tools that give mpv the same seeks.
    double SeekLead(double target);

    /// Whether an engine was left behind because it did not end: the process should then end
    /// without running the destructors of what that engine may still use.
    static bool Abandoned();

  signals:
    /// A recording was loaded (true) or is no longer (false): the view paints black then.
    void LoadedChanged(bool loaded);
    /// A recording could not be played, and why, in a few German words for the viewer.
    void LoadFailed(const QString& reason);
    /// The programme information asked for, line by line.
    void ProgrammeInfo(const std::vector<InfoLine>& lines);

  private:
    enum class Load { None, Pending, Loaded, Failed };

    // Queues `call` on the engine's thread.
    template <typename Call> void Ask(Call call);
    void OnLoadReport(const LoadReport& report);
    // What a load that succeeded tells of the recording's length.
    void TakeLengths(const LoadReport& report);
    // A load that failed: why, and the window told.
    void TakeFailure(const LoadReport& report);
    void OnUnloaded(std::uint64_t generation);
    // The one place the load state changes: tells the view when a recording is loaded and when
    // the one it was told of is gone.
    void SetLoad(Load state);
    // Ends every wait of PlayFile, each of which looks again whether it is over.
    void WakeWaits();

    std::shared_ptr<MpvCore> m_core;
    std::shared_ptr<EngineState> m_state = std::make_shared<EngineState>();
    std::shared_ptr<Mailbox> m_mailbox;
    QThread* m_thread = nullptr;
    MpvEngine* m_engine = nullptr;
    VideoOutput m_videoOutput = VideoOutput::Pending;

    Load m_load = Load::None;
    bool m_announced = false;
    // Counts loads and stops: an answer of the engine for an earlier one counts for nothing.
    std::uint64_t m_generation = 0;
    // The recording of the last PlayFile; the next one replaces it whole.
    struct Recording {
        std::string path;
        LoadFailure failure = LoadFailure::None;
        bool tablesOnly = false;
        // Its length as the reader measured it (0: unknown) and as mpv does.
        double sourceDuration = 0.0;
        double mpvDuration = 0.0;
        std::shared_ptr<const std::atomic<bool>> grown;
    };
    Recording m_rec;
    // A switch to another service of the recording: the position it was made at, shown until
    // the new load reports positions of its own, and the message naming the service, said once
    // that load has loaded.
    struct ServiceSwitch {
        double position = 0.0;
        std::string text;
        bool loaded = false;
    };
    std::optional<ServiceSwitch> m_switch;
    // Seeks asked for, and where the last one goes: reads give it until the engine has sent it.
    std::uint64_t m_seekSerial = 0;
    double m_seekTarget = 0.0;
    std::string m_lastMessage;
    bool m_teletextShown = false;
    // Where a recording whose reading failed stopped; playing it again starts there.
    std::optional<std::pair<std::string, double>> m_resume;
    std::vector<QPointer<QEventLoop>> m_waits;
};
