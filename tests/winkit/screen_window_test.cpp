/*
 * Checks the screen that OpenScreenWindow, CenterLine and CenterLineFormatted leave behind, and
 * the distances shadowOffset returns. The usual path is to fill the screen with a marker, copy it
 * into an Expected, make the call, paint into the copy just the cells that ought to change, and
 * compare the whole screen, so a stray write fails as surely as a missing one. The copy has to be
 * taken before the call. Cursor, active window and number of string writes are checked beside the
 * cells. Shadow distances are worked out a second time here in integers, and heap refusal is a
 * global switch that the fixtures turn off again.
 */
#include "winkit/screen_window.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "platform/console.h"
#include "platform/runtime.h"
#include "support/console_calls.h"
#include "support/process_faults.h"
#include "support/test_platform.h"
#include "winkit/screen_check.h"
#include "winkit/shadow_offset.h"

namespace {

using testsupport::TestPlatform;

constexpr uint8_t kFillAttr = 0x5A;  // light green on magenta: never a kit colour
constexpr uint8_t kBlock = 219;

// A border of spaces lets paintFrame describe a box whose edge cells are cleared to the window
// colours but carry no line characters.
constexpr screencheck::Border kBlank{' ', ' ', ' ', ' ', ' ', ' '};

// The bounds are absolute screen cells, both ends included, while cursor positions elsewhere in
// these tests count from 1 inside the window.
void expectWindow(int left, int top, int right, int bottom) {
    EXPECT_TRUE(screencheck::windowIs(left, top, right, bottom));
}

// A fifth of the height difference, rounded down, but at least 1. Inverted pairs count by their
// distance: dy 7 gives 1, dy 22 gives 4 and dy -10 gives 2.
int expectedRowOffset(int dy) {
    return std::max(1, std::abs(dy) / 5);
}
// Integer form of 0.15 * |dx|, rounded up and then lowered by one. For a fractional product that
// equals rounding down: dx 50 gives 169 / 20 - 1 = 7. For a whole product it gives one less: dx 40
// gives 139 / 20 - 1 = 5 although 0.15 * 40 is 6. Small distances are lifted to 2.
int expectedColumnOffset(int dx) {
    const int tenths = 3 * std::abs(dx);
    return std::max(2, (tenths + 19) / 20 - 1);
}

class ScreenWindow : public testing::Test {
  protected:
    void SetUp() override { TestPlatform::fillScreen('.', kFillAttr); }
    // Runs even when a test stops early on a fatal failure, so a heap refusal cannot leak into the
    // next test.
    void TearDown() override { processfaults::failHeapBlocksAfter(-1); }
    TestPlatform tp;
};

TEST_F(ScreenWindow, SingleFrameWithShadow) {
    screencheck::Expected want = screencheck::fromScreen();
    // Wrapping is turned off first so that the check for it below proves the call itself turns it
    // on.
    platform::conSetWrap(false);
    EXPECT_EQ(OpenScreenWindow(10, 5, 30, 12, 1, 14, FRAME_SINGLE, 8), 0);

    screencheck::paintFrame(want, 10, 5, 30, 12, screencheck::kSingle, 0x1E);
    // dy 7 gives m = 1; dx 20 gives n = 2, not 3.
    screencheck::paintRect(want, 31, 6, 32, 13, kBlock, 0x18);
    // The bottom strip starts at 10 + 2 = 12 and shares its right end with the side strip. The
    // attribute joins the window's background 1 with the shadow colour 8, giving 0x18.
    screencheck::paintRect(want, 12, 13, 32, 13, kBlock, 0x18);
    EXPECT_TRUE(screencheck::matches(want));

    expectWindow(11, 6, 29, 11);
    const platform::ConsoleState& s = platform::consoleState();
    EXPECT_EQ(s.curX, 1);
    EXPECT_EQ(s.curY, 1);
    EXPECT_EQ(s.attribute, 0x1E);
    EXPECT_TRUE(s.wrap);
    // One string write for the box and one for each strip; a return to cell-by-cell drawing would
    // leave the picture right but fail here.
    EXPECT_EQ(testsupport::consoleCalls().stringWrites, 3);
    EXPECT_EQ(testsupport::consoleCalls().rectWrites, 0);
}

struct FrameCase {
    int16_t frameType;
    screencheck::Border border;
    // True when the active window is the full rectangle; otherwise it is pulled in by one cell on
    // each side.
    bool wholeIsActive;
};

TEST_F(ScreenWindow, FrameTypes) {
    const FrameCase cases[] = {
        {FRAME_SINGLE, screencheck::kSingle, false},
        {FRAME_DOUBLE, screencheck::kDouble, false},
        {FRAME_NONE, kBlank, true},
        {0, kBlank, false},
        {3, kBlank, false},
        {-5, kBlank, false},
    };
    for (const FrameCase& c : cases) {
        // The box of the previous pass is wiped out, so leftovers from one frame type cannot hide
        // a missing cell in the next.
        TestPlatform::fillScreen('.', kFillAttr);
        screencheck::Expected want = screencheck::fromScreen();
        OpenScreenWindow(20, 8, 60, 18, 2, 15, c.frameType, NO_SHADOW);
        screencheck::paintFrame(want, 20, 8, 60, 18, c.border, 0x2F);
        EXPECT_TRUE(screencheck::matches(want)) << "frame " << c.frameType;
        // Frame types 0, 3 and -5 look the same on screen as FRAME_NONE, and the active window is
        // what tells them apart: they still reserve the border cells, FRAME_NONE does not.
        if (c.wholeIsActive) {
            expectWindow(20, 8, 60, 18);
        } else {
            expectWindow(21, 9, 59, 17);
        }
        EXPECT_EQ(testsupport::consoleCalls().stringWrites, 1) << "frame " << c.frameType;
    }
}

TEST_F(ScreenWindow, EraserWithBlackShadowNeedingRow26) {
    screencheck::Expected want = screencheck::fromScreen();
    OpenScreenWindow(5, 16, 75, 24, 0, 0, FRAME_NONE, 0);
    screencheck::paintRect(want, 5, 16, 75, 24, ' ', 0x00);
    // With dy 8 the side strip starts one row down, at 17, and reaches row 25. A bottom strip
    // would also lie on row 25, but it is left out when the box ends on row 24, so columns 5-75 of
    // that row keep the marker.
    screencheck::paintRect(want, 76, 17, 77, 25, kBlock, 0x00);
    EXPECT_TRUE(screencheck::matches(want));
    expectWindow(5, 16, 75, 24);
    EXPECT_EQ(testsupport::consoleCalls().stringWrites, 2);
}

TEST_F(ScreenWindow, ShadowColourZeroIsBlackAndMinusOneIsNone) {
    screencheck::Expected want = screencheck::fromScreen();
    OpenScreenWindow(10, 5, 30, 12, 3, 15, FRAME_DOUBLE, NO_SHADOW);
    screencheck::paintFrame(want, 10, 5, 30, 12, screencheck::kDouble, 0x3F);
    EXPECT_TRUE(screencheck::matches(want));

    TestPlatform::fillScreen('.', kFillAttr);
    want = screencheck::fromScreen();
    OpenScreenWindow(10, 5, 30, 12, 3, 15, FRAME_DOUBLE, 0);
    screencheck::paintFrame(want, 10, 5, 30, 12, screencheck::kDouble, 0x3F);
    // Colour 0 is a real shadow colour: on background 3 it gives attribute 0x30. Treating zero as
    // "no shadow" would lose both strips.
    screencheck::paintRect(want, 31, 6, 32, 13, kBlock, 0x30);
    screencheck::paintRect(want, 12, 13, 32, 13, kBlock, 0x30);
    EXPECT_TRUE(screencheck::matches(want));
}

struct EdgeCase {
    int16_t x1, y1, x2, y2;
    // Which strips are expected, stated by hand for each rectangle instead of being computed, so
    // the fitting rule is tested and not copied.
    bool rightStrip, bottomStrip;
};

// Strips that do not fit are left out, and nothing lands anywhere else.
TEST_F(ScreenWindow, StripsAtTheScreenEdges) {
    // In these cases both strips need two free columns on the right, so x2 = 78 is the last that
    // has them. The side strip is still drawn at y2 = 24, while the bottom strip stops at y2 = 23,
    // one row earlier.
    const EdgeCase cases[] = {
        {40, 5, 79, 12, false, false}, {40, 5, 80, 12, false, false},
        {10, 15, 40, 24, true, false}, {10, 15, 40, 25, false, false},
        {10, 15, 40, 23, true, true},  {1, 1, 78, 23, true, true},
    };
    for (const EdgeCase& c : cases) {
        TestPlatform::fillScreen('.', kFillAttr);
        screencheck::Expected want = screencheck::fromScreen();
        OpenScreenWindow(c.x1, c.y1, c.x2, c.y2, 1, 15, FRAME_DOUBLE, 4);
        screencheck::paintFrame(want, c.x1, c.y1, c.x2, c.y2, screencheck::kDouble, 0x1F);
        const int m = expectedRowOffset(c.y2 - c.y1);
        const int n = expectedColumnOffset(c.x2 - c.x1);
        if (c.rightStrip) {
            // For (1,1)-(78,23) dy is 22 and dx is 77, so m = 4 and n = 11: the side strip covers
            // columns 79-80 of rows 5-24, and the bottom strip columns 12-80 of row 24.
            screencheck::paintRect(want, c.x2 + 1, c.y1 + m, c.x2 + 2, c.y2 + 1, kBlock, 0x14);
        }
        if (c.bottomStrip) {
            screencheck::paintRect(want, c.x1 + n, c.y2 + 1, c.x2 + 2, c.y2 + 1, kBlock, 0x14);
        }
        EXPECT_TRUE(screencheck::matches(want))
            << c.x1 << "," << c.y1 << "-" << c.x2 << "," << c.y2;
        expectWindow(c.x1 + 1, c.y1 + 1, c.x2 - 1, c.y2 - 1);
        // The bools add as 0 or 1, so a left-out strip must cost no write at all, not even an
        // empty one.
        EXPECT_EQ(testsupport::consoleCalls().stringWrites, 1 + c.rightStrip + c.bottomStrip);
    }
}

// A double frame is asked for, yet no line character survives on the single row.
TEST_F(ScreenWindow, OneRowWindowIsABlankBar) {
    screencheck::Expected want = screencheck::fromScreen();
    OpenScreenWindow(10, 5, 30, 5, 2, 15, FRAME_DOUBLE, NO_SHADOW);
    // The top row's line end scrolls the one-row window.
    screencheck::paintRect(want, 10, 5, 30, 5, ' ', 0x2F);
    EXPECT_TRUE(screencheck::matches(want));
    EXPECT_EQ(testsupport::consoleCalls().stringWrites, 1);
    // No inner area: the bar itself stays the active window.
    expectWindow(10, 5, 30, 5);
}

TEST_F(ScreenWindow, TallNarrowWindowsAreDrawnWhole) {
    // Both need more than (W + 1) x (H + 1) bytes of image block.
    screencheck::Expected want = screencheck::fromScreen();
    OpenScreenWindow(10, 2, 12, 24, 1, 15, FRAME_SINGLE, 0);
    screencheck::paintFrame(want, 10, 2, 12, 24, screencheck::kSingle, 0x1F);
    screencheck::paintRect(want, 13, 6, 14, 25, kBlock, 0x10);  // m = 22 / 5 = 4
    EXPECT_TRUE(screencheck::matches(want));

    TestPlatform::fillScreen('.', kFillAttr);
    want = screencheck::fromScreen();
    OpenScreenWindow(30, 2, 31, 20, 1, 15, FRAME_DOUBLE, 0);
    // Two columns: the corners side by side, no edge characters between.
    screencheck::paintFrame(want, 30, 2, 31, 20, screencheck::kDouble, 0x1F);
    screencheck::paintRect(want, 32, 5, 33, 21, kBlock, 0x10);
    // With dx 1 the column distance is the minimum 2, so the bottom strip begins at 30 + 2 = 32,
    // and its two cells are already covered by the side strip. It is painted here only to mirror
    // the drawing.
    screencheck::paintRect(want, 32, 21, 33, 21, kBlock, 0x10);
    EXPECT_TRUE(screencheck::matches(want));
    // Pulling in a two-column box by one cell would put the left bound, 31, past the right bound,
    // 30, so the full rectangle stays active.
    expectWindow(30, 2, 31, 20);
}

TEST_F(ScreenWindow, RectangleOffTheScreenDrawsNothing) {
    // A window of the test's own makes "left alone" visible: had the call set or reset the active
    // window, these bounds would be gone.
    platform::conWindow(3, 3, 20, 10);
    screencheck::Expected want = screencheck::fromScreen();
    OpenScreenWindow(70, 5, 85, 10, 1, 15, FRAME_DOUBLE, 0);
    OpenScreenWindow(0, 5, 10, 10, 1, 15, FRAME_DOUBLE, 0);
    // This rectangle lies on the screen but has its left side beyond its right, and it is refused
    // like the two that stick out.
    OpenScreenWindow(20, 10, 10, 12, 1, 15, FRAME_DOUBLE, 0);
    EXPECT_TRUE(screencheck::matches(want));
    expectWindow(3, 3, 20, 10);
    EXPECT_EQ(testsupport::consoleCalls().stringWrites, 0);
}

TEST(ShadowOffset, ListedValues) {
    // Distances 20, 40, 60 and 80 give whole products 3, 6, 9 and 12, and in each case the result
    // is one less. Plain rounding of a decimal 0.15 would not give these values.
    EXPECT_EQ(shadowOffset(20, 0.15, 2), 2);
    EXPECT_EQ(shadowOffset(40, 0.15, 2), 5);
    EXPECT_EQ(shadowOffset(60, 0.15, 2), 8);
    EXPECT_EQ(shadowOffset(80, 0.15, 2), 11);
    EXPECT_EQ(shadowOffset(50, 0.15, 2), 7);  // the alert box
    // The third argument is the least result: 2 * 0.2 is 0.4 and would otherwise come out as 0.
    for (int dy : {2, 4, 5, 8})
        EXPECT_EQ(shadowOffset(dy, 0.2, 1), 1) << dy;
    EXPECT_EQ(shadowOffset(10, 0.2, 1), 2);
    // The sign of the distance is dropped before scaling, so -10 gives the same 2 as 10.
    EXPECT_EQ(shadowOffset(-10, 0.2, 1), 2);
    EXPECT_EQ(shadowOffset(-40, 0.15, 2), 5);
}

// Running both ends over the full range takes in equal and inverted pairs, so zero and negative
// distances are compared too. For dx 0 the integer formula gives 19 / 20 - 1 = -1 before the
// minimum lifts it to 2. ASSERT stops at the first pair that differs, since the later ones would
// tell nothing new.
TEST(ShadowOffset, EqualsTheIntegerFormulasForEveryPairOnTheScreen) {
    for (int y1 = 1; y1 <= platform::SCREEN_HEIGHT; ++y1) {
        for (int y2 = 1; y2 <= platform::SCREEN_HEIGHT; ++y2) {
            ASSERT_EQ(shadowOffset(y2 - y1, 0.2, 1), expectedRowOffset(y2 - y1)) << y1 << " " << y2;
        }
    }
    for (int x1 = 1; x1 <= platform::SCREEN_WIDTH; ++x1) {
        for (int x2 = 1; x2 <= platform::SCREEN_WIDTH; ++x2) {
            ASSERT_EQ(shadowOffset(x2 - x1, 0.15, 2), expectedColumnOffset(x2 - x1))
                << x1 << " " << x2;
        }
    }
}

// Where the drawn strips begin, for every width and height whose shadow fits.
TEST_F(ScreenWindow, DrawnShadowStartsWhereTheFormulasSay) {
    for (int dx = 2; dx <= 77; ++dx) {
        TestPlatform::fillScreen('.', kFillAttr);
        OpenScreenWindow(1, 3, static_cast<int16_t>(1 + dx), 8, 1, 15, FRAME_SINGLE, 0);
        const int n = expectedColumnOffset(dx);
        // The cell just before the start and the start itself are checked as a pair, which pins
        // the first column exactly; a shadow one column too wide or too narrow fails one of them.
        EXPECT_EQ(TestPlatform::ch(n, 9), '.') << "dx " << dx;
        EXPECT_EQ(TestPlatform::ch(1 + n, 9), kBlock) << "dx " << dx;
        EXPECT_EQ(TestPlatform::ch(1 + dx + 2, 9), kBlock) << "dx " << dx;
        EXPECT_EQ(TestPlatform::ch(1 + dx + 3, 9), '.') << "dx " << dx;
    }
    // At dy 23 the box ends on row 24, where the bottom strip is left out, so this loop looks only
    // at columns 41 and 42, which belong to the side strip.
    for (int dy = 2; dy <= 23; ++dy) {
        TestPlatform::fillScreen('.', kFillAttr);
        OpenScreenWindow(10, 1, 40, static_cast<int16_t>(1 + dy), 1, 15, FRAME_SINGLE, 0);
        const int m = expectedRowOffset(dy);
        EXPECT_EQ(TestPlatform::ch(41, m), '.') << "dy " << dy;
        EXPECT_EQ(TestPlatform::ch(41, 1 + m), kBlock) << "dy " << dy;
        EXPECT_EQ(TestPlatform::ch(42, 1 + dy + 1), kBlock) << "dy " << dy;
    }
}

// The kit ends no process: a box whose image block cannot be had is the
// caller's failure, told by std::bad_alloc before anything is drawn, with
// the box's rectangle the active window in its colours and the cursor at its
// top-left cell, where the caller's "Error Mallocing" then lands.
TEST_F(ScreenWindow, OutOfMemoryIsThrownToTheCallerWithNothingDrawn) {
    const screencheck::Expected before = screencheck::fromScreen();
    // A count of 0 refuses the very next heap block; -1 turns the refusal off. It is turned off
    // again before the comparisons, which may need the heap themselves.
    processfaults::failHeapBlocksAfter(0);
    EXPECT_THROW(OpenScreenWindow(10, 4, 60, 12, 1, 14, FRAME_DOUBLE, 0), std::bad_alloc);
    processfaults::failHeapBlocksAfter(-1);
    EXPECT_TRUE(screencheck::matches(before));
    expectWindow(10, 4, 60, 12);
    // The state is set up before the block is asked for, so the caller's message appears inside
    // the box area in colours 14 on 1, which is 0x1E.
    const platform::TextInfo info = platform::conGetTextInfo();
    EXPECT_EQ(info.curX, 1);
    EXPECT_EQ(info.curY, 1);
    EXPECT_EQ(info.attribute, 0x1E);
}

// ---- CenterLine -------------------------------------------------------------

// A 23-column, 8-row window at (20,5)-(42,12) filled with a recognisable
// pattern, writing yellow on blue.
class Centering : public testing::Test {
  protected:
    void SetUp() override {
        TestPlatform::fillScreen('.', kFillAttr);
        // Window column c is screen column c + 19 and window row r is screen row r + 4. The middle
        // used for centring is 23 / 2 = 11.
        platform::conWindow(20, 5, 42, 12);
        platform::conTextAttr(0x1E);
    }
    void TearDown() override { processfaults::failHeapBlocksAfter(-1); }
    static void at(int col, int row) { platform::conGotoXY(col, row); }
    static void expectCursor(int col, int row) {
        EXPECT_EQ(platform::consoleState().curX, col);
        EXPECT_EQ(platform::consoleState().curY, row);
    }
    TestPlatform tp;
};

TEST_F(Centering, OneMomentPlease) {
    at(7, 2);
    screencheck::Expected want = screencheck::fromScreen();
    // The first character is never counted, so these 19 characters count 18 and start at column 11
    // - 9 + 1 = 3. The row is cleared over its full window width first, which is why the blank bar
    // is painted before the text.
    CenterLine("One Moment Please..");
    screencheck::paintRect(want, 20, 6, 42, 6, ' ', 0x1E);
    screencheck::paintText(want, 22, 6, "One Moment Please..", 0x1E);  // window columns 3-21
    EXPECT_TRUE(screencheck::matches(want));
    expectCursor(22, 2);
    EXPECT_EQ(testsupport::consoleCalls().stringWrites, 1);
}

TEST_F(Centering, EmptyTextClearsTheRow) {
    at(5, 3);
    screencheck::Expected want = screencheck::fromScreen();
    CenterLine("");
    screencheck::paintRect(want, 20, 7, 42, 7, ' ', 0x1E);
    EXPECT_TRUE(screencheck::matches(want));
    // A count of 0 gives column 11 - 0 + 1 = 12. The cursor goes there although nothing is
    // written.
    expectCursor(12, 3);
}

TEST_F(Centering, LeadingLineFeedCentresOnTheNextRow) {
    at(1, 5);
    screencheck::Expected want = screencheck::fromScreen();
    CenterLine("\nCan Be Executed");
    // 15 counted characters: column 11 - 7 + 1 = 5 of row 6; row 5 untouched.
    screencheck::paintRect(want, 20, 10, 42, 10, ' ', 0x1E);
    screencheck::paintText(want, 24, 10, "Can Be Executed", 0x1E);
    EXPECT_TRUE(screencheck::matches(want));
    // Fifteen characters from column 5 leave the cursor at column 20, on the row the line feed led
    // to.
    expectCursor(20, 6);
}

struct CutCase {
    int windowRight;  // of a window starting at column 20
    std::string text;
    std::string shown;  // from window column 1
    // False only for the text that shows 22 characters, because its leading bell takes up one of
    // the 23 kept; the cursor is then not checked.
    bool fillsRow;      // then the cursor wraps to the next row
};

TEST_F(Centering, LongTextsAreCutAtTheWindowWidth) {
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const CutCase cases[] = {
        // The character that brings the count to 23 is the 24th: 23 remain.
        {42, letters, letters.substr(0, 23), true},
        // Even width: the cut copy would start in column 0; column 1 is used.
        {43, letters, letters.substr(0, 24), true},
        // Exactly W characters with a printable first one: not cut, column 1.
        {42, letters.substr(0, 23), letters.substr(0, 23), true},
        // An uncounted bell does not bring the cut nearer ...
        {42, "A\a" + letters.substr(1), letters.substr(0, 23), true},
        // ... and a leading one is the never-counted first character.
        {42, "\a" + letters, letters.substr(0, 22), false},
    };
    for (const CutCase& c : cases) {
        TestPlatform::fillScreen('.', kFillAttr);
        // The width changes between cases, so the window is set anew each time and the cursor
        // placed after it.
        platform::conWindow(20, 5, c.windowRight, 12);
        at(1, 2);
        screencheck::Expected want = screencheck::fromScreen();
        CenterLine(c.text.c_str());
        screencheck::paintRect(want, 20, 6, c.windowRight, 6, ' ', 0x1E);
        screencheck::paintText(want, 20, 6, c.shown, 0x1E);
        EXPECT_TRUE(screencheck::matches(want)) << c.text;
        if (c.fillsRow)
            expectCursor(1, 3);
    }
}

struct CountCase {
    const char* text;
    // The window starts at screen column 20, so window column 10 is 29 here.
    int firstColumn;  // absolute column where the cursor starts writing
    std::string shown;
};

TEST_F(Centering, TabsAndBackspacesCountBellsDoNot) {
    const CountCase cases[] = {
        // Count 4: column 11 - 2 + 1 = 10 of the window.
        {"x\t\t\ty", 29, "x\t\t\ty"},
        // Count 5 (three backspaces, x, y): column 10, then stepped back to 6.
        {"\b\b\b\bxy", 25, "xy"},
        // Count 2: column 11.
        {"\a\a\axy\a", 30, "xy"},
    };
    for (const CountCase& c : cases) {
        TestPlatform::fillScreen('.', kFillAttr);
        platform::conWindow(20, 5, 42, 12);
        screencheck::Expected want = screencheck::fromScreen();
        // No cursor move comes before this: setting the window has put the cursor at its top-left
        // cell, so the text lands on screen row 5.
        CenterLine(c.text);
        screencheck::paintRect(want, 20, 5, 42, 5, ' ', 0x1E);
        // Tabs are expected as one cell each, holding the tab character itself, and not as jumps
        // to a tab stop.
        screencheck::paintText(want, c.firstColumn, 5, c.shown, 0x1E);
        EXPECT_TRUE(screencheck::matches(want)) << c.text;
    }
    // The total over all passes: three bells before the text and one after it, in the last case.
    // Bells are uncounted for centring but still sounded.
    EXPECT_EQ(tp.display.bells, 4);
}

TEST_F(Centering, TrailingLineFeedOnTheLastRowScrolls) {
    for (int row = 1; row <= 8; ++row) {
        const std::string line(23, static_cast<char>('a' + row));
        platform::conGotoXY(1, row);
        // Each line fills the 23 columns exactly. With wrapping on, the last one would move past
        // row 8 and scroll the pattern before the test begins.
        platform::conSetWrap(false);
        platform::conPuts(line.c_str());
    }
    platform::conSetWrap(true);
    at(3, 8);
    screencheck::Expected want = screencheck::fromScreen();
    CenterLine("Done\n");
    // After the scroll, screen row 5 shows what was window row 2, the letter 'a' + 2, hence row -
    // 3. The letters of row 8 are gone because that row was cleared for the text.
    for (int row = 5; row <= 10; ++row) {
        screencheck::paintText(want, 20, row, std::string(23, static_cast<char>('a' + row - 3)),
                               0x1E);
    }
    // "Done" counts 3: column 11 - 1 + 1 = 11, then the scroll lifts it to row 7.
    screencheck::paintRect(want, 20, 11, 42, 11, ' ', 0x1E);
    screencheck::paintText(want, 30, 11, "Done", 0x1E);
    screencheck::paintRect(want, 20, 12, 42, 12, ' ', 0x1E);
    EXPECT_TRUE(screencheck::matches(want));
    // The line feed moves down without returning to column 1: "Done" ends at column 15, and the
    // cursor stays in that column.
    expectCursor(15, 8);
}

TEST_F(Centering, LeadingLineFeedOnTheLastRow) {
    platform::conGotoXY(1, 8);
    platform::conPuts("1234567");
    at(5, 8);
    const screencheck::Expected before = screencheck::fromScreen();
    screencheck::Expected want = before;
    CenterLine("\nEnd");
    // The move to row 9 is ignored, so the clearing runs from column 5 of row
    // 8; then the leading line feed scrolls and the text lands on the new row.
    for (int row = 5; row <= 10; ++row) {
        for (int col = 20; col <= 42; ++col) {
            // Screen rows count from 1 and the array from 0, so the index row * SCREEN_WIDTH names
            // the row below, the one the scroll moves up.
            const platform::Cell below = before.cells[row * platform::SCREEN_WIDTH + col - 1];
            screencheck::paint(want, col, row, below.ch, below.attr);
        }
    }
    // The cursor stood at column 5, so the digits in columns 1-4 escape the clearing and 5, 6 and
    // 7 are lost.
    screencheck::paintText(want, 20, 11, "1234", 0x1E);
    screencheck::paintRect(want, 24, 11, 42, 11, ' ', 0x1E);
    screencheck::paintRect(want, 20, 12, 42, 12, ' ', 0x1E);
    screencheck::paintText(want, 30, 12, "End", 0x1E);  // count 3: column 11
    EXPECT_TRUE(screencheck::matches(want));
    expectCursor(14, 8);
}

TEST_F(Centering, FormattedTwinWritesTheSameCellsPercentSignsIncluded) {
    const char* texts[] = {"One Moment Please..", "100% of %s done %d", "\n50%", "", "%%n%"};
    for (const char* text : texts) {
        TestPlatform::fillScreen('.', kFillAttr);
        // Both functions get the same fresh screen, window and cursor, so a difference can only
        // come from the functions themselves.
        platform::conWindow(20, 5, 42, 12);
        at(2, 3);
        CenterLine(text);
        const platform::ScreenCells plain = platform::consoleState().cells;
        const int plainX = platform::consoleState().curX, plainY = platform::consoleState().curY;

        TestPlatform::fillScreen('.', kFillAttr);
        platform::conWindow(20, 5, 42, 12);
        at(2, 3);
        CenterLineFormatted(text);
        EXPECT_TRUE(platform::consoleState().cells == plain) << text;
        EXPECT_EQ(platform::consoleState().curX, plainX) << text;
        EXPECT_EQ(platform::consoleState().curY, plainY) << text;
        EXPECT_EQ(testsupport::consoleCalls().stringWrites, 1) << text;
    }
    // The last text is still on the screen. Used as a format string it would have lost one percent
    // sign of the leading pair.
    EXPECT_EQ(TestPlatform::rowText(7, 30, 33), "%%n%");  // written, not formatted
}

TEST_F(Centering, TextIsNotChanged) {
    // At 36 characters the text is longer than the 23 columns and has to be cut, which is the case
    // where writing into the caller's buffer would be tempting.
    char text[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const std::string copy = text;
    CenterLine(text);
    CenterLineFormatted(text);
    EXPECT_EQ(copy, text);
}

TEST_F(Centering, NoCopyNoWrite) {
    at(3, 2);
    screencheck::Expected want = screencheck::fromScreen();
    // Unlike OpenScreenWindow, which throws, CenterLine gives up silently when memory is refused:
    // the row is not even cleared and the cursor stays where it was.
    processfaults::failHeapBlocksAfter(0);
    CenterLine("lost");
    EXPECT_TRUE(screencheck::matches(want));
    expectCursor(3, 2);
}

}  // namespace
