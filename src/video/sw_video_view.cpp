#include "sw_video_view.h"

#include <QPaintEvent>
#include <QPainter>
#include <QtEndian>

#include <cstdio>
#include <string>

#include "first_frame_trace.h"
#include "mpv_core.h"
#include "mpv_player.h"
#include "render_context.h"

namespace {

// QImage::Format_RGB32 holds 0xffRRGGBB words: its bytes in memory are B, G, R, X on a
// little-endian machine.
constexpr const char* kPixelFormat = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? "bgr0" : "0rgb";
// mpv's software scalers are fastest with lines and buffer aligned to 64 bytes.
constexpr qsizetype kAlignment = 64;

} // namespace

SwVideoView::SwVideoView(MpvPlayer& player, QWidget* parent)
    : QWidget(parent), VideoView(*this, player) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    std::string error;
    m_render = RenderContext::CreateSw(Core(), &error);
    if (!m_render) {
        std::fprintf(stderr, "vantiro: no video: libmpv's software renderer failed: %s\n",
                     error.c_str());
        Report(MpvPlayer::VideoOutput::Failed);
        return;
    }
    Attach(*m_render);
}

SwVideoView::~SwVideoView() = default;

void SwVideoView::OnFrameReady() {
    RenderPending();
}

void SwVideoView::RenderPending() {
    if (m_render && (m_render->Update() & MPV_RENDER_UPDATE_FRAME)) {
        Render();
        update();
    }
}

void SwVideoView::OnBlankChanged() {
    m_hasFrame = false;
}

QImage SwVideoView::GrabVideo() {
    return grab().toImage();
}

void SwVideoView::Allocate() {
    const qreal dpr = devicePixelRatioF();
    const int w = std::max(1, qRound(width() * dpr));
    const int h = std::max(1, qRound(height() * dpr));
    if (m_image.width() == w && m_image.height() == h) {
        return;
    }
    const qsizetype stride = (qsizetype{w} * 4 + kAlignment - 1) / kAlignment * kAlignment;
    m_image = QImage();
    m_pixels.reset(static_cast<uchar*>(std::aligned_alloc(kAlignment, stride * h)));
    if (!m_pixels) {
        return;
    }
    m_image = QImage(m_pixels.get(), w, h, stride, QImage::Format_RGB32);
    m_image.setDevicePixelRatio(dpr);
    m_image.fill(Qt::black);
}

void SwVideoView::Render() {
    Allocate();
    if (m_image.isNull()) {
        return;
    }
    int size[2] = {m_image.width(), m_image.height()};
    size_t stride = static_cast<size_t>(m_image.bytesPerLine());
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_SW_SIZE, size},
        {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char*>(kPixelFormat)},
        {MPV_RENDER_PARAM_SW_STRIDE, &stride},
        {MPV_RENDER_PARAM_SW_POINTER, m_pixels.get()},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (m_render->Render(params) >= 0 && !Blank()) {
        m_hasFrame = true;
        CountFrame();
    }
}

void SwVideoView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_render && m_hasFrame) {
        Render();
    }
}

void SwVideoView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (Blank() || !m_hasFrame || m_image.isNull()) {
        painter.fillRect(event->rect(), Qt::black);
        return;
    }
    painter.drawImage(QPointF(0, 0), m_image);
    TraceFirstFrameDrawn();
}
