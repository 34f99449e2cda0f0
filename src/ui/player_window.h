#pragma once

#include <QWidget>

#include "command_button.h"
#include "info_box.h"
#include "main_window.h"
#include "open_file_dialog.h"

class IntervalTimer;
class PositionSlider;
class QFrame;
class QLabel;
class TextLabel;

/// The top-level window: the video area and the row of controls below it, laid out in fixed
/// pixels, with the Qt controls behind Form1's interfaces. The widgets carry the control names
/// as their object names.
class PlayerWindow : public QWidget, public WindowCaption, public WindowKeys {
    Q_OBJECT
  public:
    /// Takes `video` as its child filling the video area; `player` is what it shows.
    PlayerWindow(QWidget* video, DvbPlayer& player, QWidget* parent = nullptr);

    /// The caption exactly as last set.
    std::string Caption() const override { return m_caption; }
    void SetCaption(const std::string& text) override;
    void OnSpace(Handler handler) override { m_space = std::move(handler); }

    /// Everything Form1 works with: these controls, the player and `platform`.
    Form1Controls Controls(Platform& platform);

    /// Puts the window in the middle of its screen's available area.
    void CentreOnScreen();

    static constexpr QSize kClientSize{720, 609};
    static constexpr QRect kVideoArea{0, 0, 720, 576};

  protected:
    /// The key bound to pause and resume (Space) goes to the window model, in the window and in
    /// full screen: it reaches the window from the video and the slider, which leave it
    /// unhandled. Pressed with modifiers it is not the window's.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    CommandButton* AddButton(const char* name, CommandButton::Look look, int left, int width);
    void BuildTimeDisplays();
    void SetTabChain();

    DvbPlayer& m_player;
    QWidget* m_video = nullptr;
    CommandButton* m_play = nullptr;
    CommandButton* m_pause = nullptr;
    CommandButton* m_stop = nullptr;
    CommandButton* m_open = nullptr;
    CommandButton* m_info = nullptr;
    PositionSlider* m_slider = nullptr;
    QFrame* m_container = nullptr;
    QLabel* m_positionCaption = nullptr;
    QLabel* m_lengthCaption = nullptr;
    TextLabel* m_position = nullptr;
    TextLabel* m_length = nullptr;
    IntervalTimer* m_timer = nullptr;
    OpenFileDialog m_dialog{this};
    InfoBox m_box{this};
    std::string m_caption;
    Handler m_space;
};
