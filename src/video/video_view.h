#pragma once

#include <QImage>
#include <QPointer>

#include <cstdint>
#include <memory>

#include "frame_sink.h"
#include "mpv_player.h"

class MpvCore;
class QueuedWakeup;
class QWidget;
class RenderContext;

/// What the component needs of either video view, and what the two do alike: black until the
/// player has loaded a recording and whenever it has none, the frames shown counted, the player
/// told whether the view takes the video, and PlayFile's waits served while the view renders.
class VideoView : public FrameSink {
  public:
    ~VideoView() override;

    /// Paints the video area black (nothing loaded) or shows the video again.
    void SetBlank(bool blank);
    /// The picture as it is shown, in device pixels.
    virtual QImage GrabVideo() = 0;
    /// Frames rendered and shown so far.
    std::uint64_t FramesShown() const { return m_framesShown; }

    void SeekSent() override;
    void SeekShown() override;

  protected:
    /// `widget` is the view itself; from now on it is blank whenever `player` has nothing loaded.
    VideoView(QWidget& widget, MpvPlayer& player);

    /// The core the view renders from; null where libmpv could not be set up.
    const std::shared_ptr<MpvCore>& Core() const { return m_core; }
    bool Blank() const { return m_blank; }

    /// Renders through `render` from now on: each frame mpv wants rendered reaches OnFrameReady()
    /// on the GUI thread, PlayFile's waits reach RenderPending(), and the player plays video.
    void Attach(RenderContext& render);
    /// Stops serving PlayFile's waits; before the render context goes, and when the view does.
    void Detach();
    /// Tells the player whether the view can take the video (Failed: it cannot, Pending: not now).
    void Report(MpvPlayer::VideoOutput state);
    /// Tells the player the size, in device pixels, of the area the view shows the picture in
    /// through the software renderer ({0, 0}: none).
    void ReportPictureArea(PictureSize area);
    /// Counts a rendered frame as shown, unless the view is blank.
    void CountFrame();

    /// A new frame is to be rendered; on the GUI thread.
    virtual void OnFrameReady() = 0;
    /// Renders the frame mpv shows now as a new one, whether or not mpv reports it waiting.
    virtual void ShowCurrentFrame() = 0;
    /// SetBlank has changed the state; the widget repaints after it.
    virtual void OnBlankChanged() {}

  private:
    QWidget& m_widget;
    QPointer<MpvPlayer> m_player;
    std::shared_ptr<MpvCore> m_core;
    std::unique_ptr<QueuedWakeup> m_wakeup;
    bool m_blank = true;
    std::uint64_t m_framesShown = 0;
    /// The count when the last seek was sent.
    std::uint64_t m_framesAtSeek = 0;
};
