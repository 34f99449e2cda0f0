#pragma once

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "player_component.h"

/// The player component with its software view, in a window of the program's video size.
struct ViewWindow {
    ViewWindow() {
        top.setFixedSize(720, 576);
        component = new PlayerComponent(VideoPath::Software, &top);
        component->setGeometry(0, 0, 720, 576);
    }
    /// Shows the window and waits until it is on the screen.
    void Show() {
        top.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
    }
    /// The window and the view `size` large, as full screen and back make them.
    void Resize(QSize size) {
        top.setFixedSize(size);
        component->setGeometry(QRect(QPoint(0, 0), size));
    }

    QWidget top;
    PlayerComponent* component = nullptr;
};
