#include "main_window.h"

#include <cmath>

#include "slider_value.h"

namespace {

bool IsUtf8Continuation(char ch) {
    return (static_cast<unsigned char>(ch) & 0xC0) == 0x80;
}

// Length in bytes of the first and of the last UTF-8 character of a non-empty string, so that
// cutting off the enclosing characters never splits a multibyte one.
std::size_t FirstCharLength(const std::string& s) {
    std::size_t n = 1;
    while (n < s.size() && IsUtf8Continuation(s[n])) {
        ++n;
    }
    return n;
}

std::size_t LastCharLength(const std::string& s) {
    std::size_t n = 1;
    while (n < s.size() && IsUtf8Continuation(s[s.size() - n])) {
        ++n;
    }
    return n;
}

bool EndsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

Form1::Form1(const Form1Controls& controls) : m_controls(controls) {
    m_controls.ComPlay.OnClick([this] { ComPlay_Click(); });
    m_controls.ComPause.OnClick([this] { ComPause_Click(); });
    m_controls.ComStop.OnClick([this] { ComStop_Click(); });
    m_controls.ComOpen.OnClick([this] { ComOpen_Click(); });
    m_controls.ComInfo.OnClick([this] { ComInfo_Click(); });
    m_controls.TimerPlayback.OnTick([this] { TimerPlayback_Timer(); });
    m_controls.Slider1.OnMouseDown([this] { Slider1_MouseDown(); });
    m_controls.Slider1.OnMouseUp([this] { Slider1_MouseUp(); });
    m_controls.Slider1.OnScroll([this] { Slider1_Scroll(); });
    m_controls.Slider1.OnChange([this] { Slider1_Change(); });
    m_controls.Slider1.OnKeyChange([this] { Slider1_KeyChange(); });
    m_controls.Keys.OnSpace([this] { Form_SpaceKey(); });
}

void Form1::Form_Load() {
    Anzeigen();
}

void Form1::Anzeigen() {
    StartVerzeichnis = m_controls.System.AppPath();
    const std::string line = m_controls.System.CommandLine();
    if (line.empty()) {
        return;
    }
    // The enclosing quotes are dropped unseen. A single character leaves nothing in between.
    const std::size_t head = FirstCharLength(line);
    const std::size_t tail = line.size() > head ? LastCharLength(line) : 0;
    AktDatei = line.size() > head + tail ? line.substr(head, line.size() - head - tail) : "";
    if (!EndsWith(AktDatei, "trp")) {
        return;
    }
    // The directory is what lies between the opening quote and the last separator. Without a
    // separator after the quote the program's directory stays; a file in the root gives the root.
    const std::size_t sep = line.rfind(kPathSeparator);
    if (sep != std::string::npos && sep >= head) {
        StartVerzeichnis =
            sep == head ? std::string(1, kPathSeparator) : line.substr(head, sep - head);
    }
    Play();
}

std::string Form1::AboutText() {
    return std::string("Vantiro Version 1.0 vom 24.08.2004") + "\r" +
           "Copyright (C) 2004 das Vantiro-Team" + "\r" + "kontakt@vantiro.example" + "\r" + "" +
           "\r" + "Vollbild durch Klick auf Video!";
}

void Form1::Play() {
    m_controls.System.DoEvents();
    m_controls.AsDVBPlayer.Stop();
    // Nothing is paused any more, and every recording starts unpaused: a pause look left from
    // before would disable Play and Stop for a recording that plays, or for none at all.
    ClearPauseLook();
    m_controls.Caption.SetCaption(std::string(kProgramName) + " - " + AktDatei);
    m_controls.AsDVBPlayer.PlayFile(AktDatei);
    m_controls.System.DoEvents();
    m_controls.ComPlay.SetBackColor(colors::kGreen);
    const double duration = m_controls.AsDVBPlayer.Duration();
    if (duration > 0) { // false for NaN as well
        ShowLength(duration);
        m_controls.Slider1.SetMin(0);
        m_controls.TimerPlayback.SetEnabled(true);
    } else {
        Stop();
    }
}

void Form1::ShowLength(double duration) {
    m_length = duration;
    m_controls.Slider1.SetMax(ToSliderValue(duration));
    m_controls.Slider1.SetTickFrequency(ToSliderValue(duration / 20));
    m_controls.LabGesamtlänge.SetCaption(ZeitErmitteln(duration));
}

void Form1::FollowLength() {
    // The length given at Play is the one measured at open. The player may learn a truer one
    // while it plays (the whole recording read), and a recording still being written grows:
    // the total and the slider's range follow, once the change shows in either.
    if (m_length <= 0) {
        return;
    }
    const double duration = m_controls.AsDVBPlayer.Duration();
    if (!(duration > 0) || (ToSliderValue(duration) == ToSliderValue(m_length) &&
                            ZeitErmitteln(duration) == ZeitErmitteln(m_length))) {
        return;
    }
    ShowLength(duration);
}

void Form1::Stop() {
    m_length = 0;
    m_controls.TimerPlayback.SetEnabled(false);
    m_controls.ComPlay.SetBackColor(m_controls.System.ButtonFace());
    // When the value moves, the change handler sends the player to the minimum and turns the
    // timer back on before the player is stopped.
    m_controls.Slider1.SetValue(m_controls.Slider1.Min());
    m_controls.AsDVBPlayer.Stop();
}

void Form1::ComPlay_Click() {
    Play();
}

void Form1::ComStop_Click() {
    Stop();
}

void Form1::ComPause_Click() {
    if (m_controls.AsDVBPlayer.PlayState() != 1) {
        return;
    }
    TogglePause();
}

void Form1::TogglePause() {
    if (!Paused()) {
        m_controls.AsDVBPlayer.Pause();
        m_controls.ComPlay.SetEnabled(false);
        m_controls.ComStop.SetEnabled(false);
        m_controls.ComPause.SetBackColor(colors::kYellow);
    } else {
        m_controls.AsDVBPlayer.Pause();
        ClearPauseLook();
    }
}

void Form1::ClearPauseLook() {
    m_controls.ComPause.SetBackColor(m_controls.System.ButtonFace());
    m_controls.ComPlay.SetEnabled(true);
    m_controls.ComStop.SetEnabled(true);
}

bool Form1::Paused() const {
    return m_controls.ComPause.BackColor() != m_controls.System.ButtonFace();
}

void Form1::ComOpen_Click() {
    m_controls.CommonDialog1.SetInitDir(StartVerzeichnis);
    m_controls.CommonDialog1.SetFilter(kOpenFilter);
    m_controls.CommonDialog1.ShowOpen();
    // No file chosen (cancelled) changes nothing: the recording that was current stays so, for
    // the caption and for the next Play alike.
    std::string chosen = m_controls.CommonDialog1.FileName();
    if (chosen.empty()) {
        return;
    }
    AktDatei = std::move(chosen);
    Play();
}

void Form1::ComInfo_Click() {
    m_controls.MsgBox.Show(AboutText(), kProgramName);
}

void Form1::TimerPlayback_Timer() {
    FollowLength();
    m_controls.Slider1.SetValue(ToSliderValue(m_controls.AsDVBPlayer.Position()));
    m_controls.LabAktPos.SetCaption(ZeitErmitteln(m_controls.AsDVBPlayer.Position()));
}

void Form1::Slider1_MouseDown() {
    m_trackingBeforePress = m_controls.TimerPlayback.Enabled();
    m_controls.TimerPlayback.SetEnabled(false);
}

void Form1::Slider1_MouseUp() {
    // A press that changed nothing (a click on the thumb, another button, a drag let go where it
    // started) raised no Change to turn the timer back on: the slider would stop following the
    // player while the recording plays on.
    if (m_trackingBeforePress && !m_controls.TimerPlayback.Enabled()) {
        m_controls.TimerPlayback.SetEnabled(true);
    }
    m_trackingBeforePress = false;
}

void Form1::Slider1_Scroll() {
    m_controls.Slider1.SetTipText(ZeitErmitteln(m_controls.Slider1.Value()));
}

void Form1::Slider1_Change() {
    if (m_controls.TimerPlayback.Enabled()) {
        return;
    }
    SeekToSlider();
}

void Form1::Slider1_KeyChange() {
    // A key is always the user's, whether or not the slider follows the player: the player goes
    // where the key moved the thumb, and the next tick finds it there.
    SeekToSlider();
}

void Form1::SeekToSlider() {
    m_controls.AsDVBPlayer.Position(static_cast<double>(m_controls.Slider1.Value()));
    m_controls.TimerPlayback.SetEnabled(true);
}

void Form1::Form_SpaceKey() {
    if (Paused()) {
        // Resumes, as Pause does (Play is disabled meanwhile), at the end too.
        ComPause_Click();
        return;
    }
    if (m_controls.AsDVBPlayer.PlayState() == 1 && !AtTheEnd()) {
        TogglePause();
        return;
    }
    // Stopped, never started, or played to its end: as a click on Play, but only with a
    // recording to play.
    if (!AktDatei.empty()) {
        Play();
    }
}

bool Form1::AtTheEnd() const {
    // The player stays loaded at the end, its Position at Duration. A recording still being
    // written plays on past the Duration it had when it was opened: that is not its end.
    const double duration = m_controls.AsDVBPlayer.Duration();
    return duration > 0 && std::abs(m_controls.AsDVBPlayer.Position() - duration) <= kEndTolerance;
}
