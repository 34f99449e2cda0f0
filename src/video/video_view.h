#pragma once

#include <QImage>
#include <QPointer>

#include <cstdint>
#include <memory>

#include "mpv_player.h"

class MpvCore;
class QueuedWakeup;
class QWidget;
class RenderContext;

/// What the component needs of either video view, and what the two do alike: black until the
/// player has loaded a recording and whenever it has none, the frames shown counted, and the
/// player told whether the view takes the video. A view only renders: it makes no call into mpv
/// other than the render API's and never waits for the player, which never calls a view.
class VideoView {
  public:
    virtual ~VideoView();

    /// Paints the video area black (nothing loaded) or shows the video again.
    void SetBlank(bool blank);
    /// The picture as it is shown, in device pixels.
    virtual QImage GrabVideo() = 0;
    /// Frames rendered and shown so far.
    std::uint64_t FramesShown() const { return m_framesShown; }

  protected:
    /// `widget` is the view itself; from now on it is blank whenever `player` has nothing loaded.
    VideoView(QWidget& widget, MpvPlayer& player);

    /// The core the view renders from; null where libmpv could not be set up.
    const std::shared_ptr<MpvCore>& Core() const { return m_core; }
    bool Blank() const { return m_blank; }

    /// Renders through `render` from now on: each frame mpv wants rendered reaches OnFrameReady()
    /// on the GUI thread, and the player plays video.
    void Attach(RenderContext& render);
    /// Tells the player whether the view can take the video (Failed: it cannot, Pending: not now).
    void Report(MpvPlayer::VideoOutput state);
    /// Tells the player the size, in device pixels, of the area the view shows the picture in
    /// through the software renderer ({0, 0}: none).
    void ReportPictureArea(PictureSize area);
    /// Counts a rendered frame as shown, unless the view is blank.
    void CountFrame();
    /// Inside OnFrameReady(): whether to render now. mpv says so for a new frame; it waits
    /// 200 ms for it to be rendered and then takes it as shown without saying so again, so a
    /// view whose thread was busy for longer renders what mpv shows now all the same.
    bool FrameWanted(RenderContext& render) const;

    /// A new frame is to be rendered; on the GUI thread.
    virtual void OnFrameReady() = 0;
    /// SetBlank has changed the state; the widget repaints after it.
    virtual void OnBlankChanged() {}

  private:
    QWidget& m_widget;
    QPointer<MpvPlayer> m_player;
    std::shared_ptr<MpvCore> m_core;
    std::unique_ptr<QueuedWakeup> m_wakeup;
    bool m_blank = true;
    std::uint64_t m_framesShown = 0;
};
