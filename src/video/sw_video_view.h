#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "frame_sink.h"
#include "video_view.h"

class MpvPlayer;
class RenderContext;

/// The video view where OpenGL would be a software rasterizer or is missing: libmpv's software
/// renderer draws each frame into an image that a plain widget paints.
class SwVideoView : public QWidget, public FrameSink, public VideoView {
    Q_OBJECT
  public:
    /// Creates the render context at once, so a recording played before the window is shown
    /// already has its video; tells `player` whether it could.
    explicit SwVideoView(MpvPlayer& player, QWidget* parent = nullptr);
    ~SwVideoView() override;

    void RenderPending() override;
    void setBlank(bool blank) override;
    QImage grabVideo() override;
    std::uint64_t framesShown() const override { return m_framesShown; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    struct FreePixels {
        void operator()(uchar* p) const { std::free(p); }
    };

    static void OnUpdate(void* self);
    void onFrameReady();
    void render();
    void allocate();

    std::unique_ptr<RenderContext> m_render;
    std::atomic<bool> m_posted{false};
    std::unique_ptr<uchar, FreePixels> m_pixels;
    QImage m_image;
    bool m_blank = true;
    bool m_hasFrame = false;
    std::uint64_t m_framesShown = 0;
};
