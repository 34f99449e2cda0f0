#include "player_component.h"

#include <QMouseEvent>
#include <QVBoxLayout>

#include "full_screen_toggle.h"
#include "gl_video_view.h"
#include "sw_video_view.h"

PlayerComponent::PlayerComponent(QWidget* parent) : PlayerComponent(ChooseVideoPath(), parent) {}

PlayerComponent::PlayerComponent(VideoPath path, QWidget* parent)
    : QWidget(parent), m_path(path), m_fullScreen(new FullScreenToggle(this)) {
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    createView();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_viewWidget);
}

PlayerComponent::~PlayerComponent() = default;

void PlayerComponent::createView() {
    if (!m_player.core()) {
        // libmpv could not be set up: the window works on around a black area.
        m_viewWidget = new QWidget(this);
        return;
    }
    if (m_path == VideoPath::OpenGl) {
        // Qt's and Mesa's shader caches would write under $HOME/.cache; the program writes no
        // files. Effective for contexts created from now on.
        qputenv("QT_DISABLE_SHADER_DISK_CACHE", "1");
        qputenv("MESA_SHADER_CACHE_DISABLE", "true");
        auto* view = new GlVideoView(m_player, this);
        m_viewWidget = view;
        m_view = view;
    } else {
        auto* view = new SwVideoView(m_player, this);
        m_viewWidget = view;
        m_view = view;
    }
    // Clicks on the video reach this widget.
    m_viewWidget->setAttribute(Qt::WA_TransparentForMouseEvents);
}

DvbPlayer& PlayerComponent::player() {
    return m_player;
}

QImage PlayerComponent::grabVideo() {
    return m_view ? m_view->grabVideo() : QImage();
}

std::uint64_t PlayerComponent::framesShown() const {
    return m_view ? m_view->framesShown() : 0;
}

bool PlayerComponent::isVideoFullScreen() const {
    return m_fullScreen->active();
}

void PlayerComponent::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_fullScreen->toggle();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void PlayerComponent::mouseDoubleClickEvent(QMouseEvent* event) {
    // The press before it has toggled already; a double click is not two toggles.
    event->accept();
}
