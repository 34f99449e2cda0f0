#pragma once

// What the slider tests share: a recorder of the notifications a slider raises and a driver that
// works the real slider with QTest's mouse and keys.

#include <QStyle>
#include <QTest>

#include <algorithm>
#include <functional>

#include "fakes.h"
#include "position_slider.h"

/// Installs recording handlers on a slider and collects what they see, as "Change@25": the
/// notification and the value at that moment. Repeated Scrolls at one value count once.
class Recorder {
  public:
    explicit Recorder(Slider& slider) : m_slider(slider) {
        slider.OnMouseDown([this] { record("MouseDown"); });
        slider.OnMouseUp([this] { record("MouseUp"); });
        slider.OnScroll([this] { record("Scroll"); });
        slider.OnChange([this] {
            record("Change");
            if (afterChange) {
                afterChange();
            }
        });
        slider.OnKeyChange([this] { record("KeyChange"); });
    }
    QString text() const { return trace.join(QLatin1Char(' ')); }
    int changes() const { return static_cast<int>(trace.filter(QStringLiteral("Change")).size()); }

    QStringList trace;
    /// Runs after each Change has been recorded.
    std::function<void()> afterChange;

  private:
    void record(const char* what) {
        const QString entry = QStringLiteral("%1@%2").arg(what).arg(m_slider.Value());
        if (entry.startsWith(QLatin1String("Scroll")) && !trace.isEmpty() &&
            trace.last() == entry) {
            return;
        }
        trace << entry;
    }

    Slider& m_slider;
};

/// A PositionSlider of the window's size, shown in a window of its own.
struct ShownSlider {
    ShownSlider() {
        slider = new PositionSlider(&window);
        slider->setGeometry(0, 0, 401, 33);
        window.resize(401, 33);
        window.show();
    }
    QWidget window;
    PositionSlider* slider = nullptr;
};

/// Works the real slider as a user does, with QTest's mouse and keys.
class RealDriver {
  public:
    explicit RealDriver(PositionSlider& slider) : m_slider(slider) {}

    /// Where the pointer has to be for the thumb, pressed at its centre, to sit at `value`;
    /// values outside the range lie beyond the track's ends.
    QPoint pointFor(std::int32_t value) const {
        const QRect thumb = m_slider.ThumbRect();
        const QRect track = m_slider.TrackRect();
        const int span = track.width() - thumb.width();
        const std::int32_t inRange = std::clamp(value, m_slider.minimum(), m_slider.maximum());
        int x =
            track.x() + thumb.width() / 2 +
            QStyle::sliderPositionFromValue(m_slider.minimum(), m_slider.maximum(), inRange, span);
        if (value > m_slider.maximum()) {
            x += 40;
        } else if (value < m_slider.minimum()) {
            x -= 40;
        }
        return {x, thumb.center().y()};
    }
    /// A point in the track just beside the thumb.
    QPoint besideThumb(bool towardsMax) const {
        const QRect thumb = m_slider.ThumbRect();
        return {towardsMax ? thumb.right() + 6 : thumb.left() - 6, thumb.center().y()};
    }

    void drag(const std::vector<std::int32_t>& path) {
        QPoint at = m_slider.ThumbRect().center();
        QTest::mousePress(&m_slider, Qt::LeftButton, {}, at);
        for (const auto value : path) {
            at = pointFor(value);
            QTest::mouseMove(&m_slider, at);
        }
        QTest::mouseRelease(&m_slider, Qt::LeftButton, {}, at);
    }
    void rightClick() {
        QTest::mouseClick(&m_slider, Qt::RightButton, {}, m_slider.ThumbRect().center());
    }
    void trackClick(bool towardsMax) {
        const QPoint at = besideThumb(towardsMax);
        QTest::mousePress(&m_slider, Qt::LeftButton, {}, at);
        QTest::mouseRelease(&m_slider, Qt::LeftButton, {}, at);
    }
    /// Holds the button at the far end of the track until the auto-repeat has paged `pages`
    /// times in all, letting go from within the last change so that no further repeat slips in.
    void trackHold(Recorder& recorder, bool towardsMax, int pages) {
        const QPoint at = pointFor(towardsMax ? m_slider.maximum() : m_slider.minimum());
        const int target = recorder.changes() + pages;
        bool released = false;
        recorder.afterChange = [&] {
            if (!released && recorder.changes() == target) {
                released = true;
                QTest::mouseRelease(&m_slider, Qt::LeftButton, {}, at);
            }
        };
        QTest::mousePress(&m_slider, Qt::LeftButton, {}, at);
        QTRY_VERIFY_WITH_TIMEOUT(released, 5000);
        recorder.afterChange = nullptr;
    }
    void key(SliderKey key) { QTest::keyClick(&m_slider, qtKey(key)); }

    static Qt::Key qtKey(SliderKey key) {
        // In the order SliderKey names them.
        constexpr Qt::Key keys[] = {Qt::Key_Left,     Qt::Key_Right, Qt::Key_PageUp,
                                    Qt::Key_PageDown, Qt::Key_Home,  Qt::Key_End};
        return keys[static_cast<int>(key)];
    }

  private:
    PositionSlider& m_slider;
};
