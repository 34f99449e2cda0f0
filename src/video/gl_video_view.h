#pragma once

#include <QOpenGLWidget>

#include <memory>

#include "video_view.h"

class MpvPlayer;
class RenderContext;

/// The video view on a real GPU: libmpv renders into the widget's framebuffer. The render
/// context is made with the widget's GL context, when the widget is first shown; a recording
/// played before that gets its video then.
class GlVideoView : public QOpenGLWidget, public VideoView {
    Q_OBJECT
  public:
    explicit GlVideoView(MpvPlayer& player, QWidget* parent = nullptr);
    ~GlVideoView() override;

    QImage GrabVideo() override { return grabFramebuffer(); }

  protected:
    void initializeGL() override;
    void paintGL() override;
    void OnFrameReady() override;

  private:
    void RenderFrame();
    void ReleaseRender();

    std::unique_ptr<RenderContext> m_render;
    QMetaObject::Connection m_contextGone;
};
