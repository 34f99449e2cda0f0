#include "full_screen_toggle.h"

#include <QApplication>
#include <QKeyEvent>

#include "key_bindings.h"

FullScreenToggle::FullScreenToggle(QWidget* video) : QObject(video), m_video(video) {}

FullScreenToggle::~FullScreenToggle() {
    if (m_active) {
        qApp->removeEventFilter(this);
    }
}

void FullScreenToggle::Toggle() {
    if (m_active) {
        Leave();
    } else {
        Enter();
    }
}

void FullScreenToggle::Enter() {
    if (m_active) {
        return;
    }
    m_window = m_video->window();
    m_active = true;
    m_windowStates = m_window->windowState();
    m_minimumSize = m_window->minimumSize();
    m_maximumSize = m_window->maximumSize();
    m_geometry = m_video->geometry();
    m_windowGeometry = m_window->geometry();
    m_window->setMinimumSize(0, 0);
    m_window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // Esc reaches whichever widget has the focus; the window's resizes move the video along.
    qApp->installEventFilter(this);
    m_video->raise();
    // Keys go to the video, not to a control hidden behind it (Space would press a button).
    m_video->setFocus(Qt::OtherFocusReason);
    m_window->setWindowState(m_windowStates | Qt::WindowFullScreen);
    Cover();
}

void FullScreenToggle::Leave() {
    if (!m_active) {
        return;
    }
    m_active = false;
    qApp->removeEventFilter(this);
    if (m_window) {
        m_window->setWindowState(m_windowStates & ~Qt::WindowFullScreen);
        m_window->setMinimumSize(m_minimumSize);
        m_window->setMaximumSize(m_maximumSize);
        // Restoring the size limits resizes the window where Qt last saw it, the screen's corner,
        // and a window manager may take that for the window's new place: it goes back to its own.
        m_window->setGeometry(m_windowGeometry);
    }
    if (m_video != m_window) {
        m_video->setGeometry(m_geometry);
    }
}

void FullScreenToggle::Cover() {
    if (!m_window || m_video == m_window) {
        return;
    }
    QWidget* parent = m_video->parentWidget();
    m_video->setGeometry(QRect(parent->mapFrom(m_window, QPoint(0, 0)), m_window->size()));
}

bool FullScreenToggle::eventFilter(QObject* watched, QEvent* event) {
    // Whatever modifiers are held: the way out always works.
    if (event->type() == QEvent::KeyPress) {
        const KeyBinding* binding =
            FindNamedKey(static_cast<QKeyEvent*>(event)->key(), kInFullScreen);
        if (binding && binding->command.kind == KeyCommand::Kind::LeaveFullScreen) {
            if (!m_firstEscape || !m_firstEscape()) {
                Leave();
            }
            return true;
        }
    }
    if (watched == m_window && event->type() == QEvent::Resize) {
        Cover();
    }
    return false;
}
