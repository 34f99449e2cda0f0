// What only the real slider has: other mouse buttons, the end of a held track click, the drag
// tip and the tick marks.

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>

#include "slider_driver.h"

// Every test function, and each row of a data table, gets a fresh slider from `init`: range 0 to
// 60, value 20, shown in its own window. That is why most of the expected traces begin at 20. A
// Recorder is attached only after the set-up, so the notifications of the set-up itself stay out
// of the trace.
class SliderTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ShownSlider> m_shown;
    // Owned by the window inside `m_shown` as its child. It dangles once `cleanup` has run, until
    // `init` sets it again.
    PositionSlider* m_slider = nullptr;

  private slots:
    void init() {
        m_shown = std::make_unique<ShownSlider>();
        // Thumb and track positions are taken from the slider's real layout, so the window has to
        // be on screen first.
        QVERIFY(QTest::qWaitForWindowExposed(&m_shown->window));
        m_slider = m_shown->slider;
        // The range comes before the value, because SetValue clips to the maximum in force.
        m_slider->SetMax(60);
        m_slider->SetValue(20);
    }
    void cleanup() { m_shown.reset(); }

    void otherButtonsOnlyRaiseMouseDownAndUp() {
        Recorder recorder(*m_slider);
        RealDriver driver(*m_slider);
        // Two buttons at three places, on the thumb, just beside it and further along the track,
        // make the six pairs expected below.
        for (const Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
            for (const QPoint at :
                 {m_slider->ThumbRect().center(), driver.besideThumb(true), driver.pointFor(50)}) {
                QTest::mousePress(m_slider, button, {}, at);
                // With the left button this move would drag the thumb; here the value must stay at
                // 20.
                QTest::mouseMove(m_slider, driver.pointFor(40));
                QTest::mouseRelease(m_slider, button, {}, driver.pointFor(40));
            }
        }
        QStringList pressAndRelease;
        for (int i = 0; i < 6; ++i) {
            pressAndRelease << QStringLiteral("MouseDown@20") << QStringLiteral("MouseUp@20");
        }
        QCOMPARE(recorder.trace, pressAndRelease);
    }

    // Not only on the thin groove: anywhere in the slider beside the thumb.
    void clickAboveOrBelowTheTrackPages_data() {
        QTest::addColumn<int>("y");
        QTest::addColumn<bool>("towardsMax");
        QTest::addColumn<QString>("trace");
        // The slider is 33 pixels high, so 0 and 32 are its first and last rows. One page is 5: 20
        // becomes 25 to the right and 15 to the left.
        QTest::newRow("top edge, right") << 0 << true << "MouseDown@20 Change@25 MouseUp@25";
        QTest::newRow("bottom edge, right") << 32 << true << "MouseDown@20 Change@25 MouseUp@25";
        QTest::newRow("bottom edge, left") << 32 << false << "MouseDown@20 Change@15 MouseUp@15";
    }
    void clickAboveOrBelowTheTrackPages() {
        QFETCH(int, y);
        QFETCH(bool, towardsMax);
        QFETCH(QString, trace);
        Recorder recorder(*m_slider);
        // Only the x beside the thumb is kept; the row comes from the table.
        QPoint at = RealDriver(*m_slider).besideThumb(towardsMax);
        at.setY(y);
        QTest::mouseClick(m_slider, Qt::LeftButton, {}, at);
        QCOMPARE(recorder.text(), trace);
    }

    void mouseDownComesEvenWithAnEmptyRange() {
        // This pulls the value from 20 down to 0, before the recorder is attached, so that change
        // is not in the trace.
        m_slider->SetMax(0);
        Recorder recorder(*m_slider);
        // About the middle of the slider, which is 401 by 33 pixels.
        QTest::mouseClick(m_slider, Qt::LeftButton, {}, QPoint(200, 16));
        QCOMPARE(recorder.text(), QStringLiteral("MouseDown@0 MouseUp@0"));
    }

    void heldTrackClickStopsShortOfThePointer() {
        Recorder recorder(*m_slider);
        RealDriver driver(*m_slider);
        // Pages of 5 from 20 towards a pointer at 37: 25, 30, 35, and no step past it.
        QTest::mousePress(m_slider, Qt::LeftButton, {}, driver.pointFor(37));
        QTRY_COMPARE_WITH_TIMEOUT(m_slider->Value(), 35, 5000);
        // Leaves time for further repeats after 35 is reached. One page too many would add a
        // Change@40 to the trace.
        QTest::qWait(400);
        QTest::mouseRelease(m_slider, Qt::LeftButton, {}, driver.pointFor(37));
        QCOMPARE(recorder.text(),
                 QStringLiteral("MouseDown@20 Change@25 Change@30 Change@35 MouseUp@35"));
    }

    void tipFollowsTheThumbWhileDragging() {
        m_slider->SetValue(10);
        // As the window model does: the tip tells the value the thumb points at.
        m_slider->OnScroll(
            [this] { m_slider->SetTipText("t" + std::to_string(m_slider->Value())); });
        // Setting the text alone must not bring the tip up; only a drag does.
        m_slider->SetTipText("before any drag");
        QVERIFY(!m_slider->DragTip().isVisible());

        RealDriver driver(*m_slider);
        // Pressed at the thumb's centre, which is the grip `pointFor` assumes when it works out
        // where the pointer goes for a value.
        QTest::mousePress(m_slider, Qt::LeftButton, {}, m_slider->ThumbRect().center());
        for (const int value : {20, 45}) {
            QTest::mouseMove(m_slider, driver.pointFor(value));
            // The move has already run the OnScroll handler, so the tip reads "t20" at the first
            // stop and "t45" at the second.
            const QLabel& tip = m_slider->DragTip();
            QVERIFY(tip.isVisible());
            QCOMPARE(tip.text(), QStringLiteral("t%1").arg(value));
            // Just above the thumb, centred on it (the frame counts: some platforms give every
            // window one).
            const QRect thumb(m_slider->mapToGlobal(m_slider->ThumbRect().topLeft()),
                              m_slider->ThumbRect().size());
            const QRect placed = tip.frameGeometry();
            // One pixel is allowed for the rounding of the two centres.
            QVERIFY2(qAbs(placed.center().x() - thumb.center().x()) <= 1,
                     qPrintable(QStringLiteral("tip %1, thumb %2")
                                    .arg(placed.center().x())
                                    .arg(thumb.center().x())));
            // Compared with the slider's top edge and not the thumb's, so the tip covers no part
            // of the slider.
            QVERIFY(placed.bottom() < m_slider->mapToGlobal(QPoint(0, 0)).y());
        }
        QTest::mouseRelease(m_slider, Qt::LeftButton, {}, driver.pointFor(45));
        QVERIFY(!m_slider->DragTip().isVisible());
    }

    // The keys the slider takes from the key table step it as a plain QSlider's keys do, with
    // any modifiers held; the keys it leaves go on to the window as QSlider leaves them.
    void keysStepAsQtsSliderDoes() {
        // The last four, Space, A, Escape and Return, are there for the keys that should be left
        // alone.
        const Qt::Key keys[] = {Qt::Key_Left,   Qt::Key_Right,    Qt::Key_Up,     Qt::Key_Down,
                                Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Home,   Qt::Key_End,
                                Qt::Key_Space,  Qt::Key_A,        Qt::Key_Escape, Qt::Key_Return};
        const Qt::KeyboardModifiers modifiers[] = {Qt::NoModifier, Qt::ShiftModifier,
                                                   Qt::ControlModifier, Qt::KeypadModifier};
        for (const Qt::Key key : keys) {
            for (const Qt::KeyboardModifiers held : modifiers) {
                // A new pair for each key and modifier, so that no step builds on the one before.
                PositionSlider ours;
                QSlider qts(Qt::Horizontal);
                // Both are set through their common base class, so the two start from the same
                // range, steps and value.
                for (QAbstractSlider* slider :
                     {static_cast<QAbstractSlider*>(&ours), static_cast<QAbstractSlider*>(&qts)}) {
                    slider->setRange(0, 60);
                    slider->setSingleStep(1);
                    slider->setPageStep(5);
                    slider->setValue(20);
                }
                QKeyEvent ourEvent(QEvent::KeyPress, key, held);
                QKeyEvent qtsEvent(QEvent::KeyPress, key, held);
                // Delivered directly and at once, so neither slider needs to be shown or have the
                // focus, and the event holds the verdict afterwards.
                QApplication::sendEvent(&ours, &ourEvent);
                QApplication::sendEvent(&qts, &qtsEvent);
                const QByteArray what = QKeySequence(key | held).toString().toUtf8();
                QVERIFY2(ours.value() == qts.value(), what.constData());
                // An event left unaccepted is what Qt passes on to the parent widget, so this flag
                // decides whether the window sees the key.
                QVERIFY2(ourEvent.isAccepted() == qtsEvent.isAccepted(), what.constData());
            }
        }
    }

    void tickSpacingZeroShowsNoTicks() {
        // The state before any call: a tick at every value, drawn below.
        QCOMPARE(m_slider->TickFrequency(), 1);
        QCOMPARE(m_slider->tickPosition(), QSlider::TicksBelow);
        m_slider->SetTickFrequency(0);
        QCOMPARE(m_slider->TickFrequency(), 0);
        QCOMPARE(m_slider->tickPosition(), QSlider::NoTicks);
        // Ticks must come back after having been switched off, with the new spacing.
        m_slider->SetTickFrequency(3);
        QCOMPARE(m_slider->tickPosition(), QSlider::TicksBelow);
        QCOMPARE(m_slider->tickInterval(), 3);
    }
};

QTEST_MAIN(SliderTest)
#include "slider_test.moc"
