/*
 * Shows the alert box and plays the tone cues on a test platform whose screen, clock and tones can
 * be read back. The box tests fill the screen with a known pattern, build the picture they expect
 * on a snapshot of it, then draw and compare, so a stray write outside the box fails too. The cue
 * tests compare each tone with its start time and each wait with its length, and take no real
 * time.
 */
#include "screens/alert.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "support/console_calls.h"
#include "support/test_platform.h"
#include "winkit/screen_check.h"
#include "winkit/screen_window.h"

namespace {

using testsupport::TestPlatform;
using testsupport::ToneEvent;

// Differs from the box's own attributes, so a cell the box misses, or one it wrongly touches,
// shows in the comparison.
constexpr uint8_t kFillAttr = 0x5A;
constexpr uint8_t kWhiteOnRed = 0x4F;
constexpr uint8_t kYellowOnRed = 0x4E;
constexpr uint8_t kBlackOnRed = 0x40;
constexpr uint8_t kBlock = 219;

class AlertBox : public testing::Test {
  protected:
    void SetUp() override { TestPlatform::fillScreen('.', kFillAttr); }
    TestPlatform tp;
};

// The box's frame, interior and black shadow, painted cell by cell.
screencheck::Expected expectedBox() {
    // The snapshot is taken here, so this must run before showAlertBox(); afterwards it would copy
    // the very output under test.
    screencheck::Expected want = screencheck::fromScreen();
    screencheck::paintRect(want, 15, 3, 65, 10, ' ', kWhiteOnRed);
    for (int col = 16; col <= 64; ++col) {
        screencheck::paint(want, col, 3, 205, kWhiteOnRed);
        screencheck::paint(want, col, 10, 205, kWhiteOnRed);
    }
    for (int row = 4; row <= 9; ++row) {
        screencheck::paint(want, 15, row, 186, kWhiteOnRed);
        screencheck::paint(want, 65, row, 186, kWhiteOnRed);
    }
    screencheck::paint(want, 15, 3, 201, kWhiteOnRed);
    screencheck::paint(want, 65, 3, 187, kWhiteOnRed);
    screencheck::paint(want, 15, 10, 200, kWhiteOnRed);
    screencheck::paint(want, 65, 10, 188, kWhiteOnRed);
    screencheck::paintRect(want, 66, 4, 67, 11, kBlock, kBlackOnRed);
    screencheck::paintRect(want, 22, 11, 67, 11, kBlock, kBlackOnRed);
    return want;
}

TEST_F(AlertBox, BoxAndShadowCellByCell) {
    const screencheck::Expected want = expectedBox();
    showAlertBox();
    EXPECT_TRUE(screencheck::matches(want));
    // Spot checks of the shadow's ends, against an off-by-one in the L.
    EXPECT_EQ(TestPlatform::ch(66, 3), '.');
    EXPECT_EQ(TestPlatform::ch(68, 4), '.');
    EXPECT_EQ(TestPlatform::ch(21, 11), '.');
    EXPECT_EQ(TestPlatform::ch(67, 12), '.');
    // Bounds how the box is drawn as well as how it looks: painting it in many small string writes
    // would fail.
    EXPECT_LE(testsupport::consoleCalls().stringWrites, 3);
}

// A different window and wrap off are set first, so the test passes only if showAlertBox() sets
// both itself.
TEST_F(AlertBox, LeavesTheInteriorReadyForYellowLines) {
    platform::conWindow(1, 20, 80, 25);
    platform::conSetWrap(false);
    showAlertBox();
    EXPECT_TRUE(screencheck::windowIs(16, 4, 64, 9));
    EXPECT_TRUE(screencheck::cursorAt(1, 1));
    const platform::ConsoleState& s = platform::consoleState();
    EXPECT_EQ(s.attribute, kYellowOnRed);
    EXPECT_TRUE(s.wrap);
}

TEST_F(AlertBox, CentredErrorLine) {
    screencheck::Expected want = expectedBox();
    showAlertBox();
    CenterLine("Error! Invalid Variable\n");
    // The whole interior row turns yellow on red, not just the text. The 23 characters in 49
    // columns leave 26, so 13 go before the text and it starts at column 16 + 13 = 29.
    screencheck::paintRect(want, 16, 4, 64, 4, ' ', kYellowOnRed);
    screencheck::paintText(want, 29, 4, "Error! Invalid Variable", kYellowOnRed);
    EXPECT_TRUE(screencheck::matches(want));
    EXPECT_EQ(platform::consoleState().curY, 2);  // screen row 5
}

// Of the 60 characters 49 fit; the other 11 must neither overwrite the frame at column 65 nor wrap
// onto row 5.
TEST_F(AlertBox, LongLineIsCutToTheInterior) {
    showAlertBox();
    const std::string line(60, 'x');
    CenterLine(line.c_str());
    EXPECT_EQ(TestPlatform::rowText(4, 16, 64), std::string(49, 'x'));
    EXPECT_EQ(TestPlatform::ch(65, 4), 186);
    EXPECT_EQ(TestPlatform::rowText(5, 16, 64), std::string(49, ' '));
}

struct CueCase {
    int16_t cue;
    std::vector<int> hz;
    int holdMs;
};

TEST(ToneCue, FrequenciesAndHoldTimes) {
    std::vector<int> sweep;
    for (int hz = 800; hz >= 100; hz -= 50)
        sweep.push_back(hz);
    ASSERT_EQ(sweep.size(), 15u);
    // Cues other than 1 to 3, negative ones included, get the falling sweep.
    const CueCase cases[] = {
        {1, {400, 350}, 100}, {2, {300, 250}, 100}, {3, {150, 200, 250, 300, 350}, 150},
        {0, sweep, 25},       {4, sweep, 25},       {-1, sweep, 25},
        {32767, sweep, 25},
    };
    for (const CueCase& c : cases) {
        TestPlatform tp;
        tp.clock.nowMs = 1000;
        playToneCue(c.cue);

        std::vector<ToneEvent> wantTones;
        std::vector<int> wantWaits;
        // Tones carry absolute clock times: cue 1 gives 400 Hz at 1000, 350 Hz at 1100 and silence
        // at 1200.
        int64_t at = 1000;
        for (int hz : c.hz) {
            wantTones.push_back({at, hz});
            wantWaits.push_back(c.holdMs);
            at += c.holdMs;
        }
        wantTones.push_back({at, 0});  // silent at the end, without a gap
        EXPECT_EQ(tp.display.tones, wantTones) << "cue " << c.cue;
        EXPECT_EQ(tp.clock.waitsMs, wantWaits) << "cue " << c.cue;
    }
}

TEST(ToneCue, WholeCueDurations) {
    // Each total is tones times hold: cue 3 is 5 x 150 = 750 ms, the sweep 15 x 25 = 375 ms.
    const std::pair<int16_t, int64_t> cases[] = {{1, 200}, {2, 200}, {3, 750}, {-1, 375}};
    for (const auto& [cue, totalMs] : cases) {
        TestPlatform tp;
        playToneCue(cue);
        EXPECT_EQ(tp.clock.nowMs, totalMs) << "cue " << cue;
        ASSERT_FALSE(tp.display.tones.empty());
        EXPECT_EQ(tp.display.tones.back().hz, 0) << "cue " << cue;
    }
}

}  // namespace
