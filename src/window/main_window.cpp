#include "main_window.h"

#include "seconds.h"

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

Form1::Form1(const Form1Controls& controls) : c_(controls) {
    c_.ComPlay.OnClick([this] { ComPlay_Click(); });
    c_.ComPause.OnClick([this] { ComPause_Click(); });
    c_.ComStop.OnClick([this] { ComStop_Click(); });
    c_.ComOpen.OnClick([this] { ComOpen_Click(); });
    c_.ComInfo.OnClick([this] { ComInfo_Click(); });
    c_.TimerPlayback.OnTick([this] { TimerPlayback_Timer(); });
    c_.Slider1.OnMouseDown([this] { Slider1_MouseDown(); });
    c_.Slider1.OnScroll([this] { Slider1_Scroll(); });
    c_.Slider1.OnChange([this] { Slider1_Change(); });
}

void Form1::Form_Load() {
    Anzeigen();
}

void Form1::Anzeigen() {
    StartVerzeichnis = c_.System.AppPath();
    const std::string line = c_.System.CommandLine();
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
    const std::size_t sep = line.rfind(PathSeparator);
    if (sep != std::string::npos && sep >= head) {
        StartVerzeichnis =
            sep == head ? std::string(1, PathSeparator) : line.substr(head, sep - head);
    }
    Play();
}

std::string Form1::AboutText() {
    return std::string("Vantiro Version 1.0 vom 24.08.2004") + "\r" +
           "Copyright (C) 2004 das Vantiro-Team" + "\r" + "kontakt@vantiro.example" + "\r" + "" +
           "\r" + "Vollbild durch Klick auf Video!";
}

void Form1::Play() {
    c_.System.DoEvents();
    c_.AsDVBPlayer.Stop();
    c_.Caption.SetCaption(std::string(ProgramName) + " - " + AktDatei);
    c_.AsDVBPlayer.PlayFile(AktDatei);
    c_.System.DoEvents();
    c_.ComPlay.SetBackColor(colors::Green);
    const double duration = c_.AsDVBPlayer.Duration();
    if (duration > 0) { // false for NaN as well
        c_.Slider1.SetMax(ToSliderValue(duration));
        c_.Slider1.SetMin(0);
        c_.Slider1.SetTickFrequency(ToSliderValue(duration / 20));
        c_.TimerPlayback.SetEnabled(true);
        c_.LabGesamtlänge.SetCaption(ZeitErmitteln(duration));
    } else {
        Stop();
    }
}

void Form1::Stop() {
    c_.TimerPlayback.SetEnabled(false);
    c_.ComPlay.SetBackColor(c_.System.ButtonFace());
    // When the value moves, the change handler sends the player to the minimum and turns the
    // timer back on before the player is stopped.
    c_.Slider1.SetValue(c_.Slider1.Min());
    c_.AsDVBPlayer.Stop();
}

void Form1::ComPlay_Click() {
    Play();
}

void Form1::ComStop_Click() {
    Stop();
}

void Form1::ComPause_Click() {
    if (c_.AsDVBPlayer.PlayState() != 1) {
        return;
    }
    if (c_.ComPause.BackColor() == c_.System.ButtonFace()) {
        c_.AsDVBPlayer.Pause();
        c_.ComPlay.SetEnabled(false);
        c_.ComStop.SetEnabled(false);
        c_.ComPause.SetBackColor(colors::Yellow);
    } else {
        c_.AsDVBPlayer.Pause();
        c_.ComPause.SetBackColor(c_.System.ButtonFace());
        c_.ComPlay.SetEnabled(true);
        c_.ComStop.SetEnabled(true);
    }
}

void Form1::ComOpen_Click() {
    c_.CommonDialog1.SetInitDir(StartVerzeichnis);
    c_.CommonDialog1.SetFilter(OpenFilter);
    c_.CommonDialog1.ShowOpen();
    AktDatei = c_.CommonDialog1.FileName();
    if (!AktDatei.empty()) {
        Play();
    }
}

void Form1::ComInfo_Click() {
    c_.MsgBox.Show(AboutText(), ProgramName);
}

void Form1::TimerPlayback_Timer() {
    c_.Slider1.SetValue(ToSliderValue(c_.AsDVBPlayer.Position()));
    c_.LabAktPos.SetCaption(ZeitErmitteln(c_.AsDVBPlayer.Position()));
}

void Form1::Slider1_MouseDown() {
    c_.TimerPlayback.SetEnabled(false);
}

void Form1::Slider1_Scroll() {
    c_.Slider1.SetTipText(ZeitErmitteln(c_.Slider1.Value()));
}

void Form1::Slider1_Change() {
    if (c_.TimerPlayback.Enabled()) {
        return;
    }
    c_.AsDVBPlayer.Position(static_cast<double>(c_.Slider1.Value()));
    c_.TimerPlayback.SetEnabled(true);
}
