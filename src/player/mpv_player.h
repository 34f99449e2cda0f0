#pragma once

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dvb_player.h"
#include "mpv_options.h"
#include "ts_teletext.h"
#include "viewer_command.h"
#include "viewer_controls.h"

class MpvCore;
class QueuedWakeup;
class TsSource;
struct mpv_event;

/// The DVB player on libmpv. Reads answer from values cached from mpv's property events, which
/// are drained on the GUI thread through a queued wakeup: it needs a running Qt event loop.
///
/// Choices of this implementation: Position and Duration are 0 and PlayState 0 with nothing
/// loaded, after Stop and after a failed load; otherwise Position stays within 0..Duration, except
/// in a recording that has grown since it was opened (still being written), which plays on past
/// Duration, the length measured at open. At the end of a recording the last frame stays,
/// Position stays at the end and PlayState stays 1 (still loaded, not paused; a seek back plays
/// on). A Position write keeps a pause; one outside the recording goes to its start or to a fifth
/// of a second before its end.
class MpvPlayer : public QObject, public DvbPlayer {
    Q_OBJECT
  public:
    /// Whether a video view can take the video: PlayFile plays without video otherwise.
    enum class VideoOutput { Pending, Ready, Failed };

    /// How long PlayFile waits for a load before it counts as failed.
    static constexpr int kLoadTimeoutMs = 5000;

    /// Where the picture and the sound go.
    enum class Output {
        ViewAndSound, ///< video to a view through the render API, sound to the audio device
        None,         ///< neither (vo=null, ao=null), for tests and tools
    };

    explicit MpvPlayer(Output output = Output::ViewAndSound, QObject* parent = nullptr);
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
    /// The message the last command put on the picture; for tests and diagnostics.
    const std::string& LastMessage() const { return m_viewer.LastMessage(); }

    /// A property's value as mpv formats it, read at once; "" when unavailable. For diagnostics
    /// and tests.
    std::string PropertyText(const char* name) const;
    /// How far before `target` (seconds) an exact seek there has the demuxer start: just before
    /// the keyframe that decoding must start from, found in the recording now. For tools that
    /// give mpv the same seeks.
    double SeekLead(double target) const { return PlanSeek(target).lead; }

  signals:
    /// A recording was loaded (true) or is no longer (false): the view paints black then.
    void LoadedChanged(bool loaded);

  private:
    enum class Load { None, Pending, Loaded, Failed };

    void DrainEvents();
    void WaitForLoad();
    /// Runs `call`, synchronous requests to mpv, on a thread of its own while this (the GUI)
    /// thread renders the frames mpv has waiting, until it returns (see the definition).
    void ServingView(const std::function<void()>& call);
    // How an exact seek to `target` goes: how far before it the demuxer starts (mpv's
    // hr-seek-demuxer-offset), and whether a picture follows it in the recording.
    struct SeekPlan {
        double lead = 0.0;
        bool pictureAfter = false;
    };
    SeekPlan PlanSeek(double target) const;
    void ResetLoad();
    // The one place the load state changes: tells the view when a recording is loaded and when
    // the one it was told of is gone.
    void SetLoad(Load state);
    void HandleEvent(const mpv_event& event);
    void HandlePropertyChange(const mpv_event& event);
    void OnLoaded();
    void OnFirstFrame();
    /// mpv reports a seek's picture shown: the view makes sure it shows it.
    void OnSeekShown();
    void SwitchDeinterlacer(bool interlaced);
    // Sets the filters the recording's frames need, as far as its first frames tell: the
    // requests of SendVideoFilters, made while the view renders.
    void ApplyVideoFilters();
    void SendVideoFilters();
    // Keeps `chain` as the filters given to mpv; false where they are already.
    bool KeepVideoFilters(std::string chain);
    void SetVideoFilters(std::string chain);
    /// The sizes the software view's frames are decoded and shown at, where FFmpeg's scaler
    /// scales and converts them; unset where zimg does (no such view, frames in hardware,
    /// colours the scaler would not show alike).
    std::optional<ShownPicture> ShownPictureFor(bool hardware) const;
    void SetText(const char* name, const char* value);
    // Waits for mpv to carry the command out: a stop sent without waiting may be carried out
    // after the next load and end that instead.
    void Command(std::initializer_list<const char*> args, const char* what);
    // Returns at once; for seeks and pause, which nothing after them depends on.
    void CommandAsync(std::initializer_list<const char*> args, const char* what);

    std::shared_ptr<MpvCore> m_core;
    std::unique_ptr<QueuedWakeup> m_wakeup;
    VideoOutput m_videoOutput = VideoOutput::Pending;

    // The current load: its playlist entry, how far it got, and the generation that tags the
    // property observations made for it, so that late events of an earlier file are ignored.
    Load m_load = Load::None;
    // Whether LoadedChanged last said true.
    bool m_announced = false;
    std::int64_t m_entryId = -1;
    std::uint64_t m_generation = 0;
    bool m_started = false;
    bool m_firstFrame = false;
    bool m_deinterlacing = false;
    bool m_sdPrimaries = false;
    // The software view's picture area, and the filters last set for the file playing: as
    // described, and as given to mpv.
    PictureSize m_pictureArea;
    std::optional<VideoFilters> m_filters;
    std::string m_videoFilters;
    // The time before which the last exact seek's frames skip the filters; kept apart from
    // m_filters, which a seek before the first frame does not have yet.
    std::optional<double> m_filterFrom;
    /// A seek was sent whose picture mpv has not yet reported shown.
    bool m_seekSent = false;
    // Set while ServingView waits for its call: a call inside it runs as it is.
    bool m_servingView = false;

    // Cached from property events.
    double m_position = 0.0;
    double m_mpvDuration = 0.0;
    // The recording's length as the source reader knows it, 0 when it does not.
    double m_sourceDuration = 0.0;
    std::vector<TsTeletextPage> m_teletextPages;
    // Set by the source reader once the recording has grown while it plays.
    std::shared_ptr<const std::atomic<bool>> m_grown;
    // The recording as the demuxer reads it, shared with it for the file's lifetime, to find
    // keyframes in; and where mpv's time 0 lies on its presented timeline (seconds), once known.
    std::shared_ptr<const TsSource> m_source;
    std::optional<double> m_startTime;
    ViewerControls m_viewer;
};
