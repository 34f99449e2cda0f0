#include "position_slider.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QScopedValueRollback>
#include <QStyleOptionSlider>

#include "focus_mark.h"
#include "key_bindings.h"

namespace {

// Styles differ in what a click in the track does (some jump there, some with the middle
// button). This slider pages with the left button and ignores the others, on every style.
class PagingSliderStyle : public QProxyStyle {
  public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        switch (hint) {
        case SH_Slider_AbsoluteSetButtons:
            return Qt::NoButton;
        case SH_Slider_PageSetButtons:
            return Qt::LeftButton;
        case SH_Slider_StopMouseOverSlider:
            // It ends a held track click by jumping the thumb to the pointer: not a page step.
            return false;
        default:
            return QProxyStyle::styleHint(hint, option, widget, returnData);
        }
    }

    // The desktop style's slider without its own focus look (some styles show one only after
    // Tab), framed instead by the dotted focus mark the buttons have.
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override {
        const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (control != CC_Slider || !slider || !(slider->state & State_HasFocus)) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        QStyleOptionSlider unfocused(*slider);
        unfocused.state &= ~State_HasFocus;
        QProxyStyle::drawComplexControl(control, &unfocused, painter, widget);
        DrawFocusMark(*painter, slider->rect.adjusted(1, 1, -1, -1),
                      slider->palette.color(QPalette::Window));
    }
};

// The slider's step for a command the key table binds on it; none for the others.
QAbstractSlider::SliderAction SliderActionFor(const KeyCommand& command) {
    using Kind = KeyCommand::Kind;
    switch (command.kind) {
    case Kind::Step:
        return command.amount > 0 ? QAbstractSlider::SliderSingleStepAdd
                                  : QAbstractSlider::SliderSingleStepSub;
    case Kind::Page:
        return command.amount > 0 ? QAbstractSlider::SliderPageStepAdd
                                  : QAbstractSlider::SliderPageStepSub;
    case Kind::SeekToStart:
        return QAbstractSlider::SliderToMinimum;
    case Kind::SeekToEnd:
        return QAbstractSlider::SliderToMaximum;
    default:
        return QAbstractSlider::SliderNoAction;
    }
}

} // namespace

PositionSlider::PositionSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    auto* style = new PagingSliderStyle;
    style->setParent(this);
    setStyle(style);

    setRange(0, 10);
    setValue(0);
    setSingleStep(1);
    setPageStep(5);
    setTracking(true);
    SetTickFrequency(1);

    m_tip = new QLabel(this, Qt::ToolTip);
    m_tip->setForegroundRole(QPalette::ToolTipText);
    m_tip->setBackgroundRole(QPalette::ToolTipBase);
    m_tip->setAutoFillBackground(true);
    m_tip->setFrameStyle(QFrame::Box | QFrame::Plain);
    m_tip->setMargin(1);
    m_tip->hide();

    connect(this, &QSlider::valueChanged, this, &PositionSlider::ValueMoved);
    connect(this, &QSlider::sliderPressed, this, &PositionSlider::ThumbPressed);
    connect(this, &QSlider::sliderReleased, this, &PositionSlider::ThumbReleased);
    connect(this, &QSlider::actionTriggered, this, &PositionSlider::ActionTaken);
}

void PositionSlider::SetMin(std::int32_t value) {
    QScopedValueRollback program(m_programChange, true);
    setMinimum(value);
}

void PositionSlider::SetMax(std::int32_t value) {
    QScopedValueRollback program(m_programChange, true);
    setMaximum(value);
}

void PositionSlider::SetTickFrequency(std::int32_t value) {
    m_tickFrequency = value;
    // QSlider draws ticks at every step for an interval of 0; a spacing of 0 means none.
    if (value > 0) {
        setTickInterval(value);
        setTickPosition(QSlider::TicksBelow);
    } else {
        setTickPosition(QSlider::NoTicks);
    }
}

void PositionSlider::SetValue(std::int32_t value) {
    QScopedValueRollback program(m_programChange, true);
    setValue(value);
}

void PositionSlider::SetTipText(const std::string& text) {
    m_tip->setText(QString::fromStdString(text));
    if (isSliderDown()) {
        m_tip->show();
        m_tip->adjustSize();
        PlaceTip();
    }
}

QRect PositionSlider::ThumbRect() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
}

QRect PositionSlider::TrackRect() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
}

void PositionSlider::mousePressEvent(QMouseEvent* event) {
    Notify(m_mouseDown);
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    // Anywhere beside the thumb counts as the track, not only the thin groove the style draws:
    // the press goes on as if it were on the groove's middle line.
    QPoint at = event->position().toPoint();
    if (!ThumbRect().contains(at)) {
        at.setY(TrackRect().center().y());
    }
    QMouseEvent onTrack(event->type(), at, event->scenePosition(), event->globalPosition(),
                        event->button(), event->buttons(), event->modifiers(),
                        event->pointingDevice());
    // The first page step of a track click happens in here; only the repeats that follow are
    // checked against the pointer.
    QSlider::mousePressEvent(&onTrack);
    event->setAccepted(onTrack.isAccepted());
    m_pointer = at;
    m_trackHeld = !isSliderDown() && repeatAction() != SliderNoAction;
}

void PositionSlider::mouseMoveEvent(QMouseEvent* event) {
    if (m_trackHeld) {
        m_pointer.setX(event->position().toPoint().x());
    }
    QSlider::mouseMoveEvent(event);
}

void PositionSlider::mouseReleaseEvent(QMouseEvent* event) {
    m_trackHeld = false;
    QSlider::mouseReleaseEvent(event);
    if (event->buttons() == Qt::NoButton) {
        Notify(m_mouseUp);
    }
}

void PositionSlider::keyPressEvent(QKeyEvent* event) {
    // The keys the key table binds here take the steps QAbstractSlider takes for them, whatever
    // modifiers are held, as there; the others (Space among them) go on to the window.
    const KeyBinding* binding = FindNamedKey(event->key(), kOnSlider);
    const SliderAction action = binding ? SliderActionFor(binding->command) : SliderNoAction;
    if (action == SliderNoAction) {
        event->ignore();
        return;
    }
    QScopedValueRollback key(m_keyStep, true);
    triggerAction(action);
}

void PositionSlider::ActionTaken(int action) {
    if (!m_trackHeld || (action != SliderPageStepAdd && action != SliderPageStepSub)) {
        return;
    }
    // The repeat has moved the thumb to sliderPosition() already; a step that would carry it
    // past the pointer is taken back, and the repeating ends.
    const int pointer = ValueAt(m_pointer);
    const bool past =
        action == SliderPageStepAdd ? sliderPosition() > pointer : sliderPosition() < pointer;
    if (past) {
        setRepeatAction(SliderNoAction);
        setSliderPosition(value());
    }
}

int PositionSlider::ValueAt(const QPoint& point) const {
    const QRect thumb = ThumbRect();
    const QRect track = TrackRect();
    return QStyle::sliderValueFromPosition(minimum(), maximum(),
                                           point.x() - track.x() - thumb.width() / 2,
                                           track.width() - thumb.width());
}

void PositionSlider::ValueMoved() {
    // With tracking on, QSlider moves the value while the thumb is dragged; only the end of the
    // drag completes a change. The program's own changes always do.
    if (m_programChange) {
        Notify(m_change);
    } else if (isSliderDown()) {
        Notify(m_scroll);
    } else if (m_keyStep) {
        Notify(m_keyChange);
    } else {
        Notify(m_change);
    }
}

void PositionSlider::ThumbPressed() {
    m_valueAtPress = value();
}

void PositionSlider::ThumbReleased() {
    m_tip->hide();
    if (value() != m_valueAtPress) {
        Notify(m_change);
    }
}

void PositionSlider::PlaceTip() {
    const QRect thumb = ThumbRect();
    const QSize size = m_tip->frameGeometry().size();
    const QPoint above(thumb.center().x() - size.width() / 2, -size.height() - 2);
    m_tip->move(mapToGlobal(above));
}

void PositionSlider::Notify(const Handler& handler) {
    if (handler) {
        handler();
    }
}
