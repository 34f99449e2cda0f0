#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <functional>

/// Full screen for the video alone: the top-level window goes full screen and the video widget
/// raises itself over the whole of it, so only the video shows. The window's size limits are
/// lifted meanwhile and restored afterwards. Nothing is reparented, so a GL view keeps its
/// context. The key the key table binds in full screen (Esc), like a second toggle, returns,
/// unless the video takes it first (see SetFirstEscape()).
class FullScreenToggle : public QObject {
    Q_OBJECT
  public:
    explicit FullScreenToggle(QWidget* video);
    ~FullScreenToggle() override;

    bool Active() const { return m_active; }
    void Toggle();
    /// What Esc does in full screen before it leaves: `first` returns true where it took the
    /// key (the video left its teletext), and full screen stays.
    void SetFirstEscape(std::function<bool()> first) { m_firstEscape = std::move(first); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Enter();
    void Leave();
    void Cover();

    QWidget* m_video = nullptr;
    QPointer<QWidget> m_window;
    bool m_active = false;
    Qt::WindowStates m_windowStates;
    QSize m_minimumSize;
    QSize m_maximumSize;
    QRect m_geometry;
    QRect m_windowGeometry;
    std::function<bool()> m_firstEscape;
};
