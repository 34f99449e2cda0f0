#pragma once

#include <QPixmap>
#include <QPushButton>

#include "push_button.h"

/// A push button of the bottom row. Graphical ones are drawn flat in their back colour with a
/// raised bevel and a symbol, a text or a picture; standard ones keep the desktop style's look
/// and ignore their back colour. Either kind shows the keyboard focus as a dotted rectangle
/// inside its edge, in the colour opposite to what it is drawn on.
class CommandButton : public QPushButton, public PushButton {
    Q_OBJECT
  public:
    enum class Look { Graphical, Standard };
    enum class Symbol { None, RightTriangle, Square };

    explicit CommandButton(Look look, QWidget* parent = nullptr);

    /// A drawn symbol instead of a text (graphical buttons only).
    void SetSymbol(Symbol symbol);
    /// A picture centred on the button, cut to the area inside the bevel.
    void SetPicture(const QPixmap& picture);

    Rgb BackColor() const override { return m_backColor; }
    void SetBackColor(Rgb color) override;
    bool Enabled() const override { return isEnabled(); }
    void SetEnabled(bool enabled) override { setEnabled(enabled); }
    void OnClick(Handler handler) override { m_click = std::move(handler); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void PaintStandard();
    QRect FocusFrame() const;
    void PaintContent(QPainter& painter, const QRect& area) const;
    void PaintShape(QPainter& painter, const QRect& area, const QColor& color) const;

    Look m_look;
    Symbol m_symbol = Symbol::None;
    QPixmap m_picture;
    Rgb m_backColor;
    Handler m_click;
};
