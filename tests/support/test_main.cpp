// Entry of the GoogleTest programs that need Qt: the application object that runs the player's
// queued wake-ups, and the C numeric locale libmpv needs (Qt sets LC_NUMERIC from the environment;
// a German desktop writes "1,5"). Built in three flavours (see CMakeLists.txt):
// - vantiro_test_main: QCoreApplication, for the engine without views;
// - vantiro_test_main_widgets: QApplication, on Qt's offscreen platform when there is no display;
// - vantiro_test_main_display: QGuiApplication on an X display of the process's own: started
//   without one, it starts itself again under with_xvfb.sh, which provides a fresh Xvfb, so that
//   no other test's window covers the program under test or takes its clicks.
// Listing the tests needs neither an application object nor a display.

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#if defined(VANTIRO_TEST_WIDGETS)
#include <QApplication>
using App = QApplication;
#elif defined(VANTIRO_TEST_DISPLAY)
#include <QGuiApplication>
using App = QGuiApplication;
#else
#include <QCoreApplication>
using App = QCoreApplication;
#endif

int main(int argc, char** argv) {
    // GoogleTest takes its own flags out of argv; a restart under Xvfb needs them all.
    const std::vector<char*> arguments(argv, argv + argc);
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
#if defined(VANTIRO_TEST_DISPLAY)
    constexpr const char* kOwnDisplay = "VANTIRO_OWN_DISPLAY";
    if (std::getenv(kOwnDisplay) == nullptr) {
        setenv(kOwnDisplay, "1", 1);
        std::vector<char*> restart{const_cast<char*>(VANTIRO_WITH_XVFB)};
        restart.insert(restart.end(), arguments.begin(), arguments.end());
        restart.push_back(nullptr);
        execv(VANTIRO_WITH_XVFB, restart.data());
        std::perror(VANTIRO_WITH_XVFB);
        return 1;
    }
#elif defined(VANTIRO_TEST_WIDGETS)
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    }
#endif
    App app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    return RUN_ALL_TESTS();
}
