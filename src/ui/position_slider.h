#pragma once

#include <QSlider>

#include "slider.h"

class QLabel;

/// The horizontal position slider behind Slider1, a QSlider with the notifications the window
/// model relies on:
/// - MouseDown as soon as any mouse button goes down on it, before any change that follows;
/// - MouseUp when the last button held on it is let go, after the Change a drag raises there;
/// - Scroll for every move of the thumb while it is dragged, Value() already following it;
/// - Change when a drag ends at another value than it started, for every page step of a click
///   in the track (also when held and repeating), and for every change the program makes (a
///   clamp when the range narrows included); never for setting the same value;
/// - KeyChange instead for every step a key makes while it has the focus: the keys the key table
///   binds on the slider (see KeyBindings()), Left and Right (Down and Up too) one second, Page
///   Down and Page Up a page, Home and End to the ends.
/// A left click in the track moves one page towards the click; held, it repeats the page steps
/// for as long as a step keeps the thumb short of the pointer. Other buttons only raise
/// MouseDown, whatever the desktop style does with them. With the keyboard focus it is framed by
/// a dotted rectangle.
class PositionSlider : public QSlider, public Slider {
    Q_OBJECT
  public:
    explicit PositionSlider(QWidget* parent = nullptr);

    std::int32_t Min() const override { return minimum(); }
    void SetMin(std::int32_t value) override;
    std::int32_t Max() const override { return maximum(); }
    void SetMax(std::int32_t value) override;
    std::int32_t TickFrequency() const override { return m_tickFrequency; }
    void SetTickFrequency(std::int32_t value) override;
    std::int32_t Value() const override { return value(); }
    void SetValue(std::int32_t value) override;
    void SetTipText(const std::string& text) override;

    void OnMouseDown(Handler handler) override { m_mouseDown = std::move(handler); }
    void OnMouseUp(Handler handler) override { m_mouseUp = std::move(handler); }
    void OnScroll(Handler handler) override { m_scroll = std::move(handler); }
    void OnChange(Handler handler) override { m_change = std::move(handler); }
    void OnKeyChange(Handler handler) override { m_keyChange = std::move(handler); }

    /// The thumb and the track in the slider's coordinates, as the style lays them out.
    QRect ThumbRect() const;
    QRect TrackRect() const;
    /// The tip window shown above the thumb while it is dragged.
    const QLabel& DragTip() const { return *m_tip; }

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void ValueMoved();
    void ThumbPressed();
    void ThumbReleased();
    void ActionTaken(int action);
    int ValueAt(const QPoint& point) const;
    void PlaceTip();
    static void Notify(const Handler& handler);

    Handler m_mouseDown;
    Handler m_mouseUp;
    Handler m_scroll;
    Handler m_change;
    Handler m_keyChange;
    std::int32_t m_tickFrequency = 1;
    int m_valueAtPress = 0;
    bool m_programChange = false;
    bool m_keyStep = false;
    bool m_trackHeld = false;
    QPoint m_pointer;
    QLabel* m_tip = nullptr;
};
