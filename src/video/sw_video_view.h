#pragma once

#include <QImage>
#include <QWidget>

#include <cstdlib>
#include <memory>

#include "video_view.h"

class MpvPlayer;
class RenderContext;

/// The video view where OpenGL would be a software rasterizer or is missing: libmpv's software
/// renderer draws each frame into an image that a plain widget paints.
class SwVideoView : public QWidget, public VideoView {
    Q_OBJECT
  public:
    /// Creates the render context at once, so a recording played before the window is shown
    /// already has its video; tells `player` whether it could.
    explicit SwVideoView(MpvPlayer& player, QWidget* parent = nullptr);
    ~SwVideoView() override;

    void RenderPending() override;
    QImage GrabVideo() override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void OnFrameReady() override;
    void OnBlankChanged() override;

  private:
    struct FreePixels {
        void operator()(uchar* p) const { std::free(p); }
    };

    void Render();
    void Allocate();

    std::unique_ptr<RenderContext> m_render;
    std::unique_ptr<uchar, FreePixels> m_pixels;
    QImage m_image;
    bool m_hasFrame = false;
};
