// The console's control events: Ctrl-C and Ctrl-Break are the run's break
// (SIGINT's), a closed window, a logoff or a shutdown a stop from outside
// (SIGTERM's, which the run ends with 143); either ends a pause at once.
#include <gtest/gtest.h>
#include <windows.h>

#include <thread>

#include "platform/real_clock.h"
#include "platform/runtime.h"
#include "platform/windows/console_events.h"
#include "support/test_platform.h"

namespace {

class ControlEvents : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::setBreakHandler([this](platform::BreakCause cause) {
            ++breaks;
            lastCause = cause;
            return 1;
        });
    }
    void TearDown() override { platform::setBreakHandler(nullptr); }

    testsupport::TestPlatform tp;
    int breaks = 0;
    platform::BreakCause lastCause = platform::BreakCause::StopKey;
};

TEST_F(ControlEvents, CtrlCAndCtrlBreakAreTheBreak) {
    for (const DWORD event : {CTRL_C_EVENT, CTRL_BREAK_EVENT}) {
        breaks = 0;
        EXPECT_TRUE(platform::handleConsoleControl(event));
        EXPECT_EQ(breaks, 0) << "the handler runs at the next console call, not on its thread";
        platform::pollBreak();
        EXPECT_EQ(breaks, 1);
        EXPECT_EQ(lastCause, platform::BreakCause::Interrupt);
    }
    EXPECT_EQ(::WaitForSingleObject(platform::breakArrivedEvent(), 0), WAIT_OBJECT_0);
}

TEST_F(ControlEvents, AClosedWindowIsABreakThatEndsEveryPause) {
    // The handler keeps its thread until the process ends, as Windows wants.
    std::thread([] { platform::handleConsoleControl(CTRL_CLOSE_EVENT); }).detach();
    ASSERT_EQ(::WaitForSingleObject(platform::breakArrivedEvent(), 60000), WAIT_OBJECT_0);
    platform::pollBreak();
    EXPECT_EQ(breaks, 1);
    EXPECT_EQ(lastCause, platform::BreakCause::Terminate);
    // An alert's pause on the real clock ends at once (else: the test's timeout).
    platform::RealClock clock;
    clock.sleepMs(10 * 60 * 1000, [] { return platform::stopArrived(); });
}

TEST_F(ControlEvents, OtherEventsAreNotOurs) {
    EXPECT_FALSE(platform::handleConsoleControl(0x7F));
    platform::pollBreak();
    EXPECT_EQ(breaks, 0);
}

}  // namespace
