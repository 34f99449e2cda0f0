#pragma once

#include <string>

#include "dvb_player.h"
#include "file_dialog.h"
#include "label.h"
#include "message_box.h"
#include "platform.h"
#include "push_button.h"
#include "slider.h"
#include "timer.h"
#include "window_caption.h"
#include "window_keys.h"

/// The controls and services the window works with; all outlive the Form1 that uses them.
struct Form1Controls {
    WindowCaption& Caption;
    WindowKeys& Keys;
    DvbPlayer& AsDVBPlayer;
    PushButton& ComPlay;
    PushButton& ComPause;
    PushButton& ComStop;
    PushButton& ComOpen;
    PushButton& ComInfo;
    Slider& Slider1;
    Label& LabAktPos;
    Label& LabGesamtlänge;
    Timer& TimerPlayback;
    FileDialog& CommonDialog1;
    MessageBox& MsgBox;
    Platform& System;
};

/// The player window's behaviour: start-up, transport commands, position tracking and seeking,
/// time formatting and the about message. Free of any window system: it reaches the controls,
/// the player and the platform only through Form1Controls.
class Form1 {
  public:
    /// Installs the handlers on the controls (the window's event table).
    explicit Form1(const Form1Controls& controls);
    Form1(const Form1&) = delete;
    Form1& operator=(const Form1&) = delete;

    static constexpr const char* kProgramName = "Vantiro";
    /// The path separator that start-up cuts the directory at.
    static constexpr char kPathSeparator = '/';
    static constexpr const char* kOpenFilter = "TRP-Dateien (*.trp)|*.trp|";

    std::string AktDatei;         ///< path of the current recording
    std::string StartVerzeichnis; ///< directory the file-open dialog starts in

    /// Start-up: takes over a recording named on the command line and plays it.
    void Anzeigen();
    /// Seconds as "hh:mm:ss"; fractions are cut off, at least two digits each.
    static std::string ZeitErmitteln(double Apos);
    /// The about text: five lines joined by "\r".
    static std::string AboutText();

    void Form_Load();
    /// Space, wherever the focus is: pauses and resumes what plays, plays again what has stopped
    /// or has reached its end.
    void Form_SpaceKey();
    void ComPlay_Click();
    void ComPause_Click();
    void ComStop_Click();
    void ComOpen_Click();
    void ComInfo_Click();
    void TimerPlayback_Timer();
    void Slider1_MouseDown();
    void Slider1_MouseUp();
    void Slider1_Scroll();
    void Slider1_Change();
    void Slider1_KeyChange();

    /// How far from Duration a Position may be and still count as the end of the recording.
    static constexpr double kEndTolerance = 0.1;

  private:
    void Play();
    void Stop();
    void TogglePause();
    void ClearPauseLook();
    bool Paused() const;
    bool AtTheEnd() const;
    void SeekToSlider();
    void ShowLength(double duration);
    void FollowLength();

    Form1Controls m_controls;
    /// Whether the slider followed the player when the mouse went down on it.
    bool m_trackingBeforePress = false;
    /// The length the total display and the slider's range show; 0 while nothing plays.
    double m_length = 0;
};
