#pragma once

// Stand-ins for the controls, the platform and the player that behave as the real ones do where
// the window model depends on it: the slider raises Change synchronously, the timer ticks only
// while enabled, and DoEvents runs whatever the test queued.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "main_window.h"

class FakeButton : public PushButton {
  public:
    explicit FakeButton(Rgb face) : color(face) {}
    Rgb BackColor() const override { return color; }
    void SetBackColor(Rgb c) override { color = c; }
    bool Enabled() const override { return enabled; }
    void SetEnabled(bool e) override { enabled = e; }
    void OnClick(Handler h) override { click = std::move(h); }
    /// A user's click: a disabled button takes none.
    void Click() {
        if (enabled && click) {
            click();
        }
    }

    Rgb color;
    bool enabled = true;
    Handler click;
};

/// The keys a slider takes while it has the focus.
enum class SliderKey { Left, Right, PageUp, PageDown, Home, End };

class FakeSlider : public Slider {
  public:
    std::int32_t Min() const override { return min; }
    void SetMin(std::int32_t v) override {
        min = v;
        max = std::max(max, min);
        Clamp();
    }
    std::int32_t Max() const override { return max; }
    void SetMax(std::int32_t v) override {
        max = v;
        min = std::min(min, max);
        Clamp();
    }
    std::int32_t TickFrequency() const override { return ticks; }
    void SetTickFrequency(std::int32_t v) override { ticks = v; }
    std::int32_t Value() const override { return value; }
    void SetValue(std::int32_t v) override { Move(std::clamp(v, min, max)); }
    void SetTipText(const std::string& text) override { tip = text; }
    void OnMouseDown(Handler h) override { mouseDown = std::move(h); }
    void OnMouseUp(Handler h) override { mouseUp = std::move(h); }
    void OnScroll(Handler h) override { scroll = std::move(h); }
    void OnChange(Handler h) override { change = std::move(h); }
    void OnKeyChange(Handler h) override { keyChange = std::move(h); }

    // What a user does to it.
    /// Any mouse button down on it (a press on the thumb, for a drag that follows).
    void Press() {
        pressedAt = value;
        dragged = false;
        Fire(mouseDown);
    }
    void DragTo(std::int32_t v) {
        dragged = true;
        value = std::clamp(v, min, max);
        Fire(scroll);
    }
    /// The button up again: a drag that ended elsewhere completes its change first.
    void Release() {
        if (dragged && value != pressedAt) {
            Fire(change);
        }
        dragged = false;
        Fire(mouseUp);
    }
    /// Press, drag through `path`, release: a whole drag of the thumb; an empty path is a click
    /// on it.
    void Drag(const std::vector<std::int32_t>& path) {
        Press();
        for (const auto v : path) {
            DragTo(v);
        }
        Release();
    }
    /// The button down in the track beside the thumb: one page towards `towardsMax`.
    void TrackPress(bool towardsMax) {
        Press();
        Move(std::clamp(value + (towardsMax ? page : -page), min, max));
    }
    /// A click in the track beside the thumb.
    void TrackClick(bool towardsMax) {
        TrackPress(towardsMax);
        Release();
    }
    /// The track's auto-repeat while the button stays down: another page, no new press.
    void TrackRepeat(bool towardsMax) {
        Move(std::clamp(value + (towardsMax ? page : -page), min, max));
    }
    /// A key while it has the focus: arrows one step, Page Up and Down a page, Home and End to
    /// the ends; a step that moves the value raises KeyChange rather than Change.
    void Key(SliderKey key) {
        std::int64_t to = value;
        switch (key) {
        case SliderKey::Left:
            to -= 1;
            break;
        case SliderKey::Right:
            to += 1;
            break;
        case SliderKey::PageUp:
            to += page;
            break;
        case SliderKey::PageDown:
            to -= page;
            break;
        case SliderKey::Home:
            to = min;
            break;
        case SliderKey::End:
            to = max;
            break;
        }
        Move(static_cast<std::int32_t>(std::clamp<std::int64_t>(to, min, max)), keyChange);
    }

    std::int32_t min = 0;
    std::int32_t max = 10;
    std::int32_t ticks = 1;
    std::int32_t value = 0;
    std::int32_t page = 5;
    std::string tip;
    int changes = 0;
    Handler mouseDown, mouseUp, scroll, change, keyChange;

  private:
    void Clamp() { Move(std::clamp(value, min, max)); }
    void Move(std::int32_t v) { Move(v, change); }
    void Move(std::int32_t v, const Handler& notification) {
        if (v == value) {
            return;
        }
        value = v;
        ++changes;
        Fire(notification);
    }
    static void Fire(const Handler& h) {
        if (h) {
            h();
        }
    }
    std::int32_t pressedAt = 0;
    bool dragged = false;
};

class FakeLabel : public Label {
  public:
    std::string Caption() const override { return text; }
    void SetCaption(const std::string& t) override {
        text = t;
        ++writes;
    }
    std::string text;
    int writes = 0;
};

class FakeTimer : public Timer {
  public:
    bool Enabled() const override { return enabled; }
    void SetEnabled(bool e) override { enabled = e; }
    void OnTick(Handler h) override { tick = std::move(h); }
    /// One interval passes: a tick only while enabled.
    void Elapse() {
        if (enabled && tick) {
            tick();
        }
    }
    bool enabled = true;
    Handler tick;
};

class FakeDialog : public FileDialog {
  public:
    void SetInitDir(const std::string& d) override { initDir = d; }
    void SetFilter(const std::string& f) override { filter = f; }
    void ShowOpen() override {
        ++shown;
        if (whileOpen) {
            whileOpen();
        }
        fileName = answer;
    }
    std::string FileName() const override { return fileName; }
    std::string initDir, filter, fileName, answer;
    int shown = 0;
    std::function<void()> whileOpen; ///< runs while the dialog is open (ticks go on)
};

class FakeMessageBox : public MessageBox {
  public:
    void Show(const std::string& t, const std::string& ttl) override {
        text = t;
        title = ttl;
        ++shown;
    }
    std::string text, title;
    int shown = 0;
};

/// The window's own keys: the test presses them.
class FakeKeys : public WindowKeys {
  public:
    void OnSpace(Handler h) override { space = std::move(h); }
    void Space() {
        if (space) {
            space();
        }
    }
    Handler space;
};

/// The window's caption, as a new window shows it.
class FakeCaption : public FakeLabel {
  public:
    FakeCaption() { text = "Vantiro"; }
};

class FakePlatform : public Platform {
  public:
    std::string CommandLine() const override { return commandLine; }
    std::string AppPath() const override { return appPath; }
    Rgb ButtonFace() const override { return face; }
    /// Runs the events the test queued, in order; events queued meanwhile run too.
    void DoEvents() override {
        ++pumps;
        while (!queued.empty()) {
            auto next = std::move(queued.front());
            queued.pop_front();
            next();
        }
    }
    std::string commandLine;
    std::string appPath = "/opt/vantiro/bin";
    Rgb face{240, 240, 240};
    std::deque<std::function<void()>> queued;
    int pumps = 0;
};

/// A player that records every call (in `calls`) and answers from settable values.
class FakePlayer : public DvbPlayer {
  public:
    void PlayFile(const std::string& path) override {
        Log("PlayFile(" + path + ")");
        if (onPlayFile) {
            onPlayFile();
        }
        loaded = path;
        state = 1;
        paused = false;
        duration = durationFor ? durationFor(path) : nextDuration;
        position = 0;
    }
    void Stop() override {
        Log("Stop");
        state = 0;
    }
    std::int16_t PlayState() const override {
        Log("PlayState");
        return state;
    }
    void Pause() override {
        Log("Pause");
        paused = !paused;
    }
    double Position() const override {
        Log("Position");
        return position;
    }
    void Position(double s) override {
        Log("Position=" + std::to_string(static_cast<long long>(s)));
        position = s;
    }
    double Duration() const override {
        Log("Duration");
        return duration;
    }

    void Log(const std::string& call) const { calls.push_back(call); }
    /// Calls recorded that are not among `ignored`, e.g. to leave out the tick's reads.
    std::vector<std::string> CallsExcept(const std::vector<std::string>& ignored) const {
        std::vector<std::string> out;
        for (const auto& c : calls) {
            if (std::find(ignored.begin(), ignored.end(), c) == ignored.end()) {
                out.push_back(c);
            }
        }
        return out;
    }

    mutable std::vector<std::string> calls;
    std::string loaded;
    std::int16_t state = 0;
    bool paused = false;
    double duration = 0;
    double position = 0;
    double nextDuration = 60;
    std::function<double(const std::string&)> durationFor;
    std::function<void()> onPlayFile; ///< runs inside PlayFile, between Play's two event pumps
};

/// A Form1 wired to fakes for every control, with the given player and platform.
template <class PlayerT, class PlatformT = FakePlatform> struct WindowOf {
    PlatformT platform;
    FakeCaption caption;
    FakeKeys keys;
    PlayerT player;
    FakeButton play{platform.face}, pause{platform.face}, stop{platform.face}, open{platform.face},
        info{platform.face};
    FakeSlider slider;
    FakeLabel position, length;
    FakeTimer timer;
    FakeDialog dialog;
    FakeMessageBox box;
    Form1 form{Form1Controls{caption, keys, player, play, pause, stop, open, info, slider, position,
                             length, timer, dialog, box, platform}};
};

/// A Form1 wired to a complete set of fakes.
using FakeWindow = WindowOf<FakePlayer>;
