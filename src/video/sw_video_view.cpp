#include "sw_video_view.h"

#include <QPaintEvent>
#include <QPainter>
#include <QWindow>
#include <QtEndian>

#include <cstdio>
#include <string>

#include "first_frame_trace.h"
#include "mpv_core.h"
#include "mpv_player.h"
#include "render_context.h"

namespace {

constexpr bool kLittleEndian = Q_BYTE_ORDER == Q_LITTLE_ENDIAN;
// QImage::Format_RGB32 holds 0xffRRGGBB words: its bytes in memory are B, G, R, X on a
// little-endian machine. The X byte is left to mpv: the display ignores it.
constexpr const char* kRgb32 = kLittleEndian ? "bgr0" : "0rgb";
// The same words with alpha; mpv writes it opaque, valid premultiplied or not.
constexpr const char* kArgb32 = kLittleEndian ? "bgra" : "argb";
// mpv's software scalers are fastest with lines and buffer aligned to 64 bytes.
constexpr qsizetype kAlignment = 64;

/// mpv's name for a QImage format it can write into; null for any other.
const char* SwFormat(QImage::Format format) {
    switch (format) {
    case QImage::Format_RGB32:
        return kRgb32;
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return kArgb32;
    default:
        return nullptr;
    }
}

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
    ReportSize();
}

SwVideoView::~SwVideoView() {
    ReportPictureArea({});
}

QSize SwVideoView::DeviceSize() const {
    const qreal dpr = devicePixelRatioF();
    return {std::max(1, qRound(width() * dpr)), std::max(1, qRound(height() * dpr))};
}

void SwVideoView::ReportSize() {
    const QSize size = DeviceSize();
    ReportPictureArea({size.width(), size.height()});
}

void SwVideoView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_render) {
        ReportSize();
    }
}

void SwVideoView::OnFrameReady() {
    if (!m_render || !FrameWanted(*m_render)) {
        return;
    }
    // Each frame is rendered as it comes, as mpv's video output expects: painted now where the
    // window is on screen, else (or where the paint could not take it) into the image.
    m_framePending = true;
    if (OnScreen()) {
        repaint();
    }
    if (m_framePending) {
        RenderImage();
        update();
    }
}

void SwVideoView::OnBlankChanged() {
    m_hasFrame = false;
}

QImage SwVideoView::GrabVideo() {
    QImage picture = grab().toImage();
    // Rendering for the grab took any frame mpv had waiting, so that its own call will find
    // none: the window is painted again to show it too.
    update();
    return picture;
}

bool SwVideoView::OnScreen() const {
    const QWindow* window = this->window()->windowHandle();
    return isVisible() && updatesEnabled() && window != nullptr && window->isExposed();
}

void SwVideoView::paintEvent(QPaintEvent* event) {
    const bool video = m_render && !Blank() && (m_hasFrame || m_framePending);
    if (video) {
        QPoint offset;
        QPaintDevice* device = redirected(&offset);
        if (RenderInto(device, offset, event->region())) {
            ++m_framesDirect;
            TraceFirstFrameDrawn();
            return;
        }
        if (m_framePending || !m_imageCurrent) {
            RenderImage();
        }
    }
    QPainter painter(this);
    if (!video || !m_hasFrame || m_image.isNull()) {
        painter.fillRect(event->rect(), Qt::black);
        return;
    }
    painter.drawImage(QPointF(0, 0), m_image);
    TraceFirstFrameDrawn();
}

bool SwVideoView::RenderInto(QPaintDevice* device, QPoint offset, const QRegion& region) {
    // Only a paint of the whole view into a backing store that mpv can write: mpv overwrites
    // every pixel of the area, and a part covered by another widget is not this view's.
    if (device == nullptr || device->devType() != QInternal::Image ||
        !(QRegion(rect()) - region).isEmpty()) {
        return false;
    }
    auto* image = static_cast<QImage*>(device);
    const char* format = SwFormat(image->format());
    // A shared image would detach on the write and the backing store never see it.
    if (format == nullptr || !image->isDetached()) {
        return false;
    }
    // The offset is where the backing store's origin lies seen from the view.
    const qreal dpr = image->devicePixelRatio();
    const QRect area(QPoint(qRound(-offset.x() * dpr), qRound(-offset.y() * dpr)),
                     QSize(qRound(width() * dpr), qRound(height() * dpr)));
    if (area.isEmpty() || !image->rect().contains(area)) {
        return false;
    }
    const qsizetype stride = image->bytesPerLine();
    uchar* pixels = image->bits() + area.y() * stride + area.x() * qsizetype{4};
    if (!Render(pixels, area.size(), stride, format)) {
        return false;
    }
    // The image no longer holds the frame shown; it is made again where it is needed.
    m_image = QImage();
    m_pixels.reset();
    m_imageCurrent = false;
    return true;
}

void SwVideoView::RenderImage() {
    Allocate();
    if (m_image.isNull()) {
        m_framePending = false;
        return;
    }
    m_imageCurrent = Render(m_pixels.get(), m_image.size(), m_image.bytesPerLine(), kRgb32);
    m_framePending = false;
}

bool SwVideoView::Render(uchar* pixels, QSize size, qsizetype stride, const char* format) {
    int dimensions[2] = {size.width(), size.height()};
    size_t lineBytes = static_cast<size_t>(stride);
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_SW_SIZE, dimensions},
        {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char*>(format)},
        {MPV_RENDER_PARAM_SW_STRIDE, &lineBytes},
        {MPV_RENDER_PARAM_SW_POINTER, pixels},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (m_render->Render(params) < 0) {
        return false;
    }
    if (m_framePending && !Blank()) {
        m_hasFrame = true;
        CountFrame();
    }
    m_framePending = false;
    return true;
}

void SwVideoView::Allocate() {
    const qreal dpr = devicePixelRatioF();
    const QSize size = DeviceSize();
    const int w = size.width();
    const int h = size.height();
    if (m_image.size() == size) {
        return;
    }
    const qsizetype stride = (qsizetype{w} * 4 + kAlignment - 1) / kAlignment * kAlignment;
    m_image = QImage();
    m_imageCurrent = false;
    m_pixels.reset(static_cast<uchar*>(std::aligned_alloc(kAlignment, stride * h)));
    if (!m_pixels) {
        return;
    }
    m_image = QImage(m_pixels.get(), w, h, stride, QImage::Format_RGB32);
    m_image.setDevicePixelRatio(dpr);
    m_image.fill(Qt::black);
}
