#pragma once

#include <QOpenGLWidget>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <memory>

#include "frame_sink.h"
#include "video_view.h"

class MpvCore;
class MpvPlayer;
class RenderContext;

/// The video view on a real GPU: libmpv renders into the widget's framebuffer. The render
/// context is made with the widget's GL context, when the widget is first shown; a recording
/// played before that gets its video then.
class GlVideoView : public QOpenGLWidget, public FrameSink, public VideoView {
    Q_OBJECT
  public:
    explicit GlVideoView(MpvPlayer& player, QWidget* parent = nullptr);
    ~GlVideoView() override;

    void RenderPending() override;
    void setBlank(bool blank) override;
    QImage grabVideo() override { return grabFramebuffer(); }
    std::uint64_t framesShown() const override { return m_framesShown; }

  protected:
    void initializeGL() override;
    void paintGL() override;

  private:
    static void OnUpdate(void* self);
    void onFrameReady();
    void renderFrame();
    void releaseRender();

    QPointer<MpvPlayer> m_player;
    std::shared_ptr<MpvCore> m_core;
    std::unique_ptr<RenderContext> m_render;
    std::atomic<bool> m_posted{false};
    QMetaObject::Connection m_contextGone;
    bool m_blank = true;
    std::uint64_t m_framesShown = 0;
};
