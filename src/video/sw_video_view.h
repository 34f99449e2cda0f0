#pragma once

#include <QImage>
#include <QWidget>

#include <cstdlib>
#include <memory>

#include "video_view.h"

class MpvPlayer;
class RenderContext;

/// The video view where OpenGL would be a software rasterizer or is missing: libmpv's software
/// renderer draws each frame once, straight into the window's backing store, which Qt then hands
/// to the display. Where it cannot (a backing store of another pixel format, a paint into
/// something else such as a grab, a window not on screen) it draws into an image of its own
/// that a painter copies.
class SwVideoView : public QWidget, public VideoView {
    Q_OBJECT
  public:
    /// Creates the render context at once, so a recording played before the window is shown
    /// already has its video; tells `player` whether it could.
    explicit SwVideoView(MpvPlayer& player, QWidget* parent = nullptr);
    ~SwVideoView() override;

    QImage GrabVideo() override;

    /// Frames drawn straight into the backing store so far; the rest went through the image.
    std::uint64_t FramesDrawnDirectly() const { return m_framesDirect; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void OnFrameReady() override;
    void OnBlankChanged() override;

  private:
    struct FreePixels {
        void operator()(uchar* p) const { std::free(p); }
    };

    bool OnScreen() const;
    /// The view's size in device pixels.
    QSize DeviceSize() const;
    /// Tells the player the view's size, which the frames are scaled for.
    void ReportSize();
    bool RenderInto(QPaintDevice* device, QPoint offset, const QRegion& region);
    void RenderImage();
    bool Render(uchar* pixels, QSize size, qsizetype stride, const char* format);
    void Allocate();

    std::unique_ptr<RenderContext> m_render;
    std::unique_ptr<uchar, FreePixels> m_pixels;
    QImage m_image;
    // A frame mpv has waiting that no render has taken yet.
    bool m_framePending = false;
    // Whether a frame of the loaded recording has been drawn since the view was last blanked.
    bool m_hasFrame = false;
    // Whether m_image holds the frame drawn last, at the view's size.
    bool m_imageCurrent = false;
    std::uint64_t m_framesDirect = 0;
};
