// Runs the tests of the real program on an X display of their own: a test process started without
// one starts itself again under with_xvfb.sh, which provides a fresh Xvfb, so that no other
// test's window covers the program or takes its clicks. Listing the tests needs no display.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

#include <QGuiApplication>
#include <gtest/gtest.h>

namespace {

constexpr const char* kOwnDisplay = "VANTIRO_OWN_DISPLAY";

bool listingOnly(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (listingOnly(argc, argv)) {
        testing::InitGoogleTest(&argc, argv);
        return RUN_ALL_TESTS();
    }
    if (std::getenv(kOwnDisplay) == nullptr) {
        setenv(kOwnDisplay, "1", 1);
        std::vector<char*> args{const_cast<char*>(VANTIRO_WITH_XVFB)};
        args.insert(args.end(), argv, argv + argc);
        args.push_back(nullptr);
        execv(VANTIRO_WITH_XVFB, args.data());
        std::perror(VANTIRO_WITH_XVFB);
        return 1;
    }
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
