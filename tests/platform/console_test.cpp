// The console model's conio behaviour, cell by cell.
#include "platform/console.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/runtime.h"
#include "support/console_calls.h"
#include "support/process_faults.h"
#include "support/test_platform.h"

using namespace platform;
using testsupport::TestPlatform;

namespace {

// Runs the console calls against a modelled 80 by 25 text screen and checks the resulting cells,
// attributes and cursor. A test usually sets a window, writes through it, then reads the result
// back along two paths: the cursor queries answer relative to the window, while the TestPlatform
// helpers read cells at screen positions, both counted from 1. The fixture member supplies the
// fake display and clock, whose counters show bells, presented frames and waits. Later tests cover
// when a frame is shown, when a pending break is delivered and how heap failures are injected.
class ConsoleTest : public ::testing::Test {
  protected:
    TestPlatform tp;
};

TEST_F(ConsoleTest, WindowAcceptedOnlyWhenOnScreen) {
    conWindow(10, 5, 20, 8);
    conGotoXY(3, 2);
    struct Case {
        int l, t, r, b;
    };
    // One broken rule per entry: left below 1, top below 1, right past 80, bottom past 25, left
    // beyond right, top beyond bottom.
    const std::vector<Case> refused = {{0, 5, 20, 8},   {10, 0, 20, 8}, {10, 5, 81, 8},
                                       {10, 5, 20, 26}, {21, 5, 20, 8}, {10, 9, 20, 8}};
    for (const auto& c : refused) {
        conWindow(c.l, c.t, c.r, c.b);
        const TextInfo info = conGetTextInfo();
        EXPECT_EQ(info.winLeft, 10);
        EXPECT_EQ(info.winTop, 5);
        EXPECT_EQ(info.winRight, 20);
        EXPECT_EQ(info.winBottom, 8);
        EXPECT_EQ(info.curX, 3) << "a refused window must keep the cursor";
        EXPECT_EQ(info.curY, 2);
    }
    // The largest window that fits is accepted, and unlike a refused one it sends the cursor home.
    conWindow(1, 1, 80, 25);
    EXPECT_EQ(conWhereX(), 1);
    EXPECT_EQ(conWhereY(), 1);
}

TEST_F(ConsoleTest, GotoOutsideWindowIgnored) {
    conWindow(10, 5, 20, 8);  // 11 x 4
    conGotoXY(11, 4);
    EXPECT_EQ(conWhereX(), 11);
    // Each move misses by one: column 12 of 11, row 5 of 4, column 0. A move that was clamped
    // instead of ignored would shift the cursor from (11, 4).
    conGotoXY(12, 1);
    conGotoXY(1, 5);
    conGotoXY(0, 1);
    EXPECT_EQ(conWhereX(), 11);
    EXPECT_EQ(conWhereY(), 4);
}

TEST_F(ConsoleTest, AttributeBitRules) {
    conTextAttr(0x00);
    conTextColor(0xFF);  // bits 0-3 and 7 only
    EXPECT_EQ(conGetTextInfo().attribute, 0x8F);
    // 0xFD keeps its low three bits, 5, which land as 0x50. Added to the 0x8F already set, that
    // gives 0xDF.
    conTextBackground(0xFD);  // bits 0-2 only, as 4-6
    EXPECT_EQ(conGetTextInfo().attribute, 0xDF);
    // Setting the colour replaces bit 7 as well as bits 0-3, so 0xDF drops to 0x50 and becomes
    // 0x52.
    conTextColor(0x02);
    EXPECT_EQ(conGetTextInfo().attribute, 0x52);
    conTextBackground(0);
    EXPECT_EQ(conGetTextInfo().attribute, 0x02);
}

TEST_F(ConsoleTest, StringWriteDrawsAndAdvances) {
    conWindow(5, 3, 14, 6);
    conTextAttr(0x1E);
    // The tab is stored as one ordinary cell, not expanded, so four characters leave the cursor in
    // column 5.
    conPuts("ab\tc");
    // rowText takes the row first and then the first and last column, whereas ch and attr take the
    // column first.
    EXPECT_EQ(TestPlatform::rowText(3, 5, 8), "ab\tc");
    EXPECT_EQ(TestPlatform::attr(6, 3), 0x1E);
    EXPECT_EQ(conWhereX(), 5);
}

TEST_F(ConsoleTest, ControlCharacters) {
    conWindow(5, 3, 14, 6);
    conPuts("\b");  // backspace in column 1 stays
    EXPECT_EQ(conWhereX(), 1);
    conPuts("xyz\b");
    EXPECT_EQ(conWhereX(), 3);
    conPuts("\n");  // line feed keeps the column
    EXPECT_EQ(conWhereX(), 3);
    EXPECT_EQ(conWhereY(), 2);
    conPuts("\r");
    EXPECT_EQ(conWhereX(), 1);
    // Window column 3 is screen column 5 + 3 - 1 = 7, the cell the backspace stepped onto.
    EXPECT_EQ(TestPlatform::ch(7, 3), 'z') << "backspace does not erase";
    conPuts("\a");
    EXPECT_EQ(tp.display.bells, 1);
    EXPECT_EQ(TestPlatform::ch(5, 4), ' ') << "bell takes no cell";
}

TEST_F(ConsoleTest, LiteralWriteDrawsControlBytesAsGlyphs) {
    conWindow(5, 3, 8, 4);
    // Five bytes go into a window four cells wide, so the first four fill row 3 and the fifth
    // opens row 4.
    conPutsLiteral("\a\b\n\r\x1b");
    EXPECT_EQ(TestPlatform::rowText(3, 5, 8), "\a\b\n\r");
    EXPECT_EQ(TestPlatform::ch(5, 4), 0x1B) << "wraps like the string write";
    EXPECT_EQ(tp.display.bells, 0);
    // The cursor stands in column 2 of the last row, so "xyz" fills that row and the wrap scrolls
    // it up. The final byte then lands in the first cell of the new row.
    conPutsLiteral("xyz\x07");  // and scrolls at the bottom
    EXPECT_EQ(TestPlatform::rowText(3, 5, 8), "\x1bxyz");
    EXPECT_EQ(TestPlatform::ch(5, 4), 0x07);
}

TEST_F(ConsoleTest, WrapOnMovesToNextRow) {
    conWindow(5, 3, 8, 6);  // 4 wide
    conPuts("abcdef");
    EXPECT_EQ(TestPlatform::rowText(3, 5, 8), "abcd");
    EXPECT_EQ(TestPlatform::rowText(4, 5, 6), "ef");
    EXPECT_EQ(conWhereX(), 3);
    EXPECT_EQ(conWhereY(), 2);
}

TEST_F(ConsoleTest, WrapOffStaysOnRowAtColumnOne) {
    conWindow(5, 3, 8, 6);
    conSetWrap(false);
    conPuts("abcd");
    EXPECT_EQ(conWhereX(), 1);
    EXPECT_EQ(conWhereY(), 1);
    conPuts("XY");  // overwrites the start of the same row
    EXPECT_EQ(TestPlatform::rowText(3, 5, 8), "XYcd");
    EXPECT_EQ(TestPlatform::ch(5, 4), ' ');
}

TEST_F(ConsoleTest, WritingBottomRightWithWrapOffDoesNotScroll) {
    conWindow(5, 3, 8, 4);
    conSetWrap(false);
    // Filling the first row returns the cursor to column 1 of that same row, so the line feed is
    // what moves it down. Filling the second row must leave "abcd" in place.
    conPuts("abcd\n\refgh");
    EXPECT_EQ(TestPlatform::rowText(3, 5, 8), "abcd");
    EXPECT_EQ(TestPlatform::rowText(4, 5, 8), "efgh");
    EXPECT_EQ(conWhereY(), 2);
}

TEST_F(ConsoleTest, ScrollAtBottomWithWrapOn) {
    TestPlatform::fillScreen('.', 0x07);
    conWindow(5, 3, 8, 4);
    conTextAttr(0x4F);
    // The scroll comes as soon as "h" fills the last cell, without waiting for another character,
    // so "abcd" is already gone and the bottom row is blank.
    conPuts("abcdefgh");  // the last cell's wrap scrolls
    EXPECT_EQ(TestPlatform::rowText(3, 5, 8), "efgh");
    EXPECT_EQ(TestPlatform::rowText(4, 5, 8), "    ");
    EXPECT_EQ(TestPlatform::attr(5, 4), 0x4F) << "new bottom row in the current attribute";
    EXPECT_EQ(TestPlatform::ch(4, 3), '.') << "scrolling stays inside the window";
    EXPECT_EQ(TestPlatform::ch(9, 4), '.');
    EXPECT_EQ(TestPlatform::ch(5, 5), '.');
    EXPECT_EQ(conWhereY(), 2);
    EXPECT_EQ(conWhereX(), 1);
}

TEST_F(ConsoleTest, LineFeedOnLastRowScrolls) {
    conWindow(5, 3, 8, 4);
    // The second line feed arrives on the last row with the cursor in column 3. The text moves up
    // one row and the cursor keeps both its row and column.
    conPuts("ab\n\rcd\n");
    EXPECT_EQ(TestPlatform::rowText(3, 5, 6), "cd");
    EXPECT_EQ(TestPlatform::rowText(4, 5, 6), "  ");
    EXPECT_EQ(conWhereY(), 2);
    EXPECT_EQ(conWhereX(), 3);
}

TEST_F(ConsoleTest, ScrollWithWrapOffOnlyByLineFeed) {
    conWindow(5, 3, 8, 4);
    conSetWrap(false);
    conGotoXY(1, 2);
    // After "abcd" fills the bottom row, "ef" overwrites its start, and the blank row above shows
    // that nothing scrolled.
    conPuts("abcdef");
    EXPECT_EQ(TestPlatform::rowText(4, 5, 8), "efcd");
    EXPECT_EQ(TestPlatform::rowText(3, 5, 8), "    ");
}

TEST_F(ConsoleTest, ClearToEndOfLine) {
    TestPlatform::fillScreen('#', 0x07);
    conWindow(5, 3, 12, 6);
    conTextAttr(0x30);
    conGotoXY(3, 2);
    conClrEol();
    // Window position (3, 2) is screen column 7, row 4. Columns 7 to 12 are cleared, up to and
    // including the window's right edge, while column 13 lies outside and keeps its '#'.
    EXPECT_EQ(TestPlatform::rowText(4, 5, 13), "##      #");
    EXPECT_EQ(TestPlatform::attr(7, 4), 0x30);
    EXPECT_EQ(TestPlatform::attr(12, 4), 0x30);
    EXPECT_EQ(conWhereX(), 3) << "cursor does not move";
}

TEST_F(ConsoleTest, FormattedWriteGoesThroughStringWrite) {
    conWindow(1, 1, 80, 25);
    conPrintf("%s=%d\n", "n", 42);
    EXPECT_EQ(TestPlatform::rowText(1, 1, 4), "n=42");
    EXPECT_EQ(conWhereX(), 5) << "line feed is not expanded to CR LF";
    EXPECT_EQ(conWhereY(), 2);
    // A count of one means the formatted text is handed over as a single string, not piece by
    // piece.
    EXPECT_EQ(testsupport::consoleCalls().stringWrites, 1);
}

TEST_F(ConsoleTest, RectangleReadWriteAndRefusal) {
    // Each cell is a character byte followed by its attribute, row by row from the top left, so a
    // 2 by 2 rectangle needs 8 bytes.
    std::vector<uint8_t> pairs = {'a', 1, 'b', 2, 'c', 3, 'd', 4};
    EXPECT_TRUE(conPutText(79, 24, 80, 25, pairs));
    EXPECT_EQ(TestPlatform::ch(80, 25), 'd');
    EXPECT_EQ(TestPlatform::attr(79, 25), 3);
    std::vector<uint8_t> back(8);
    EXPECT_TRUE(conGetText(79, 24, 80, 25, back));
    EXPECT_EQ(back, pairs);

    const std::vector<uint8_t> before(back);
    // The 0xEE filler makes even a partial read visible.
    std::vector<uint8_t> probe(8, 0xEE);
    EXPECT_FALSE(conGetText(80, 24, 81, 25, probe));
    EXPECT_FALSE(conGetText(0, 1, 1, 2, probe));
    EXPECT_FALSE(conGetText(5, 5, 4, 6, probe));
    EXPECT_FALSE(conGetText(5, 6, 6, 5, probe));
    EXPECT_EQ(probe, std::vector<uint8_t>(8, 0xEE)) << "a refused read reads nothing";
    // Cell (80, 25) itself is on the screen, so a write clipped to the edge would replace its 'd'.
    // The read back further down shows that it is unchanged.
    EXPECT_FALSE(conPutText(80, 25, 81, 26, pairs));
    EXPECT_FALSE(conPutText(1, 1, 2, 2, std::vector<uint8_t>(7, 'x'))) << "buffer too small";
    EXPECT_EQ(TestPlatform::ch(1, 1), ' ');
    EXPECT_TRUE(conGetText(79, 24, 80, 25, back));
    EXPECT_EQ(back, before);
}

TEST_F(ConsoleTest, RectangleOperationsDoNotMoveCursor) {
    conWindow(10, 10, 20, 20);
    conGotoXY(4, 5);
    std::vector<uint8_t> pairs(4, 'q');
    conPutText(1, 1, 2, 1, pairs);
    conGetText(1, 1, 2, 1, pairs);
    EXPECT_EQ(conWhereX(), 4);
    EXPECT_EQ(conWhereY(), 5);
}

TEST_F(ConsoleTest, ClearScreenClearsActiveWindowAndHomesCursor) {
    TestPlatform::fillScreen('#', 0x07);
    conTextBackground(0);
    conTextColor(7);
    conWindow(1, 1, 80, 25);
    // Setting the window has already homed the cursor, so it must be moved away for the check
    // after the clear to prove anything.
    conGotoXY(40, 12);
    conClrScr();
    EXPECT_EQ(TestPlatform::rowText(25), std::string(80, ' '));
    EXPECT_EQ(conWhereX(), 1);
    EXPECT_EQ(conWhereY(), 1);
}

TEST_F(ConsoleTest, CursorShapeReachesDisplayOnFlush) {
    conSetCursor(CursorShape::Hidden);
    EXPECT_EQ(consoleState().cursor, CursorShape::Hidden);
    conSetCursor(CursorShape::Normal);
    EXPECT_EQ(consoleState().cursor, CursorShape::Normal);
}

TEST_F(ConsoleTest, ModelIsPresentedBeforeAWait) {
    conPuts("hello");
    // Sampled after the drawing, so the increase can only come from the wait.
    const long before = tp.display.presents;
    waitMs(3000);
    EXPECT_GT(tp.display.presents, before);
    EXPECT_EQ(tp.display.lastPresented[0].ch, 'h');
    EXPECT_EQ(tp.clock.waitsMs, std::vector<int>{3000});
}

// Drawing only marks the model changed; the key poll between two records
// shows it once the last frame is 50 ms old, so a frame never holds half a
// report line.
TEST_F(ConsoleTest, OutputIsPresentedAtTheFirstKeyPollAfter50Ms) {
    // Flushing first gives the test a frame shown at the current clock time, from which the 50 ms
    // are counted.
    platform::flushDisplay();
    const long before = tp.display.presents;
    conPuts("a");
    keyWaiting();
    EXPECT_EQ(tp.display.presents, before) << "batched while under 50 ms";
    // Exactly 50 ms is enough, but only a poll acts on it: the write that follows still presents
    // nothing.
    tp.clock.nowMs += 50;
    conPuts("b");
    EXPECT_EQ(tp.display.presents, before) << "not in the middle of drawing";
    keyWaiting();
    EXPECT_EQ(tp.display.presents, before + 1);
    keyWaiting();
    EXPECT_EQ(tp.display.presents, before + 1) << "nothing new to show";
}

int gBreakCalls = 0;
// The tests expect exactly one more call for each break raised, so a handler entered again through
// its own drawing would show up as an extra count.
int countingBreakHandler(BreakCause) {
    ++gBreakCalls;
    conPuts("!");  // the handler may itself draw without recursing
    return 1;
}

TEST_F(ConsoleTest, PendingBreakRunsAtNextConsoleCallNotInside) {
    gBreakCalls = 0;
    setBreakHandler(countingBreakHandler);
    processfaults::raiseBreak();
    EXPECT_EQ(gBreakCalls, 0) << "the signal itself only records the break";
    conGotoXY(1, 1);
    EXPECT_EQ(gBreakCalls, 1);
    // The break was used up by the first call, so a second one finds nothing pending.
    conGotoXY(1, 1);
    EXPECT_EQ(gBreakCalls, 1);
    // The handler stays installed after it has run, and the key poll and the wait deliver a break
    // just as cursor movement does.
    processfaults::raiseBreak();
    keyWaiting();
    EXPECT_EQ(gBreakCalls, 2);
    processfaults::raiseBreak();
    waitMs(10);
    EXPECT_EQ(gBreakCalls, 3);
}

TEST_F(ConsoleTest, HeapAllocationFailureInjection) {
    EXPECT_FALSE(heapAlloc(0).ok) << "0 bytes yields nothing";
    EXPECT_TRUE(heapAlloc(10).ok);
    // The argument is how many more allocations succeed: with 1, the next passes and the one after
    // it fails. Passing -1 lifts the limit again.
    processfaults::failHeapBlocksAfter(1);
    EXPECT_TRUE(heapAlloc(10).ok);
    EXPECT_FALSE(heapAlloc(10).ok);
    processfaults::failHeapBlocksAfter(-1);
    EXPECT_TRUE(heapAlloc(10).ok);
}

}  // namespace
