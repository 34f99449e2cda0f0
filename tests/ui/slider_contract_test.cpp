// The slider's notification contract, as the window model relies on it, checked with one table
// of cases on the real slider (under QTest mouse and key events) and on the model tests'
// FakeSlider, so that the model's tests go on meaning something for the real window.

#include <QTest>

#include <variant>

#include "fakes.h"
#include "slider_driver.h"

namespace {

// What happens to the slider in a case: the program's changes, then the user's.
struct SetValue {
    std::int32_t value;
};
struct SetMin {
    std::int32_t value;
};
struct SetMax {
    std::int32_t value;
};
/// Press on the thumb, move it to each value in turn, let go; an empty path is a click on it.
struct Drag {
    std::vector<std::int32_t> path;
};
/// A left click in the track beside the thumb.
struct TrackClick {
    bool towardsMax;
};
/// The button held in the track until it has paged `pages` times, then let go.
struct TrackHold {
    bool towardsMax;
    int pages;
};
struct Key {
    SliderKey key;
};
/// A right click on the thumb.
struct RightClick {};
using Step = std::variant<SetValue, SetMin, SetMax, Drag, TrackClick, TrackHold, Key, RightClick>;

struct Case {
    const char* name;
    std::int32_t max; ///< the range starts as 0 to max
    std::int32_t value;
    std::vector<Step> steps;
    /// The notifications in order, each with the value it saw (see Recorder).
    const char* trace;
    /// Range and value afterwards.
    std::int32_t min2, max2, value2;
};

// clang-format off
const std::vector<Case> Cases{
    {"set a new value",               10, 0, {SetValue{7}},             "Change@7",  0, 10, 7},
    {"set the same value",            10, 4, {SetValue{4}},             "",          0, 10, 4},
    {"set beyond the maximum",        10, 0, {SetValue{15}},            "Change@10", 0, 10, 10},
    {"set below the minimum",         10, 5, {SetValue{-3}},            "Change@0",  0, 10, 0},
    {"maximum below the value",       10, 8, {SetMax{5}},               "Change@5",  0, 5, 5},
    {"minimum above the value",       10, 2, {SetMin{4}},               "Change@4",  4, 10, 4},
    {"minimum above the maximum",     10, 3, {SetMin{20}},              "Change@20", 20, 20, 20},
    {"maximum below the minimum",     10, 3, {SetMin{2}, SetMax{1}},    "Change@1",  1, 1, 1},
    {"range widened",                 10, 3, {SetMax{60}, SetMin{0}},   "",          0, 60, 3},
    {"drag to a new place",           60, 20, {Drag{{25, 30}}},
     "MouseDown@20 Scroll@25 Scroll@30 Change@30 MouseUp@30",                                   0, 60, 30},
    {"drag back to the start",        60, 20, {Drag{{25, 20}}},
     "MouseDown@20 Scroll@25 Scroll@20 MouseUp@20",                                             0, 60, 20},
    {"click on the thumb",            60, 20, {Drag{{}}},    "MouseDown@20 MouseUp@20", 0, 60, 20},
    {"drag past the end",             60, 20, {Drag{{70}}},
     "MouseDown@20 Scroll@60 Change@60 MouseUp@60",                                             0, 60, 60},
    {"drag, then set by the program", 60, 20, {Drag{{10}}, SetValue{40}},
     "MouseDown@20 Scroll@10 Change@10 MouseUp@10 Change@40",                                   0, 60, 40},
    {"track click towards the maximum", 60, 20, {TrackClick{true}},
     "MouseDown@20 Change@25 MouseUp@25",                                                       0, 60, 25},
    {"track click towards the minimum", 60, 20, {TrackClick{false}},
     "MouseDown@20 Change@15 MouseUp@15",                                                       0, 60, 15},
    {"track click near the end",      60, 58, {TrackClick{true}},
     "MouseDown@58 Change@60 MouseUp@60",                                                       0, 60, 60},
    {"track held for three pages",    60, 20, {TrackHold{true, 3}},
     "MouseDown@20 Change@25 Change@30 Change@35 MouseUp@35",                                   0, 60, 35},
    {"right click on the thumb",      60, 20, {RightClick{}},
     "MouseDown@20 MouseUp@20",                                                      0, 60, 20},
    {"right",                         60, 20, {Key{SliderKey::Right}},    "KeyChange@21", 0, 60, 21},
    {"left",                          60, 20, {Key{SliderKey::Left}},     "KeyChange@19", 0, 60, 19},
    {"page up",                       60, 20, {Key{SliderKey::PageUp}},   "KeyChange@25", 0, 60, 25},
    {"page down",                     60, 20, {Key{SliderKey::PageDown}}, "KeyChange@15", 0, 60, 15},
    {"page up near the maximum",      60, 58, {Key{SliderKey::PageUp}},   "KeyChange@60", 0, 60, 60},
    {"home",                          60, 20, {Key{SliderKey::Home}},     "KeyChange@0",  0, 60, 0},
    {"end",                           60, 20, {Key{SliderKey::End}},      "KeyChange@60", 0, 60, 60},
    {"right at the maximum",          60, 60, {Key{SliderKey::Right}},    "",             0, 60, 60},
    {"end at the maximum",            60, 60, {Key{SliderKey::End}},      "",             0, 60, 60},
    {"home at the minimum",           60, 0,  {Key{SliderKey::Home}},     "",             0, 60, 0},
    {"two keys",                      60, 20, {Key{SliderKey::Right}, Key{SliderKey::Right}},
     "KeyChange@21 KeyChange@22",                                                       0, 60, 22},
    // A key step and the program's changes keep to their own notifications.
    {"key, then set by the program",  60, 20, {Key{SliderKey::Left}, SetValue{40}},
     "KeyChange@19 Change@40",                                                          0, 60, 40},
    {"key, then a track click",       60, 20, {Key{SliderKey::Right}, TrackClick{true}},
     "KeyChange@21 MouseDown@21 Change@26 MouseUp@26",                                  0, 60, 26},
};
// clang-format on

/// Applies the program's steps; false for a user's step, which the caller performs.
bool applyProgramStep(Slider& slider, const Step& step) {
    if (const auto* s = std::get_if<SetValue>(&step)) {
        slider.SetValue(s->value);
    } else if (const auto* s = std::get_if<SetMin>(&step)) {
        slider.SetMin(s->value);
    } else if (const auto* s = std::get_if<SetMax>(&step)) {
        slider.SetMax(s->value);
    } else {
        return false;
    }
    return true;
}

/// Works the FakeSlider the way RealDriver works the real one.
class FakeDriver {
  public:
    explicit FakeDriver(FakeSlider& slider) : m_slider(slider) {}
    void drag(const std::vector<std::int32_t>& path) { m_slider.Drag(path); }
    void trackClick(bool towardsMax) { m_slider.TrackClick(towardsMax); }
    void trackHold(Recorder&, bool towardsMax, int pages) {
        m_slider.TrackPress(towardsMax);
        for (int i = 1; i < pages; ++i) {
            m_slider.TrackRepeat(towardsMax);
        }
        m_slider.Release();
    }
    void rightClick() {
        m_slider.Press();
        m_slider.Release();
    }
    void key(SliderKey key) { m_slider.Key(key); }

  private:
    FakeSlider& m_slider;
};

/// Runs case `c` on `slider` through `driver` and compares what it raised and where it ends.
template <class Driver> void replay(Slider& slider, Driver& driver, const Case& c) {
    slider.SetMax(c.max);
    slider.SetValue(c.value);
    Recorder recorder(slider);
    for (const Step& step : c.steps) {
        if (applyProgramStep(slider, step)) {
            continue;
        }
        if (const auto* s = std::get_if<Drag>(&step)) {
            driver.drag(s->path);
        } else if (const auto* s = std::get_if<TrackClick>(&step)) {
            driver.trackClick(s->towardsMax);
        } else if (const auto* s = std::get_if<TrackHold>(&step)) {
            driver.trackHold(recorder, s->towardsMax, s->pages);
        } else if (const auto* s = std::get_if<Key>(&step)) {
            driver.key(s->key);
        } else if (std::holds_alternative<RightClick>(step)) {
            driver.rightClick();
        }
    }
    QCOMPARE(recorder.text(), QString::fromLatin1(c.trace));
    QCOMPARE(slider.Min(), c.min2);
    QCOMPARE(slider.Max(), c.max2);
    QCOMPARE(slider.Value(), c.value2);
}

} // namespace

class SliderContractTest : public QObject {
    Q_OBJECT

  private slots:
    void realSlider_data() { addCases(); }
    void realSlider() {
        QFETCH(int, index);
        ShownSlider shown;
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        shown.slider->setFocus();
        RealDriver driver(*shown.slider);
        replay(*shown.slider, driver, Cases[static_cast<std::size_t>(index)]);
    }

    void fakeSlider_data() { addCases(); }
    void fakeSlider() {
        QFETCH(int, index);
        FakeSlider slider;
        FakeDriver driver(slider);
        replay(slider, driver, Cases[static_cast<std::size_t>(index)]);
    }

  private:
    static void addCases() {
        QTest::addColumn<int>("index");
        for (std::size_t i = 0; i < Cases.size(); ++i) {
            QTest::newRow(Cases[i].name) << static_cast<int>(i);
        }
    }
};

QTEST_MAIN(SliderContractTest)
#include "slider_contract_test.moc"
