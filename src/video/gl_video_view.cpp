#include "gl_video_view.h"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <cstdio>
#include <string>

#include <mpv/render_gl.h>

#include "first_frame_trace.h"
#include "mpv_core.h"
#include "mpv_player.h"
#include "render_context.h"

namespace {

void* GetProcAddress(void*, const char* name) {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void*>(context->getProcAddress(name)) : nullptr;
}

void* X11Display() {
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        return x11->display();
    }
    return nullptr;
}

} // namespace

GlVideoView::GlVideoView(MpvPlayer& player, QWidget* parent)
    : QOpenGLWidget(parent), VideoView(*this, player) {
    connect(this, &QOpenGLWidget::frameSwapped, this, [this] {
        if (m_render) {
            m_render->ReportSwap();
        }
        if (FramesShown() > 0) {
            TraceFirstFrameDrawn();
        }
    });
}

GlVideoView::~GlVideoView() {
    // QOpenGLWidget's own destructor destroys the context after this one has run: the handler
    // below must not run on what is left of the object then.
    QObject::disconnect(m_contextGone);
    makeCurrent();
    ReleaseRender();
    doneCurrent();
}

void GlVideoView::ReleaseRender() {
    if (!m_render) {
        return;
    }
    m_render.reset();
}

void GlVideoView::initializeGL() {
    // Never throws: without a render context the window works on, with sound, and this stays
    // black.
    if (!Core()) {
        return;
    }
    std::string error;
    m_render = RenderContext::CreateGl(Core(), GetProcAddress, X11Display(), &error);
    if (!m_render) {
        std::fprintf(stderr, "vantiro: no video: libmpv's OpenGL renderer failed: %s\n",
                     error.c_str());
        Report(MpvPlayer::VideoOutput::Failed);
        return;
    }
    // The GL context goes when the widget moves to another window: the render context first.
    QObject::disconnect(m_contextGone);
    m_contextGone = connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
        makeCurrent();
        ReleaseRender();
        doneCurrent();
        Report(MpvPlayer::VideoOutput::Pending);
    });
    Attach(*m_render);
}

void GlVideoView::OnFrameReady() {
    if (m_render && FrameWanted(*m_render)) {
        update();
    }
}

void GlVideoView::paintGL() {
    if (m_render) {
        RenderFrame();
    }
    if (!m_render || Blank()) {
        // libmpv's renderer leaves its own state behind (a framebuffer bound, a scissor box):
        // the clear is for the whole widget.
        QOpenGLFunctions* gl = context()->functions();
        gl->glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
        gl->glDisable(GL_SCISSOR_TEST);
        gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        gl->glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        gl->glClear(GL_COLOR_BUFFER_BIT);
    }
}

void GlVideoView::RenderFrame() {
    const qreal dpr = devicePixelRatioF();
    mpv_opengl_fbo fbo{static_cast<int>(defaultFramebufferObject()), qRound(width() * dpr),
                       qRound(height() * dpr), 0};
    int flipY = 1;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
        {MPV_RENDER_PARAM_FLIP_Y, &flipY},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (m_render->Render(params) >= 0) {
        CountFrame();
    }
}
