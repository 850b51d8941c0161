// A stop from outside (on Windows: a closed console window, a logoff or a
// shutdown) is a break, and the run that ends after it ends with the code
// given, never as a success; an exit that already says failure keeps it.
#include <gtest/gtest.h>

#include "platform/break_signal.h"
#include "platform/runtime.h"
#include "support/test_platform.h"

namespace {

TEST(OutsideStopDeathTest, TurnsASuccessfulEndIntoTheStopsCode) {
    EXPECT_EXIT(
        {
            testsupport::TestPlatform tp;
            platform::noteOutsideStop(143);
            platform::exitProcess(0);
        },
        ::testing::ExitedWithCode(143), "");
}

TEST(OutsideStopDeathTest, KeepsAFailuresOwnCode) {
    EXPECT_EXIT(
        {
            testsupport::TestPlatform tp;
            platform::noteOutsideStop(143);
            platform::exitProcess(2);
        },
        ::testing::ExitedWithCode(2), "");
}

TEST(OutsideStop, IsABreakForTheHandler) {
    testsupport::TestPlatform tp;
    int breaks = 0;
    platform::setBreakHandler([&breaks] {
        ++breaks;
        return 1;
    });
    platform::noteOutsideStop(143);
    platform::pollBreak();
    platform::setBreakHandler(nullptr);
    EXPECT_EQ(breaks, 1);
}

}  // namespace
