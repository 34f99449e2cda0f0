#include "command_button.h"

#include <QIcon>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <qdrawutil.h>

#include "focus_mark.h"
#include "rgb_color.h"

namespace {

// The bevel of a raised button: two pixels on each side.
constexpr int kBevelWidth = 2;

} // namespace

CommandButton::CommandButton(Look look, QWidget* parent)
    : QPushButton(parent), m_look(look), m_backColor(DesktopButtonFace()) {
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] {
        if (m_click) {
            m_click();
        }
    });
}

void CommandButton::SetSymbol(Symbol symbol) {
    m_symbol = symbol;
    update();
}

void CommandButton::SetPicture(const QPixmap& picture) {
    m_picture = picture;
    update();
}

void CommandButton::SetBackColor(Rgb color) {
    m_backColor = color;
    update();
}

void CommandButton::paintEvent(QPaintEvent* /*event*/) {
    if (m_look == Look::Standard) {
        PaintStandard();
        return;
    }
    QPainter painter(this);
    const bool sunken = isDown() || isChecked();
    const QBrush fill(ToQColor(m_backColor));
    qDrawWinButton(&painter, rect(), palette(), sunken, &fill);

    QRect area = rect().adjusted(kBevelWidth, kBevelWidth, -kBevelWidth, -kBevelWidth);
    if (sunken) {
        area.translate(1, 1);
    }
    painter.setClipRect(area);
    PaintContent(painter, area);
    painter.setClipping(false);

    if (hasFocus()) {
        DrawFocusMark(painter, FocusFrame(), ToQColor(m_backColor));
    }
}

void CommandButton::PaintStandard() {
    // The desktop style's button, but with the same focus mark as the graphical ones: styles
    // differ in whether and how they show the focus (some only after Tab was pressed).
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.state &= ~QStyle::State_HasFocus;
    painter.drawControl(QStyle::CE_PushButton, option);
    if (hasFocus()) {
        DrawFocusMark(painter, FocusFrame(), palette().color(QPalette::Button));
    }
}

QRect CommandButton::FocusFrame() const {
    // Inside the bevel, clear of it by two pixels.
    constexpr int kInset = kBevelWidth + 2;
    return rect().adjusted(kInset, kInset, -kInset, -kInset);
}

void CommandButton::PaintContent(QPainter& painter, const QRect& area) const {
    if (!m_picture.isNull()) {
        QPixmap picture = m_picture;
        if (!isEnabled()) {
            picture = QIcon(m_picture).pixmap(m_picture.size(), QIcon::Disabled);
        }
        const QSize size = picture.deviceIndependentSize().toSize();
        const QPoint topLeft(area.x() + (area.width() - size.width()) / 2,
                             area.y() + (area.height() - size.height()) / 2);
        painter.drawPixmap(topLeft, picture);
        return;
    }
    if (isEnabled()) {
        PaintShape(painter, area, palette().color(QPalette::Active, QPalette::ButtonText));
    } else {
        // Engraved, as disabled captions were drawn: a light copy one pixel down-right, the
        // grey shape on top.
        PaintShape(painter, area.translated(1, 1), palette().color(QPalette::Light));
        PaintShape(painter, area, palette().color(QPalette::Dark));
    }
}

void CommandButton::PaintShape(QPainter& painter, const QRect& area, const QColor& color) const {
    const QPoint c = area.center();
    switch (m_symbol) {
    case Symbol::RightTriangle: {
        // The size of the arrow glyph of a 12 pt symbol font: 9 pixels wide, 11 high.
        const QPointF points[3] = {QPointF(c.x() - 3.5, c.y() - 5.5),
                                   QPointF(c.x() - 3.5, c.y() + 5.5), QPointF(c.x() + 5.5, c.y())};
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPolygon(points, 3);
        painter.restore();
        return;
    }
    case Symbol::Square:
        painter.fillRect(QRect(c.x() - 4, c.y() - 4, 10, 10), color);
        return;
    case Symbol::None:
        painter.setPen(color);
        painter.setFont(font());
        painter.drawText(area, Qt::AlignCenter, text());
        return;
    }
}
