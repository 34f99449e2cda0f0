#pragma once

#include <cstdint>
#include <string>

#include "event.h"

/// The horizontal position slider, in whole seconds.
///
/// Change is raised synchronously whenever the value changes by the program (including a clamp
/// when the range is narrowed below the value), once when a drag ends at a new place, and once per
/// track click step. A step made with the keyboard while it has the focus (arrow keys one, Page Up
/// and Page Down a page, Home and End to the ends) raises KeyChange instead, once per step that
/// moves the value. While the thumb is dragged Scroll is raised instead, with Value() already
/// following the thumb. MouseDown comes first when any mouse button goes down on it, MouseUp last
/// when the buttons are up again, after the Change the press may have caused. Setting the value
/// it already has raises nothing; a value outside the range is clamped.
class Slider {
  public:
    virtual ~Slider() = default;

    virtual std::int32_t Min() const = 0;
    virtual void SetMin(std::int32_t value) = 0;
    virtual std::int32_t Max() const = 0;
    virtual void SetMax(std::int32_t value) = 0;
    /// Distance between tick marks; 0 shows none.
    virtual std::int32_t TickFrequency() const = 0;
    virtual void SetTickFrequency(std::int32_t value) = 0;
    virtual std::int32_t Value() const = 0;
    virtual void SetValue(std::int32_t value) = 0;
    /// The tip shown next to the thumb while it is dragged.
    virtual void SetTipText(const std::string& text) = 0;

    virtual void OnMouseDown(Handler handler) = 0;
    virtual void OnMouseUp(Handler handler) = 0;
    virtual void OnScroll(Handler handler) = 0;
    virtual void OnChange(Handler handler) = 0;
    virtual void OnKeyChange(Handler handler) = 0;
};
