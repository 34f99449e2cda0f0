#include <gtest/gtest.h>

#include "fakes.h"

TEST(About, ShowsFiveLinesJoinedByCarriageReturnsUnderTheProgramName) {
    FakeWindow w;
    w.info.Click();
    ASSERT_EQ(w.box.shown, 1);
    EXPECT_EQ(w.box.title, "Vantiro");
    EXPECT_EQ(w.box.text, "Vantiro Version 1.0 vom 24.08.2004\r"
                          "Copyright (C) 2004 das Vantiro-Team\r"
                          "kontakt@vantiro.example\r"
                          "\r"
                          "Vollbild durch Klick auf Video!");
    EXPECT_EQ(w.box.text.find('\n'), std::string::npos);
    // Nothing else happens: the player is not touched and the timer goes on.
    EXPECT_TRUE(w.player.calls.empty());
    EXPECT_TRUE(w.timer.enabled);
}
