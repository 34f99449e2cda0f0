// The window's fixed layout, fonts, colours and tab order, its initial state, and Form1 driving
// the real controls through mouse clicks.

#include <QFontInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMap>
#include <QPixmapCache>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <algorithm>

#include "command_button.h"
#include "fakes.h"
#include "interval_timer.h"
#include "player_window.h"
#include "position_slider.h"
#include "rgb_color.h"

namespace {

// Searches the window's children recursively by object name and by type T, so a control of another
// class counts as missing. qFatal ends the whole test program, which is why callers use the result
// without a null check.
template <typename T = QWidget> T* control(const QWidget& window, const QString& name) {
    auto* widget = window.findChild<T*>(name);
    if (!widget) {
        qFatal("no control %s", qPrintable(name));
    }
    return widget;
}

// Renders the widget afresh off the screen, so colour or state changes show at once without
// waiting for a repaint. `at` is in image pixels, which equal widget coordinates at a device pixel
// ratio of 1.
QColor pixel(QWidget& widget, QPoint at) {
    return widget.grab().toImage().pixelColor(at);
}

/// Whether a colour is close to black, as a symbol drawn in the button text colour is.
bool isDark(const QColor& c) {
    return c.red() < 60 && c.green() < 60 && c.blue() < 60;
}

// Sum of the three channel differences, from 0 for equal colours to 765 for black against white.
// Alpha is ignored.
int distance(const QColor& a, const QColor& b) {
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
}

/// Where two pictures of one control differ: how many pixels, and the rectangle around them.
struct Difference {
    int pixels = 0;
    // Starts as a null rectangle. Uniting that with a first 1x1 rectangle gives just that pixel,
    // so no special case is needed for the first difference.
    QRect bounds;
    /// Differing pixels off the outline of `bounds`, and ones that differ only faintly.
    int inside = 0;
    // Faint means a distance below 300. A black dot on pure green (0, 255, 0) differs by 255 and
    // is faint; its inverse, magenta, differs by 765 and is not.
    int faint = 0;
};

// Needs two passes, because whether a pixel lies on the outline is known only once the first pass
// has found the full bounds. Both images must have the same size, since `b` is read at the
// coordinates of `a`. Equal images give zero counts and null bounds.
Difference differenceOf(const QImage& a, const QImage& b) {
    Difference d;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y)) {
                ++d.pixels;
                d.bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) == b.pixel(x, y)) {
                continue;
            }
            // right() and bottom() of a QRect are the last column and row inside it, not one past
            // them, so they can be compared directly with x and y.
            const bool onOutline = x == d.bounds.left() || x == d.bounds.right() ||
                                   y == d.bounds.top() || y == d.bounds.bottom();
            d.inside += onOutline ? 0 : 1;
            d.faint += distance(a.pixelColor(x, y), b.pixelColor(x, y)) < 300 ? 1 : 0;
        }
    }
    return d;
}

/// What is wrong with the focus mark on `widget`, drawn now, against how it looked without the
/// focus: empty when the pictures differ in a dotted rectangle near its edge (about every other
/// pixel of the rectangle's outline), in a colour far from what lay there.
QString focusMarkFault(QWidget& widget, const QImage& unfocused) {
    const Difference d = differenceOf(widget.grab().toImage(), unfocused);
    // Built whatever the verdict, so that a failing check can report the measurements.
    const QString what = QStringLiteral("%1 pixels in %2,%3 %4x%5, %6 inside, %7 faint")
                             .arg(d.pixels)
                             .arg(d.bounds.x())
                             .arg(d.bounds.y())
                             .arg(d.bounds.width())
                             .arg(d.bounds.height())
                             .arg(d.inside)
                             .arg(d.faint);
    // The number of pixels on the rectangle's outline; the 4 takes off the corners, which belong
    // to two sides. Bounds of 27x27 give 2 * 54 - 4 = 104.
    const int outline = 2 * (d.bounds.width() + d.bounds.height()) - 4;
    // For a 33x33 button the bounds must be at least 23x23 and stay within columns and rows 1 to
    // 31, leaving the outermost pixel free. Without any difference the bounds are 0x0 and fail
    // here, so a missing mark is reported as a fault.
    const bool nearTheEdge =
        d.bounds.width() >= widget.width() - 10 && d.bounds.height() >= widget.height() - 10 &&
        QRect(QPoint(), widget.size()).adjusted(1, 1, -1, -1).contains(d.bounds);
    // Allows for corners and dot phase around the ideal half. With an outline of 104, 34 to 69
    // differing pixels pass: a dotted line has about 52, while a solid one has 104 and fails. One
    // differing pixel off the outline also fails, so nothing else in the control may change with
    // the focus.
    const bool dotted = d.inside == 0 && d.pixels >= outline / 3 && d.pixels <= outline * 2 / 3;
    return nearTheEdge && dotted && d.faint == 0 ? QString() : what;
}

// Compares whole strings, so a call recorded with an argument must be given with it, as in
// "PlayFile(/Aufnahmen/film.trp)".
int count(const std::vector<std::string>& calls, const std::string& call) {
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

} // namespace

// Qt Test runs the private slots as test functions, with init() before and cleanup() after every
// one and every data row, so no test sees the window or the recorded calls of another. A slot
// ending in _data fills the table for the slot of the same name without that ending.
class WindowTest : public QObject {
    Q_OBJECT

    FakePlayer m_player;
    // Becomes a child of the window, which then deletes it. The pointer is therefore valid from
    // init() until cleanup() and must not be deleted here.
    QWidget* m_video = nullptr;
    std::unique_ptr<PlayerWindow> m_window;
    FakePlatform m_platform;

    /// The window model on these controls, with `file` to play, of `seconds`.
    std::unique_ptr<Form1> Drive(const char* file, double seconds) {
        // Tests compare a button that is switched off again with DesktopButtonFace(), so the fake
        // platform has to name the same colour as the real controls use.
        m_platform.face = DesktopButtonFace();
        auto form = std::make_unique<Form1>(m_window->Controls(m_platform));
        form->AktDatei = file;
        // Has to be set before the test clicks Play, where the length display and the slider's
        // range take it up. The caller must keep the returned form while it clicks, even if it
        // never names it again; as a local variable it goes before cleanup() destroys the controls
        // it works on.
        m_player.nextDuration = seconds;
        return form;
    }

  private slots:
    void init() {
        // Assigned while no window exists, as cleanup() has destroyed the last one. This drops the
        // calls, position and duration left by the test before.
        m_player = FakePlayer{};
        m_video = new QWidget;
        m_window = std::make_unique<PlayerWindow>(m_video, m_player);
        m_window->show();
        // If the window does not appear, this fails in init() and Qt Test does not run the test
        // function.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void cleanup() { m_window.reset(); }

    void windowIsFixedAndCentred() {
        PlayerWindow& w = *m_window;
        // The height is the 576 of the video plus the 33 of the row below it. Equal minimum and
        // maximum sizes are what keep the user from resizing the window.
        QCOMPARE(w.size(), QSize(720, 609));
        QCOMPARE(w.minimumSize(), QSize(720, 609));
        QCOMPARE(w.maximumSize(), QSize(720, 609));
        const Qt::WindowFlags flags = w.windowFlags();
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(flags & Qt::WindowMinimizeButtonHint);
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QCOMPARE(w.windowTitle(), QStringLiteral("Vantiro"));
        QCOMPARE(w.Caption(), std::string("Vantiro"));
        QVERIFY(!w.windowIcon().isNull());
        QCOMPARE(w.windowIcon().availableSizes(), (QList<QSize>{{16, 16}, {32, 32}}));

        const QPoint screenCentre = w.screen()->availableGeometry().center();
        // geometry() leaves out the window frame, so it is the client area that is centred. The
        // tolerance of 2, summed over both directions, absorbs rounding: QRect::center() yields
        // whole pixels, for example 359 for columns 0 to 719.
        QVERIFY2((w.geometry().center() - screenCentre).manhattanLength() <= 2,
                 qPrintable(QStringLiteral("window centre %1,%2, screen centre %3,%4")
                                .arg(w.geometry().center().x())
                                .arg(w.geometry().center().y())
                                .arg(screenCentre.x())
                                .arg(screenCentre.y())));
    }

    void controlsSitWhereTheLayoutSays_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("rect");
        // The row below the video, relative to the client area.
        QTest::newRow("video") << "AsDVBPlayer" << QRect(0, 0, 720, 576);
        // Neighbours in this row share one pixel column: Play covers columns 0 to 32 and Pause
        // starts at 32. The last one, at 568 and 153 wide, ends on column 720, one past the client
        // area's last column, 719.
        QTest::newRow("play") << "ComPlay" << QRect(0, 576, 33, 33);
        QTest::newRow("pause") << "ComPause" << QRect(32, 576, 33, 33);
        QTest::newRow("stop") << "ComStop" << QRect(64, 576, 33, 33);
        QTest::newRow("open") << "ComOpen" << QRect(96, 576, 41, 33);
        QTest::newRow("info") << "ComInfo" << QRect(136, 576, 33, 33);
        QTest::newRow("slider") << "Slider1" << QRect(168, 576, 401, 33);
        QTest::newRow("time displays") << "ContLaufzeit" << QRect(568, 576, 153, 33);
        // Inside the time displays' frame, relative to the area within its border.
        QTest::newRow("position caption") << "Label1" << QRect(8, 0, 57, 17);
        QTest::newRow("length caption") << "Label2" << QRect(80, 0, 65, 17);
        QTest::newRow("position") << "LabAktPos" << QRect(8, 10, 65, 17);
        QTest::newRow("length") << QStringLiteral("LabGesamtlänge") << QRect(80, 10, 65, 17);
    }
    void controlsSitWhereTheLayoutSays() {
        QFETCH(QString, name);
        QFETCH(QRect, rect);
        QWidget* widget = control(*m_window, name);
        QRect actual = widget->geometry();
        // Controls that are not direct children of the window must sit in the time displays'
        // frame, whose table rows use another origin.
        if (widget->parentWidget() != m_window.get()) {
            auto* frame = qobject_cast<QFrame*>(widget->parentWidget());
            QVERIFY(frame);
            QCOMPARE(frame->objectName(), QStringLiteral("ContLaufzeit"));
            // geometry() counts from the frame's outer corner, the table from inside its border of
            // 2 pixels. The position display lies at (10, 12) in the frame, which becomes the (8,
            // 10) of the table.
            actual.translate(-frame->contentsRect().topLeft());
        }
        QCOMPARE(actual, rect);
        QVERIFY(widget->isVisible());
    }

    void timeDisplaysFrameIsSunkenWithButtonFaceInside() {
        auto* frame = control<QFrame>(*m_window, "ContLaufzeit");
        QCOMPARE(frame->frameShadow(), QFrame::Sunken);
        // The outer size of 153x33 less a border of 2 on every side.
        QCOMPARE(frame->contentsRect(), QRect(2, 2, 149, 29));
        // Column 4 is inside the border and left of the labels, which start at column 10, so the
        // frame's own background is read.
        QCOMPARE(pixel(*frame, {4, 28}), ToQColor(DesktopButtonFace()));
    }

    void fontsAreTheDesignedOnesOrTheNearest_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qreal>("points");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("monospace");
        QTest::newRow("pause") << "ComPause" << 14.25 << true << false;
        QTest::newRow("info") << "ComInfo" << 12.0 << true << false;
        QTest::newRow("position caption") << "Label1" << 6.75 << false << false;
        QTest::newRow("length caption") << "Label2" << 6.75 << false << false;
        QTest::newRow("position") << "LabAktPos" << 9.0 << true << true;
        QTest::newRow("length") << QStringLiteral("LabGesamtlänge") << 9.0 << true << true;
    }
    void fontsAreTheDesignedOnesOrTheNearest() {
        QFETCH(QString, name);
        QFETCH(qreal, points);
        QFETCH(bool, bold);
        QFETCH(bool, monospace);
        const QFont font = control(*m_window, name)->font();
        // pointSizeF() is needed because pointSize() returns an integer and could not tell 14.25
        // or 6.75 from a rounded size.
        QCOMPARE(font.pointSizeF(), points);
        // QFont holds what was asked for; QFontInfo tells which installed font is really used.
        // Checking the latter catches a substitute that lacks the bold or fixed-width form.
        const QFontInfo used(font);
        QVERIFY2(used.bold() == bold, qPrintable(used.family()));
        QVERIFY2(used.fixedPitch() == monospace, qPrintable(used.family()));
        const QStringList installedNearest{"Arial",           "Arial Black",     "Courier New",
                                           "Liberation Sans", "Liberation Mono", "DejaVu Sans",
                                           "DejaVu Sans Mono"};
        QVERIFY2(installedNearest.contains(used.family()), qPrintable(used.family()));
    }

    void timeDisplaysLook() {
        for (const QString& name :
             {QStringLiteral("LabAktPos"), QStringLiteral("LabGesamtlänge")}) {
            auto* label = control<QLabel>(*m_window, name);
            QCOMPARE(label->alignment(), Qt::AlignCenter);
            QCOMPARE(label->frameShadow(), QFrame::Sunken);
            QCOMPARE(label->frameWidth(), 1);
            // Inside the 1-pixel frame, and with no text yet nothing covers the background.
            QCOMPARE(pixel(*label, {3, 3}), ToQColor(colors::kTimeBackground));
            QVERIFY(label->text().isEmpty());
        }
        for (const char* name : {"Label1", "Label2"}) {
            auto* label = control<QLabel>(*m_window, name);
            // The captions are 17 high from the top, while the displays below them start at 10.
            // Aligning to the top keeps the text in the free strip, and without a background of
            // their own the captions leave the frame's colour visible.
            QVERIFY(!label->autoFillBackground());
            QVERIFY(label->alignment() & Qt::AlignTop);
        }
        QCOMPARE(control<QLabel>(*m_window, "Label1")->text(), QStringLiteral("Position"));
        QCOMPARE(control<QLabel>(*m_window, "Label2")->text(), QStringLiteral("Gesamtlänge"));
    }

    void graphicalButtonsShowTheirBackColour() {
        const QColor face = ToQColor(DesktopButtonFace());
        for (const char* name : {"ComPlay", "ComPause", "ComStop", "ComOpen"}) {
            auto* button = control<CommandButton>(*m_window, name);
            QCOMPARE(button->BackColor(), DesktopButtonFace());
            // A corner inside the bevel, clear of symbol and focus mark.
            QCOMPARE(pixel(*button, {3, 3}), face);
            button->SetBackColor(colors::kGreen);
            QCOMPARE(pixel(*button, {3, 3}), QColor(0, 255, 0));
            button->SetBackColor(colors::kYellow);
            QCOMPARE(pixel(*button, {3, 3}), QColor(255, 255, 0));
        }
        // The standard-style button keeps the desktop's look whatever colour it is given.
        auto* info = control<CommandButton>(*m_window, "ComInfo");
        // The whole picture is compared, not one pixel, so a change of colour anywhere in the
        // button would fail the test. The colour is still stored and returned by BackColor().
        const QImage before = info->grab().toImage();
        info->SetBackColor(colors::kGreen);
        QCOMPARE(info->BackColor(), colors::kGreen);
        QCOMPARE(info->grab().toImage(), before);
    }

    void buttonsShowTheirSymbolsAndLookDisabledWhenDisabled() {
        for (const char* name : {"ComPlay", "ComStop"}) {
            auto* button = control<CommandButton>(*m_window, name);
            QVERIFY2(isDark(pixel(*button, {16, 16})), name);
            button->SetEnabled(false);
            QVERIFY(!button->Enabled());
            const QColor disabled = pixel(*button, {16, 16});
            // The symbol must turn paler but not vanish: a pixel equal to the button face would
            // mean that it is no longer drawn.
            QVERIFY2(!isDark(disabled) && disabled != ToQColor(DesktopButtonFace()), name);
            button->SetEnabled(true);
        }
        // "II": two upright bars either side of the middle.
        auto* pause = control<CommandButton>(*m_window, "ComPause");
        QCOMPARE(pause->text(), QStringLiteral("II"));
        const QImage bars = pause->grab().toImage();
        int darkColumns = 0;
        // Looks along row 16 at columns 8 to 24, centred on column 16 of the 33 wide button and
        // clear of its bevel. Four dark columns allow for two bars of two pixels, and a light
        // column 16 rules out one broad block.
        for (int x = 8; x < 25; ++x) {
            darkColumns += isDark(bars.pixelColor(x, 16)) ? 1 : 0;
        }
        QVERIFY2(darkColumns >= 4 && !isDark(bars.pixelColor(16, 16)),
                 qPrintable(QString::number(darkColumns)));
        // The folder: yellow in the middle of the Open button.
        auto* open = control<CommandButton>(*m_window, "ComOpen");
        QCOMPARE(pixel(*open, {20, 20}), QColor(255, 255, 0));
        QCOMPARE(control<QPushButton>(*m_window, "ComInfo")->text(), QStringLiteral("?"));
    }

    void tabGoesThroughTheControlsInOrder() {
        auto* slider = control(*m_window, "Slider1");
        m_window->activateWindow();
        // Qt names a focus widget only while one of the program's windows is active, so the focus
        // checks depend on this wait.
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        slider->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), slider);
        // The tab order is not the order on the screen: Info comes before Open, although Open lies
        // to its left. Ending on the slider, where the test began, proves that the chain is
        // closed.
        const QStringList forward{"ComPlay", "ComPause",    "ComStop", "ComInfo",
                                  "ComOpen", "AsDVBPlayer", "Slider1"};
        for (const QString& next : forward) {
            // The key goes to whichever control has the focus now, so a control that swallowed Tab
            // would stop the walk and fail the next check.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget()->objectName(), next);
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("AsDVBPlayer"));
        for (const char* name : {"ContLaufzeit", "Label1", "Label2", "LabAktPos"}) {
            QCOMPARE(control(*m_window, name)->focusPolicy(), Qt::NoFocus);
        }
    }

    // The video holds the focus from the start and keeps it over clicks on the buttons, so Space
    // goes to the window's own handler, not to the button clicked last; on a button reached with
    // Tab it presses that button as usual.
    void spacePausesAndResumesWhereverTheMouseClicked() {
        const auto form = Drive("/Aufnahmen/film.trp", 60);
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        QCOMPARE(QApplication::focusWidget(), m_video);
        auto* play = control<CommandButton>(*m_window, "ComPlay");
        auto* pause = control<CommandButton>(*m_window, "ComPause");
        QTest::mouseClick(play, Qt::LeftButton, {}, QPoint(16, 16));
        QCOMPARE(QApplication::focusWidget(), m_video);
        // Drops the calls made by clicking Play, so that the list below shows what Space alone
        // caused.
        m_player.calls.clear();

        QTest::keyClick(m_video, Qt::Key_Space);
        // Leaves out the status queries, whose number and order do not matter here.
        QCOMPARE(m_player.CallsExcept({"PlayState", "Position", "Duration"}),
                 (std::vector<std::string>{"Pause"}));
        QCOMPARE(pixel(*pause, {3, 3}), QColor(255, 255, 0));
        QVERIFY(!play->isEnabled());
        // From the slider too, which has no use for Space.
        QTest::keyClick(control(*m_window, "Slider1"), Qt::Key_Space);
        QCOMPARE(pixel(*pause, {3, 3}), ToQColor(DesktopButtonFace()));
        QVERIFY(play->isEnabled());
        // Pausing and resuming both reach the player as "Pause", so the pair of key presses counts
        // 2.
        QCOMPARE(count(m_player.calls, "Pause"), 2);
        // A held key pauses once: its repeats change nothing.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "),
                         true);
        // The event is built by hand because its last argument marks it as an auto-repeat, which
        // keyClick() does not offer. A window that acted on it would bring the count to 3.
        QApplication::sendEvent(m_video, &repeat);
        QCOMPARE(count(m_player.calls, "Pause"), 2);
        // With a modifier it is not the window's Space.
        QTest::keyClick(m_video, Qt::Key_Space, Qt::ControlModifier);
        QCOMPARE(count(m_player.calls, "Pause"), 2);
    }

    // Stopped, Space plays the recording again, as a click on Play does.
    void spacePlaysAgainAfterStop() {
        const auto form = Drive("/Aufnahmen/film.trp", 60);
        auto* play = control<CommandButton>(*m_window, "ComPlay");
        QTest::mouseClick(play, Qt::LeftButton, {}, QPoint(16, 16));
        QTest::mouseClick(control(*m_window, "ComStop"), Qt::LeftButton, {}, QPoint(16, 16));
        QCOMPARE(pixel(*play, {3, 3}), ToQColor(DesktopButtonFace()));
        m_player.calls.clear();

        QTest::keyClick(m_video, Qt::Key_Space);
        QCOMPARE(count(m_player.calls, "PlayFile(/Aufnahmen/film.trp)"), 1);
        // Guards against Space being passed on as a pause when nothing is playing.
        QCOMPARE(count(m_player.calls, "Pause"), 0);
        QCOMPARE(pixel(*play, {3, 3}), QColor(0, 255, 0));
        QCOMPARE(m_window->windowTitle(), QStringLiteral("Vantiro - /Aufnahmen/film.trp"));
    }

    // With the focus on the slider each key seeks at once, and the ticks after it leave the
    // thumb where the player went.
    void sliderKeysSeekTheRealPlayerAtOnce() {
        const auto form = Drive("/Aufnahmen/film.trp", 120);
        QTest::mouseClick(control(*m_window, "ComPlay"), Qt::LeftButton, {}, QPoint(16, 16));
        auto* slider = control<PositionSlider>(*m_window, "Slider1");
        m_player.position = 40;
        // Called directly instead of waiting for the timer's interval of 1000 ms. The tick takes
        // the thumb to the player's position, and 40 of 120 leaves room for steps in both
        // directions.
        form->TimerPlayback_Timer();
        QCOMPARE(slider->Value(), 40);
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        slider->setFocus(Qt::TabFocusReason);

        // The rows build on each other, so their order matters: from 40 the position goes to 41,
        // 40, 45, 40, 120 and 0. Arrow keys move by the single step of 1, page keys by the page
        // step of 5.
        const struct {
            Qt::Key key;
            const char* seek;
            int value;
        } steps[] = {{Qt::Key_Right, "Position=41", 41},  {Qt::Key_Left, "Position=40", 40},
                     {Qt::Key_PageUp, "Position=45", 45}, {Qt::Key_PageDown, "Position=40", 40},
                     {Qt::Key_End, "Position=120", 120},  {Qt::Key_Home, "Position=0", 0}};
        for (const auto& step : steps) {
            m_player.calls.clear();
            QTest::keyClick(slider, step.key);
            // Compares the full list: a key must cause exactly one seek, with no second one on its
            // release and no other call.
            QCOMPARE(m_player.calls, (std::vector<std::string>{step.seek}));
            // A tick sets the thumb from the player, so a seek that left the player elsewhere
            // would pull the thumb away from the expected value.
            form->TimerPlayback_Timer();
            QCOMPARE(slider->Value(), step.value);
        }
        QVERIFY(m_window->findChild<IntervalTimer*>("TimerPlayback")->Enabled());
    }

    // The control with the keyboard focus is framed by a dotted rectangle that stands out from
    // whatever colour the control has; the video shows nothing of its focus.
    void focusIsMarkedOnButtonsAndSliderAndNotOnTheVideo() {
        // Coloured before the reference pictures are taken, so that the mark has to stand out from
        // green and yellow as well as from the plain button face.
        control<CommandButton>(*m_window, "ComPlay")->SetBackColor(colors::kGreen);
        control<CommandButton>(*m_window, "ComPause")->SetBackColor(colors::kYellow);
        // Fusion shades the slider's tick marks by whether parts of its drawing come from its
        // pixmap cache; without the cache every drawing is the same.
        const int cacheLimit = QPixmapCache::cacheLimit();
        QPixmapCache::setCacheLimit(0);
        // The cache limit applies to the whole process. A failing QVERIFY or QCOMPARE returns from
        // the function at once, so the guard, not a last statement, has to restore it for the
        // other tests.
        const auto restoreCache =
            qScopeGuard([cacheLimit] { QPixmapCache::setCacheLimit(cacheLimit); });
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        QCOMPARE(QApplication::focusWidget(), m_video);
        // Starts with the control that follows the video in the tab order. As the video holds the
        // focus now, all six can be pictured without a mark.
        const QStringList chain{"Slider1", "ComPlay", "ComPause", "ComStop", "ComInfo", "ComOpen"};
        QMap<QString, QImage> unfocused;
        for (const QString& name : chain) {
            unfocused[name] = control(*m_window, name)->grab().toImage();
        }
        // Grabbed through the window, so that a mark painted by the window or by another child
        // over the video would show too.
        const QImage videoUnfocused = m_window->grab(QRect(0, 0, 720, 576)).toImage();

        for (const QString& name : chain) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* widget = control(*m_window, name);
            QCOMPARE(QApplication::focusWidget(), widget);
            const QString fault = focusMarkFault(*widget, unfocused[name]);
            QVERIFY2(fault.isEmpty(), qPrintable(name + ": " + fault));
        }
        // Back on the video.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), m_video);
        QCOMPARE(m_window->grab(QRect(0, 0, 720, 576)).toImage(), videoUnfocused);
        // Focus that comes from a mouse click is marked as well.
        auto* slider = control<PositionSlider>(*m_window, "Slider1");
        // Pressing the thumb at its centre gives the slider the focus without moving the thumb,
        // which would add differences to the picture.
        QTest::mouseClick(slider, Qt::LeftButton, {}, slider->ThumbRect().center());
        // Takes the pointer off the slider, so that highlighting under the mouse is not mistaken
        // for part of the focus mark.
        QTest::mouseMove(m_video, QPoint(100, 100));
        QCOMPARE(QApplication::focusWidget(), slider);
        const QString fault = focusMarkFault(*slider, unfocused["Slider1"]);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    void startsAsTheWindowModelExpects() {
        auto* slider = control<PositionSlider>(*m_window, "Slider1");
        QCOMPARE(slider->Min(), 0);
        QCOMPARE(slider->Max(), 10);
        QCOMPARE(slider->Value(), 0);
        QCOMPARE(slider->TickFrequency(), 1);
        QCOMPARE(slider->singleStep(), 1);
        QCOMPARE(slider->pageStep(), 5);
        QCOMPARE(slider->orientation(), Qt::Horizontal);
        QCOMPARE(slider->tickPosition(), QSlider::TicksBelow);
        auto* timer = m_window->findChild<IntervalTimer*>("TimerPlayback");
        QVERIFY(timer);
        // The timer already runs before any recording is played, so its ticks must cope with
        // nothing loaded.
        QVERIFY(timer->Enabled());
        QCOMPARE(timer->Interval(), 1000);
        for (const char* name : {"ComPlay", "ComPause", "ComStop", "ComOpen", "ComInfo"}) {
            QVERIFY(control<CommandButton>(*m_window, name)->Enabled());
        }
        QCOMPARE(m_video->parentWidget(), m_window.get());
    }

    void captionIsShownAsSet() {
        // "[*]" is Qt's mark for modified documents; in a file name it has to stay as it is.
        const std::string caption = "Vantiro - /Aufnahmen/Krimi [*] Teil 1.trp";
        m_window->SetCaption(caption);
        QCOMPARE(m_window->Caption(), caption);
        // The title handed to the window system is checked separately, because Qt replaces the
        // mark on the way there: an unescaped "[*]" would be missing from it even if Caption()
        // returned the text intact.
        QCOMPARE(m_window->windowHandle()->title(), QString::fromStdString(caption));
    }

    void form1DrivesTheRealControls() {
        // 3725 seconds are 1 * 3600 + 2 * 60 + 5, hence the "01:02:05" below, while the slider's
        // range takes the seconds as they are.
        const auto form = Drive("/Aufnahmen/film.trp", 3725);
        auto* play = control<CommandButton>(*m_window, "ComPlay");
        auto* pause = control<CommandButton>(*m_window, "ComPause");
        auto* stop = control<CommandButton>(*m_window, "ComStop");
        const QPoint middle(16, 16);

        QTest::mouseClick(play, Qt::LeftButton, {}, middle);
        QCOMPARE(m_window->windowTitle(), QStringLiteral("Vantiro - /Aufnahmen/film.trp"));
        QCOMPARE(pixel(*play, {3, 3}), QColor(0, 255, 0));
        QCOMPARE(control<QLabel>(*m_window, QStringLiteral("LabGesamtlänge"))->text(),
                 QStringLiteral("01:02:05"));
        QCOMPARE(control<PositionSlider>(*m_window, "Slider1")->Max(), 3725);

        QTest::mouseClick(pause, Qt::LeftButton, {}, middle);
        QCOMPARE(pixel(*pause, {3, 3}), QColor(255, 255, 0));
        QVERIFY(!play->isEnabled());
        QVERIFY(!stop->isEnabled());
        // A disabled button takes no click.
        const auto callsWhilePaused = m_player.calls.size();
        QTest::mouseClick(stop, Qt::LeftButton, {}, middle);
        QCOMPARE(m_player.calls.size(), callsWhilePaused);

        // The same button resumes, which gives it back the plain face and enables Play and Stop
        // again.
        QTest::mouseClick(pause, Qt::LeftButton, {}, middle);
        QCOMPARE(pixel(*pause, {3, 3}), ToQColor(DesktopButtonFace()));
        QVERIFY(play->isEnabled());
        QVERIFY(stop->isEnabled());

        QTest::mouseClick(stop, Qt::LeftButton, {}, middle);
        QCOMPARE(pixel(*play, {3, 3}), ToQColor(DesktopButtonFace()));
        QCOMPARE(m_player.calls.back(), std::string("Stop"));
    }
};

// Supplies main() with a QApplication, which widgets need. The moc output is included after it
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(WindowTest)
#include "window_test.moc"
