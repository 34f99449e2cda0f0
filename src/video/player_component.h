#pragma once

#include <QImage>
#include <QWidget>

#include <cstdint>

#include "dvb_player.h"
#include "key_bindings.h"
#include "mpv_player.h"
#include "video_path.h"

class FullScreenToggle;
class PicturePanel;
class QLabel;
class VideoView;

/// The player as the window shows it: the mpv core and its video view, owned together, in one
/// widget that fills the video area. The view draws through OpenGL or libmpv's software
/// renderer, chosen at run time. A left click on the video toggles full screen (the top-level
/// window showing only the video); a click or Esc returns. Keys typed on the video run the
/// commands the key table binds there (see KeyBindings()): subtitles, audio track and
/// description, teletext, volume, full screen, and seeks, with the new position on the picture;
/// while the teletext is shown, its keys (page digits, Esc) come first. The mouse wheel steers
/// the volume. Other keys, Space among them, go on to the window.
class PlayerComponent : public QWidget {
    Q_OBJECT
  public:
    explicit PlayerComponent(QWidget* parent = nullptr);
    /// With the video path given instead of chosen, for tests.
    explicit PlayerComponent(VideoPath path, QWidget* parent = nullptr);
    ~PlayerComponent() override;

    /// The player the window steers.
    DvbPlayer& Player();
    /// The same player, with what the libmpv engine offers beyond the window's interface.
    MpvPlayer& Engine() { return m_player; }

    VideoPath Path() const { return m_path; }
    /// The picture as shown, in device pixels; null where there is no view.
    QImage GrabVideo();
    /// Frames the view has shown so far.
    std::uint64_t FramesShown() const;
    bool IsVideoFullScreen() const;
    /// The message shown over the black picture when a recording could not be played (under a
    /// panel while one lies over the picture); empty while there is none.
    QString Notice() const;
    /// The panel over the picture (the key table, ...): its name, empty while none is shown.
    QString PanelShown() const;
    /// The panel's lines as drawn, for tests.
    QStringList PanelLines() const;

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void CreateView();
    // Runs a command bound on the video, `digit` the one the key typed (-1 for none); false for
    // one that is not the video's.
    bool Run(const KeyCommand& command, bool repeated, int digit);
    void Seek(const KeyCommand& command);
    void ToggleKeyTable();
    void ToggleProgrammeInfo();
    void CloseProgrammeInfo();

    // The player first: the view's render context holds its own share of the core, so whatever
    // order the two go in, the render context is freed before the core.
    MpvPlayer m_player;
    VideoPath m_path;
    QWidget* m_viewWidget = nullptr;
    VideoView* m_view = nullptr;
    FullScreenToggle* m_fullScreen = nullptr;
    // Over the picture, which is black then: mpv's own messages need a picture to be drawn on.
    QLabel* m_notice = nullptr;
    PicturePanel* m_panel = nullptr;
    // The programme information was asked for and has not come yet.
    bool m_programmeAsked = false;
    // Wheel turns in eighths of a degree not yet taken as whole notches (fine-grained wheels and
    // touchpads send fractions).
    int m_wheelAngle = 0;
};
