// Entry of the player's tests: an application object for the queued wakeups, and the C numeric
// locale that libmpv needs (Qt sets LC_NUMERIC from the environment; a German desktop writes
// "1,5").
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

#ifdef VANTIRO_TEST_GUI
#include <QApplication>
using App = QApplication;
#else
#include <QCoreApplication>
using App = QCoreApplication;
#endif

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
#ifdef VANTIRO_TEST_GUI
    // Without a display the views are tested on Qt's offscreen platform.
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    }
#endif
    App app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    return RUN_ALL_TESTS();
}
