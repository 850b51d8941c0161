// The key poll between two records: an input that can give nothing until a
// signal tells of input is asked once and then passed by, and whatever may
// have changed (a break, a drawing to show, a key read, new backends) makes
// the next poll look again.
#include <gtest/gtest.h>

#include <deque>

#include "platform/console.h"
#include "platform/runtime.h"
#include "support/process_faults.h"
#include "support/test_platform.h"

using namespace platform;
using testsupport::TestPlatform;

namespace {

// Counts how often the poll asks it; says quiet while told to and holding
// no key.
class CountingKeys : public KeyInput {
  public:
    bool keyWaiting() override {
        ++asks;
        return !keys.empty();
    }
    uint16_t readKey() override {
        const uint16_t key = keys.front();
        keys.pop_front();
        return key;
    }
    bool quietUntilSignalled() const override { return quiet && keys.empty(); }

    bool quiet = true;
    std::deque<uint16_t> keys;
    int asks = 0;
};

class KeyPollTest : public ::testing::Test {
  public:
    void SetUp() override { installBackends({&tp.display, &keys, &tp.clock}); }
    void pollTimes(int n) {
        for (int i = 0; i < n; ++i)
            EXPECT_FALSE(keyWaiting());
    }
    // Settles the display, so that only the input is left to ask.
    void settle() {
        flushDisplay();
        pollTimes(1);
        keys.asks = 0;
    }

    // Public: the cases below act on them.
    TestPlatform tp;
    CountingKeys keys;
};

TEST_F(KeyPollTest, QuietInputIsAskedOnceThenPassedBy) {
    settle();
    pollTimes(1);
    EXPECT_EQ(keys.asks, 0);
    keys.quiet = false;
    pollTimes(1);  // still idle: nothing told the poll to look
    EXPECT_EQ(keys.asks, 0);
}

TEST_F(KeyPollTest, InputThatIsNotQuietIsAskedAtEveryPoll) {
    keys.quiet = false;
    settle();
    pollTimes(4);
    EXPECT_EQ(keys.asks, 4);
}

// Each of these happens while the poll is idle; the next poll must look
// again (and a key then waiting is seen).
TEST_F(KeyPollTest, WhatMayChangeThingsMakesThePollLookAgain) {
    struct Case {
        const char* what;
        void (*happen)(KeyPollTest&);
    };
    const Case cases[] = {
        {"a break", [](KeyPollTest&) { processfaults::raiseBreak(); }},
        {"a drawing", [](KeyPollTest&) { conPuts("x"); }},
        {"a key read",
         [](KeyPollTest& t) {
             t.keys.keys.push_back(1);
             (void)readKey();
         }},
        {"new backends",
         [](KeyPollTest& t) {
             installBackends({&t.tp.display, &t.keys, &t.tp.clock});
         }},
    };
    for (const Case& c : cases) {
        settle();
        c.happen(*this);
        keys.keys.push_back(0x3B00);
        const int asksBefore = keys.asks;
        EXPECT_TRUE(keyWaiting()) << c.what;
        EXPECT_GT(keys.asks, asksBefore) << c.what;
        keys.keys.clear();
    }
}

TEST_F(KeyPollTest, BreakRaisedWhileIdleRunsItsHandlerAtTheNextPoll) {
    int handled = 0;
    setBreakHandler([&handled](BreakCause) { return ++handled; });
    settle();
    processfaults::raiseBreak();
    EXPECT_FALSE(keyWaiting());
    EXPECT_EQ(handled, 1);
}

// On a display that shows frames the poll keeps reading the clock while a
// drawing waits, however quiet the input: the frame is due after 50 ms.
TEST_F(KeyPollTest, DrawingIsPresentedAfter50MsWhateverTheInput) {
    settle();
    conPuts("a");
    const long before = tp.display.presents;
    pollTimes(3);
    EXPECT_EQ(tp.display.presents, before);
    tp.clock.nowMs += 50;
    pollTimes(1);
    EXPECT_EQ(tp.display.presents, before + 1);
}

// A display that draws nothing is never shown a frame between records, and
// the poll asks nothing of the clock for it.
TEST_F(KeyPollTest, DisplayThatDrawsNothingIsNotPresentedBetweenRecords) {
    tp.display.drawn = false;
    settle();
    const long before = tp.display.presents;
    conPuts("a");
    tp.clock.nowMs += 50;
    pollTimes(3);
    EXPECT_EQ(tp.display.presents, before);
}

}  // namespace
