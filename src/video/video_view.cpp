#include "video_view.h"

#include <QWidget>

#include "mpv_core.h"
#include "queued_wakeup.h"
#include "render_context.h"

namespace {

// Later than this, mpv has stopped waiting for the frame it asked to be rendered (200 ms).
constexpr auto kLate = std::chrono::milliseconds(250);

} // namespace

VideoView::VideoView(QWidget& widget, MpvPlayer& player)
    : m_widget(widget), m_player(&player), m_core(player.Core()) {
    QObject::connect(&player, &MpvPlayer::LoadedChanged, &widget,
                     [this](bool loaded) { SetBlank(!loaded); });
}

VideoView::~VideoView() = default;

void VideoView::SetBlank(bool blank) {
    m_blank = blank;
    OnBlankChanged();
    m_widget.update();
}

void VideoView::Attach(RenderContext& render) {
    if (!m_wakeup) {
        m_wakeup = std::make_unique<QueuedWakeup>(&m_widget, [this] { OnFrameReady(); });
    }
    // Fires once at once: queued, like every later call from mpv's threads.
    render.SetUpdateCallback(&QueuedWakeup::Fire, m_wakeup.get());
    Report(MpvPlayer::VideoOutput::Ready);
}

void VideoView::Report(MpvPlayer::VideoOutput state) {
    // The view is a child of the widget that owns the player and may outlive it by a little.
    if (m_player) {
        m_player->SetVideoOutput(state);
    }
}

void VideoView::ReportPictureArea(PictureSize area) {
    if (m_player) {
        m_player->SetPictureArea(area);
    }
}

void VideoView::CountFrame() {
    if (!m_blank) {
        ++m_framesShown;
    }
}

bool VideoView::FrameWanted(RenderContext& render) const {
    const bool frame = (render.Update() & MPV_RENDER_UPDATE_FRAME) != 0;
    return frame || (m_wakeup && m_wakeup->Delay() >= kLate);
}
