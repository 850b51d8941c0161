/*
 * Checks text written straight to screen cells, with and without colour codes, by comparing whole
 * screens. A test takes the screen as it stands, paints the expected change onto that copy, calls
 * the function and compares, so a stray write in any other cell fails too. The fixture fills the
 * screen with a known attribute and gives the console its own window, cursor and attribute, which
 * must be unchanged at the end. Call counts are shared state, so tests that check them rely on the
 * reset done by the last fill or do their own.
 */
#include "winkit/direct_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/runtime.h"
#include "support/console_calls.h"
#include "support/process_faults.h"
#include "support/test_platform.h"
#include "winkit/screen_check.h"

namespace {

using testsupport::TestPlatform;

// Blink, green background, light blue foreground: every rule changes it.
constexpr uint8_t kOld = 0xA9;

// The window spans columns 10 to 40 and rows 10 to 20, while many tests write outside it, such as
// at column 3 of row 7. This shows that positions count from the screen's corner and not from the
// window's.
class DirectText : public testing::Test {
  protected:
    void SetUp() override {
        TestPlatform::fillScreen('.', kOld);
        // A console state of its own, which direct text must leave alone.
        platform::conWindow(10, 10, 40, 20);
        platform::conGotoXY(4, 3);
        platform::conTextAttr(0x1E);
        // Taken last, so that it holds the window, cursor and attribute set just above.
        before = platform::consoleState();
    }
    void TearDown() override {
        const platform::ConsoleState& now = platform::consoleState();
        EXPECT_EQ(now.winLeft, before.winLeft);
        EXPECT_EQ(now.winTop, before.winTop);
        EXPECT_EQ(now.winRight, before.winRight);
        EXPECT_EQ(now.winBottom, before.winBottom);
        EXPECT_EQ(now.curX, before.curX);
        EXPECT_EQ(now.curY, before.curY);
        EXPECT_EQ(now.attribute, before.attribute);
        // The failure count is global to the process and would otherwise carry over into the next
        // test.
        processfaults::failHeapBlocksAfter(-1);
    }
    // Counts run from the last reset, so a test may make just one direct text call before this
    // check.
    static void expectOneReadOneWrite() {
        EXPECT_EQ(testsupport::consoleCalls().rectReads, 1);
        EXPECT_EQ(testsupport::consoleCalls().rectWrites, 1);
        EXPECT_EQ(testsupport::consoleCalls().stringWrites, 0);
    }
    static void expectNoScreenAccess() {
        EXPECT_EQ(testsupport::consoleCalls().rectReads, 0);
        EXPECT_EQ(testsupport::consoleCalls().rectWrites, 0);
    }

    TestPlatform tp;
    platform::ConsoleState before;
};

// Background 4 and foreground 15 give 0x4F. The code Y stands for 14 and changes only the
// foreground, giving 0x4E. It takes no cell, so the text after "F1 " in columns 3 to 5 goes on at
// column 6.
TEST_F(DirectText, ColourCodeSwitchesTheForeground) {
    screencheck::Expected want = screencheck::fromScreen();
    PutColorText(3, 7, 4, 15, "F1 //YSkip Current Search");
    screencheck::paintText(want, 3, 7, "F1 ", 0x4F);
    screencheck::paintText(want, 6, 7, "Skip Current Search", 0x4E);
    EXPECT_TRUE(screencheck::matches(want));
    expectOneReadOneWrite();
}

TEST_F(DirectText, PlainTextWritesTheCodeAsCharacters) {
    screencheck::Expected want = screencheck::fromScreen();
    PutPlainText(3, 7, 4, 15, "F1 //YSkip Current Search");
    screencheck::paintText(want, 3, 7, "F1 //YSkip Current Search", 0x4F);
    EXPECT_TRUE(screencheck::matches(want));
    expectOneReadOneWrite();
}

// One text through PutColorText at column 10 of row 5, white on red; each
// expected cell as a character and the attribute it ends with.
struct WalkCase {
    const char* text;
    std::string chars;
    // Needs one entry for each character of chars, since both are read with the same index.
    std::vector<uint8_t> attrs;
};

// A code is two slashes and a letter of the colour table; anything else stays as text. In "///Yab"
// the first slash is followed by two more, so it is written, and the code starts at the second. Of
// two codes in a row the last one counts: "//k//Wz" ends with foreground 15. Line feed, carriage
// return, bell and backspace take no cell, but a tab is written as a character.
TEST_F(DirectText, ColourCodeWalk) {
    const WalkCase cases[] = {
        {"a//yb", "a//yb", {0x4F, 0x4F, 0x4F, 0x4F, 0x4F}},
        {"a//7b", "a//7b", {0x4F, 0x4F, 0x4F, 0x4F, 0x4F}},
        {"a// b", "a// b", {0x4F, 0x4F, 0x4F, 0x4F, 0x4F}},
        {"///Yab", "/ab", {0x4F, 0x4E, 0x4E}},
        {"ab//", "ab//", {0x4F, 0x4F, 0x4F, 0x4F}},
        {"ab/", "ab/", {0x4F, 0x4F, 0x4F}},
        {"//Rx//gy", "xy", {0x4C, 0x42}},
        {"//k//Wz", "z", {0x4F}},
        {"a\n\r\a\bb", "ab", {0x4F, 0x4F}},
        {"a\tb", "a\tb", {0x4F, 0x4F, 0x4F}},
        {"//Y", "", {}},
    };
    for (const WalkCase& c : cases) {
        TestPlatform::fillScreen('.', kOld);
        screencheck::Expected want = screencheck::fromScreen();
        PutColorText(10, 5, 4, 15, c.text);
        for (std::size_t i = 0; i < c.chars.size(); ++i) {
            screencheck::paint(want, 10 + static_cast<int>(i), 5, static_cast<uint8_t>(c.chars[i]),
                               c.attrs[i]);
        }
        EXPECT_TRUE(screencheck::matches(want)) << "text \"" << c.text << "\"";
    }
    EXPECT_EQ(tp.display.bells, 0);  // a bell in direct text is only skipped
}

TEST_F(DirectText, PlainWalkSkipsOnlyTheFourControls) {
    screencheck::Expected want = screencheck::fromScreen();
    PutPlainText(10, 5, 4, 15, "///Y\n\r\a\bx\t//");
    screencheck::paintText(want, 10, 5, "///Yx\t//", 0x4F);
    EXPECT_TRUE(screencheck::matches(want));
}

struct RuleCase {
    int16_t background;
    int16_t foreground;
    uint8_t beforeCode;  // attribute of "ab"
    uint8_t afterCode;   // attribute of "c", after "//Y"
};

// With the old attribute 0xA9, keeping both colours leaves 0xA9, and the code then changes only
// the foreground, to 0xAE. A given background clears blink, so 4 with a kept foreground gives
// 0x49. Background 12 acts as 4, because only its low three bits count.
TEST_F(DirectText, AttributeRulesWithKeepColor) {
    const RuleCase cases[] = {
        {KEEP_COLOR, KEEP_COLOR, kOld, 0xAE},
        {4, KEEP_COLOR, 0x49, 0x4E},
        {KEEP_COLOR, 15, 0xAF, 0xAE},
        {4, 15, 0x4F, 0x4E},
        {12, 15, 0x4F, 0x4E},
    };
    for (const RuleCase& c : cases) {
        // Kept colours come from the cells on the screen, so each case needs the old attribute
        // back. Without this, the third case would start from the 0x49 and 0x4E left by the
        // second.
        TestPlatform::fillScreen('.', kOld);
        screencheck::Expected want = screencheck::fromScreen();
        PutColorText(10, 5, c.background, c.foreground, "ab//Yc");
        screencheck::paintText(want, 10, 5, "ab", c.beforeCode);
        screencheck::paintText(want, 12, 5, "c", c.afterCode);
        EXPECT_TRUE(screencheck::matches(want)) << "bg " << c.background << " fg " << c.foreground;
    }
}

TEST_F(DirectText, KeepColorInPlainTextKeepsEachCellsOwnColours) {
    // Cells of different colours keep their own, not the first one's.
    const std::vector<uint8_t> row = {'x', 0x12, 'x', 0x34, 'x', 0xF5};
    platform::conPutText(20, 8, 22, 8, row);
    // Leaves the setup's own write out of the counts checked below.
    testsupport::consoleCalls() = {};
    screencheck::Expected want = screencheck::fromScreen();
    PutPlainText(20, 8, KEEP_COLOR, KEEP_COLOR, "abc");
    screencheck::paint(want, 20, 8, 'a', 0x12);
    screencheck::paint(want, 21, 8, 'b', 0x34);
    screencheck::paint(want, 22, 8, 'c', 0xF5);
    EXPECT_TRUE(screencheck::matches(want));
    expectOneReadOneWrite();
}

TEST_F(DirectText, RowsAboveTheScreenUseRowOne) {
    for (int16_t row : {0, -3}) {
        TestPlatform::fillScreen('.', kOld);
        screencheck::Expected want = screencheck::fromScreen();
        PutPlainText(1, row, 1, 14, "top");
        screencheck::paintText(want, 1, 1, "top", 0x1E);
        EXPECT_TRUE(screencheck::matches(want)) << "row " << row;
    }
}

// A row past 25 is dropped before any screen access, unlike a row below 1, which is moved to row
// 1.
TEST_F(DirectText, LastRowIsWrittenAndRowsBelowAreNot) {
    screencheck::Expected want = screencheck::fromScreen();
    PutPlainText(1, 26, 1, 14, "below");
    EXPECT_TRUE(screencheck::matches(want));
    expectNoScreenAccess();

    PutPlainText(1, 25, 1, 14, "bottom");
    screencheck::paintText(want, 1, 25, "bottom", 0x1E);
    EXPECT_TRUE(screencheck::matches(want));
}

// Only cells count towards the cut. From column 79 the line feed and the code take none, so x and
// y fill columns 79 and 80 and z is lost. From column 70 there are 11 cells, enough for
// "0123456789a".
TEST_F(DirectText, TextIsCutAtTheScreensLastColumn) {
    screencheck::Expected want = screencheck::fromScreen();
    PutColorText(80, 3, 0, 7, "xyz");
    screencheck::paint(want, 80, 3, 'x', 0x07);
    PutColorText(79, 5, 0, 7, "\n//Wxyz");
    screencheck::paintText(want, 79, 5, "xy", 0x0F);
    PutPlainText(70, 7, 0, 7, "0123456789abcdefghij");
    screencheck::paintText(want, 70, 7, "0123456789a", 0x07);
    EXPECT_TRUE(screencheck::matches(want));  // nothing wraps onto the next row
}

// The two sides differ in how they end. Left of column 1 the read and the write are still issued
// and change nothing; right of column 80 no cell is left for the text, so no call is made.
TEST_F(DirectText, ColumnsOffTheScreenWriteNothing) {
    screencheck::Expected want = screencheck::fromScreen();
    for (int16_t column : {0, -5}) {
        testsupport::consoleCalls() = {};
        PutColorText(column, 3, 0, 7, "refused");
        EXPECT_TRUE(screencheck::matches(want)) << "column " << column;
        expectOneReadOneWrite();  // the console itself refuses the span
    }
    for (int16_t column : {81, 200}) {
        testsupport::consoleCalls() = {};
        PutColorText(column, 3, 0, 7, "empty");
        EXPECT_TRUE(screencheck::matches(want)) << "column " << column;
        expectNoScreenAccess();
    }
}

TEST_F(DirectText, EmptyTextChangesNothing) {
    screencheck::Expected want = screencheck::fromScreen();
    PutColorText(5, 5, 0, 7, "");
    PutPlainText(80, 25, 0, 7, "");
    EXPECT_TRUE(screencheck::matches(want));
}

// With a count of 0 the very next heap block fails, and the text is dropped without touching the
// screen.
TEST_F(DirectText, NoBufferNoWrite) {
    screencheck::Expected want = screencheck::fromScreen();
    processfaults::failHeapBlocksAfter(0);
    PutColorText(5, 5, 0, 7, "lost");
    PrintPlainText(5, 6, 0, 7, "%s", "lost");
    EXPECT_TRUE(screencheck::matches(want));
    expectNoScreenAccess();
}

// Colour codes are looked for in the formatted text: "42% " fills columns 5 to 8 and "done" starts
// at column 9 with foreground 12. A percent sign that comes from an argument is not formatted
// again.
TEST_F(DirectText, PrintFormatsIntoTheText) {
    screencheck::Expected want = screencheck::fromScreen();
    PrintColorText(5, 9, 1, 14, "%d%% //R%s", 42, "done");
    screencheck::paintText(want, 5, 9, "42% ", 0x1E);
    screencheck::paintText(want, 9, 9, "done", 0x1C);
    PrintPlainText(5, 10, 1, 14, "%s//R", "a%b");
    screencheck::paintText(want, 5, 10, "a%b//R", 0x1E);
    EXPECT_TRUE(screencheck::matches(want));
}

TEST_F(DirectText, FormattedTextIsCutAt99Characters) {
    // Codes and line feeds take no cell, so the 99-character cut is visible
    // well inside one screen row.
    std::string codes;
    for (int i = 0; i < 30; ++i)
        codes += "//Y";  // 90 characters
    screencheck::Expected want = screencheck::fromScreen();
    // 90 characters of codes leave room for 9 letters, so the text ends at "i".
    PrintColorText(1, 12, 0, 7, "%s%s", codes.c_str(), "abcdefghijklmnop");
    screencheck::paintText(want, 1, 12, "abcdefghi", 0x0E);

    const std::string feeds(95, '\n');
    // 95 line feeds leave room for 4 letters.
    PrintPlainText(1, 13, 0, 7, "%s%s", feeds.c_str(), "abcdefgh");
    screencheck::paintText(want, 1, 13, "abcd", 0x07);

    // A text far longer than the buffer still ends where it should.
    const std::string huge(5000, 'x');
    // Two cuts apply here: 99 characters when formatting, then the 80 columns of the row.
    PrintPlainText(1, 14, 0, 7, "%s", huge.c_str());
    screencheck::paintText(want, 1, 14, std::string(80, 'x'), 0x07);
    EXPECT_TRUE(screencheck::matches(want));
}

TEST_F(DirectText, TextIsNotChanged) {
    // A writable array, so a function that edited its text in place would be noticed.
    char text[] = "a//Yb\nc";
    const std::string copy = text;
    PutColorText(1, 1, 0, 7, text);
    PutPlainText(1, 2, 0, 7, text);
    EXPECT_EQ(copy, text);
}

}  // namespace
