// Pauses and tones against stops, on the in-memory platform: a break or a
// stop key ends a pause at the moment it comes, nothing pauses or sounds
// once a stop has come or when nothing is drawn, and keys typed during a
// pause wait for the scan in the order typed.
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <vector>

#include "platform/key_decoder.h"
#include "platform/runtime.h"
#include "support/process_faults.h"
#include "support/test_platform.h"

using namespace platform;

namespace {

constexpr uint16_t KEY_X = 0x2D78;

class PauseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setBreakHandler([this](BreakCause cause) {
            causes.push_back(cause);
            return 1;
        });
    }
    void TearDown() override { setBreakHandler(nullptr); }

    testsupport::TestPlatform tp;
    std::vector<BreakCause> causes;
};

TEST_F(PauseTest, NothingDrawnMeansNoPauseAndNoTone) {
    tp.display.drawn = false;
    waitMs(3500);
    toneStart(400);
    waitMs(100);
    toneStop();
    EXPECT_TRUE(tp.clock.waitsMs.empty());
    EXPECT_EQ(tp.clock.nowMs, 0);
    for (const ToneEvent& tone : tp.display.tones)
        EXPECT_EQ(tone.hz, 0) << "a tone was started at " << tone.atMs << " ms";
}

struct SignalCase {
    int signal;
    BreakCause cause;
};

class PauseSignalTest : public PauseTest, public ::testing::WithParamInterface<SignalCase> {};

// The signal ends the pause at its moment; the handler, told which signal
// it was, runs at the next call; from then on nothing waits or sounds.
TEST_P(PauseSignalTest, SignalEndsThePauseAtOnceAndAllLaterOnes) {
    tp.clock.at(1200, [] { processfaults::raiseBreak(GetParam().signal); });
    waitMs(3500);
    EXPECT_EQ(tp.clock.nowMs, 1200);
    EXPECT_TRUE(causes.empty()) << "the handler runs at the next call, not inside the wait";
    keyWaiting();
    EXPECT_EQ(causes, std::vector<BreakCause>{GetParam().cause});
    const std::size_t waits = tp.clock.waitsMs.size();
    const std::size_t tones = tp.display.tones.size();
    waitMs(4000);
    toneStart(150);
    waitMs(150);
    EXPECT_EQ(tp.clock.waitsMs.size(), waits);
    EXPECT_EQ(tp.display.tones.size(), tones);
    EXPECT_EQ(tp.clock.nowMs, 1200);
}

INSTANTIATE_TEST_SUITE_P(Signals, PauseSignalTest,
                         ::testing::Values(SignalCase{SIGINT, BreakCause::Interrupt},
                                           SignalCase{SIGTERM, BreakCause::Terminate},
                                           SignalCase{SIGHUP, BreakCause::HangUp}));

// F3 typed during a pause ends it and counts as a break; the keys typed
// before it are kept for the scan.
TEST_F(PauseTest, StopKeyEndsThePauseAndTheKeysBeforeItStay) {
    setPauseStopKeys({KEY_F3});
    tp.clock.at(500, [this] { tp.keys.push(KEY_F1); });
    tp.clock.at(800, [this] { tp.keys.push(KEY_F3); });
    waitMs(3500);
    EXPECT_EQ(tp.clock.nowMs, 800);
    ASSERT_TRUE(keyWaiting());
    EXPECT_EQ(causes, std::vector<BreakCause>{BreakCause::StopKey});
    EXPECT_EQ(readKey(), KEY_F1);
    EXPECT_FALSE(keyWaiting()) << "the stop key is taken, as the scan takes it";
    waitMs(3500);
    EXPECT_EQ(tp.clock.nowMs, 800);
}

// Without a stop key the pause runs its whole time, and what was typed
// meanwhile comes out afterwards in the order typed, before later keys.
TEST_F(PauseTest, KeysTypedDuringAPauseWaitInOrder) {
    setPauseStopKeys({KEY_F3});
    tp.clock.at(100, [this] { tp.keys.push(KEY_F2); });
    tp.clock.at(200, [this] { tp.keys.push(KEY_X); });
    waitMs(1000);
    EXPECT_EQ(tp.clock.nowMs, 1000);
    tp.keys.push(KEY_F1);
    std::vector<uint16_t> keys;
    while (keyWaiting())
        keys.push_back(readKey());
    EXPECT_EQ(keys, (std::vector<uint16_t>{KEY_F2, KEY_X, KEY_F1}));
    EXPECT_TRUE(causes.empty());
}

// Keys typed ahead before the pause began, a stop key among them, are the
// scan's: the pause runs its whole time, and the scan gets every key, one
// at a time, in the order typed.
TEST_F(PauseTest, AStopKeyTypedAheadDoesNotEndAPause) {
    setPauseStopKeys({KEY_F3});
    tp.keys.push(KEY_X);
    tp.keys.push(KEY_F1);
    tp.keys.push(KEY_F3);
    waitMs(3500);
    toneStart(400);
    waitMs(200);
    toneStop();
    EXPECT_EQ(tp.clock.nowMs, 3700);
    EXPECT_FALSE(stopArrived());
    ASSERT_EQ(tp.display.tones.size(), 2u);
    EXPECT_EQ(tp.display.tones[0], (ToneEvent{3500, 400}));
    std::vector<uint16_t> keys;
    while (keyWaiting())
        keys.push_back(readKey());
    EXPECT_EQ(keys, (std::vector<uint16_t>{KEY_X, KEY_F1, KEY_F3}));
    EXPECT_TRUE(causes.empty());
}

// A stop key typed ahead stays queued behind the keys before it; one typed
// during the pause still ends it, and is the one taken out.
TEST_F(PauseTest, OnlyTheStopKeyTypedDuringThePauseEndsIt) {
    setPauseStopKeys({KEY_F3});
    tp.keys.push(KEY_F2);
    tp.keys.push(KEY_F3);
    waitMs(1000);  // the keys typed ahead are read into the type-ahead here
    EXPECT_EQ(tp.clock.nowMs, 1000);
    tp.clock.at(1600, [this] { tp.keys.push(KEY_X); });
    tp.clock.at(1800, [this] { tp.keys.push(KEY_F3); });
    waitMs(3500);
    EXPECT_EQ(tp.clock.nowMs, 1800);
    ASSERT_TRUE(keyWaiting());
    EXPECT_EQ(causes, std::vector<BreakCause>{BreakCause::StopKey});
    std::vector<uint16_t> keys{readKey()};
    while (keyWaiting())
        keys.push_back(readKey());
    EXPECT_EQ(keys, (std::vector<uint16_t>{KEY_F2, KEY_F3, KEY_X}));
}

// More keys typed ahead than the type-ahead holds: none of them, nor the
// stop key among the last, ends the pause, and none is lost.
TEST_F(PauseTest, AFullTypeAheadKeepsEveryKeyAndEndsNoPause) {
    setPauseStopKeys({KEY_F3});
    std::vector<uint16_t> typed;
    for (int i = 0; i < 300; ++i)
        typed.push_back(i == 290 ? KEY_F3 : static_cast<uint16_t>(KEY_X + (i % 5)));
    for (const uint16_t key : typed)
        tp.keys.push(key);
    waitMs(2000);
    waitMs(500);
    EXPECT_EQ(tp.clock.nowMs, 2500);
    std::vector<uint16_t> keys;
    while (keyWaiting())
        keys.push_back(readKey());
    EXPECT_EQ(keys, typed);
    EXPECT_TRUE(causes.empty());
}

}  // namespace
