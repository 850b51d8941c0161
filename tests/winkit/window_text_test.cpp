/*
 * Checks the window text operations on both sides of their effect: the bytes kept in a window's
 * picture and the cells and write counts seen on a simulated console. The fixture builds one
 * hidden 21 x 5 window with dotted rows and zeroed call counters; a test then seeds picture cells
 * directly, calls an operation and reads the cells back. Tests that need screen output call
 * ShowTextWindow first and reset the counters again, so that only the operation under test is
 * counted. Windows with a shadow or without a frame are created inside the tests that need them.
 */
#include "winkit/window_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "support/console_calls.h"
#include "support/test_platform.h"
#include "winkit/direct_text.h"
#include "winkit/screen_check.h"
#include "winkit/screen_window.h"
#include "winkit/text_window.h"

namespace {

using testsupport::TestPlatform;

// The same character as "\xB3" in the expected strings below.
constexpr uint8_t kSide = 179;
constexpr uint8_t kTop = 196;
// Differs from the 0x1F of the test window, so background cells and window cells can be told apart
// by attribute as well as by character.
constexpr uint8_t kFillAttr = 0x5A;
constexpr int kInterior = 19;  // the test window (10,5)-(30,9): 21 x 5 framed

// x2 takes in the shadow columns, so this is the row stride of the picture and not the framed
// width: a window framed 21 wide with a grey shadow gives 23.
int storedWidth(const TextWindow& w) {
    return w.x2 - w.x1 + 1;
}

// Framed-area cell of the picture, column and row counted from 0 (the border).
uint8_t& pictureCh(TextWindow& w, int col, int row) {
    // Each cell is two bytes, character then attribute. In the 21-wide test window, column 3 of
    // row 2 is at (2 * 21 + 3) * 2 = 90, with its attribute at 91. The returned reference lets
    // tests seed a cell, and at() throws when the index falls outside the picture.
    return w.image.at((static_cast<std::size_t>(row) * storedWidth(w) + col) * 2);
}
uint8_t& pictureAttr(TextWindow& w, int col, int row) {
    return w.image.at((static_cast<std::size_t>(row) * storedWidth(w) + col) * 2 + 1);
}

// Both end columns are included, so 0 to 20 reads a whole framed row of the test window and 1 to
// 19 only its interior.
std::string pictureRow(TextWindow& w, int row, int fromCol, int toCol) {
    std::string text;
    for (int col = fromCol; col <= toCol; ++col)
        text.push_back(static_cast<char>(pictureCh(w, col, row)));
    return text;
}

// Writes straight into the picture and never to the screen, so a shown window would no longer
// match it. The width is fixed at kInterior, so this suits only windows framed 21 wide.
void fillInterior(TextWindow& w, int rows, uint8_t ch, uint8_t attr) {
    for (int row = 1; row <= rows; ++row) {
        for (int col = 1; col <= kInterior; ++col) {
            pictureCh(w, col, row) = ch;
            pictureAttr(w, col, row) = attr;
        }
    }
}

std::string dots(int n) {
    return std::string(static_cast<std::size_t>(n), '.');
}

// The cast is needed because 179 does not fit a signed char; pictureRow casts the same way, so the
// strings compare equal.
const std::string kBorderSide(1, static_cast<char>(kSide));

// A whole framed row of the test window: side, interior, side.
std::string framedRow(const std::string& interior) {
    return kBorderSide + interior + kBorderSide;
}

// Whether the screen shows exactly the stored picture of a window.
testing::AssertionResult screenShowsPicture(TextWindow& w) {
    // Runs to x2 and y2, so shadow cells are compared too. Loop positions are screen coordinates,
    // and the window's origin is subtracted to index the picture. It stops at the first differing
    // cell and names it.
    for (int row = w.y1; row <= w.y2; ++row) {
        for (int col = w.x1; col <= w.x2; ++col) {
            const std::size_t at =
                (static_cast<std::size_t>(row - w.y1) * storedWidth(w) + (col - w.x1)) * 2;
            const platform::Cell want{w.image[at], w.image[at + 1]};
            if (!(TestPlatform::cell(col, row) == want))
                return testing::AssertionFailure() << "cell (" << col << "," << row << ")";
        }
    }
    return testing::AssertionSuccess();
}

class WindowText : public testing::Test {
  protected:
    void SetUp() override {
        // The '#' background shows up wherever a window has not covered the screen, and also as
        // the character in shadow cells, which later tests rely on.
        TestPlatform::fillScreen('#', kFillAttr);
        ASSERT_EQ(CreateTextWindow(w, 10, 5, 30, 9, 1, 15, FRAME_SINGLE, SHADOW_NONE), 0);
        fillInterior(w, 3, '.', 0x1F);
        // Must come last, so that console calls made by the steps above are not charged to the
        // test. The window has not been shown at this point.
        testsupport::consoleCalls() = {};
    }
    // Declared before the window so that it is constructed first and destroyed last.
    TestPlatform tp;
    TextWindow w;
};

struct ColumnCase {
    // Either a COL_ placement code or a literal column, where 0 is the left border cell and 1 the
    // first interior cell.
    int16_t column;
    const char* text;
    std::string row;  // the whole framed row afterwards
};

// The expected rows fit a start column of 19 minus the measure for COL_RIGHT: "ABC" measures 2 and
// starts at 17, "//YABC" measures 5 and starts at 14. For COL_CENTER it is half of that
// difference, rounded down, plus 1: (19 - 2) / 2 + 1 = 9, which leaves 8 dots in front. A text too
// long for the interior starts at column 1.
TEST_F(WindowText, ColumnCodesPlaceByTheMeasuredLength) {
    const std::string side = kBorderSide;
    const ColumnCase cases[] = {
        // "ABC" measures 2: its first character is never counted.
        {COL_LEFT, "ABC", framedRow("ABC" + dots(16))},
        {COL_LEFT_PAD, "ABC", framedRow("ABC" + std::string(16, ' '))},
        {COL_CENTER, "ABC", framedRow(dots(8) + "ABC" + dots(8))},
        {COL_RIGHT, "ABC", framedRow(dots(16) + "ABC")},
        {0, "ABC", "ABC" + dots(17) + side},
        {1, "ABC", framedRow("." + std::string("ABC") + dots(15))},
        {18, "ABC", framedRow(dots(18) + "A")},
        {19, "ABC", framedRow(dots(19))},
        {250, "ABC", framedRow(dots(19))},
        {-3, "ABC", framedRow("ABC" + dots(16))},
        // A colour code counts nothing, but measuring starts at the second
        // character, so a leading code's slash and letter count: 5.
        {COL_RIGHT, "//YABC", framedRow(dots(13) + "ABC" + dots(3))},
        {COL_CENTER, "//YABC", framedRow(dots(7) + "ABC" + dots(9))},
        {COL_RIGHT, "A//YBC", framedRow(dots(16) + "ABC")},
        // Cut at the interior's edge; from the border cell the last interior
        // cell is left alone.
        {COL_LEFT, "abcdefghijklmnopqrstuvwxyz012", framedRow("abcdefghijklmnopqrs")},
        {0, "abcdefghijklmnopqrstuvwxyz012", "abcdefghijklmnopqrs." + side},
        {COL_RIGHT, "abcdefghijklmnopqrstuvwxyz012", framedRow("abcdefghijklmnopqrs")},
        {COL_CENTER, "abcdefghijklmnopqrstuvwxyz012", framedRow("abcdefghijklmnopqrs")},
        // Padding: exactly to the end, none for a full text, and an empty text
        // blanks all but the last interior cell.
        {COL_LEFT_PAD, "abcdefghijklmnopqrs", framedRow("abcdefghijklmnopqrs")},
        {COL_LEFT_PAD, "abcdefghijklmnopqrstuvwxyz", framedRow("abcdefghijklmnopqrs")},
        {COL_LEFT_PAD, "", framedRow(std::string(18, ' ') + ".")},
        // Control characters take no cell and count nothing.
        {COL_LEFT, "A\nB\rC\aD\bE", framedRow("ABCDE" + dots(14))},
        {COL_RIGHT, "A\nB\rC", framedRow(dots(16) + "ABC")},
    };
    for (const ColumnCase& c : cases) {
        // Every case needs fresh dots, because cells that a call must leave alone are recognised
        // by them.
        fillInterior(w, 3, '.', 0x1F);
        pictureCh(w, 0, 2) = kSide;  // column 0 writes over the border
        WindowPutColorText(w, c.column, 2, 1, 15, c.text);
        EXPECT_EQ(pictureRow(w, 2, 0, 20), c.row) << "column " << c.column << " text " << c.text;
        EXPECT_EQ(pictureRow(w, 1, 1, 19), dots(19));  // neighbouring rows untouched
        EXPECT_EQ(pictureRow(w, 3, 1, 19), dots(19));
    }
}

// With no codes to interpret, "//YAB" is five written characters that measure 4, so right
// alignment starts at 19 - 4 = 15, after 14 dots.
TEST_F(WindowText, PlainTextWritesSlashesAndMeasuresThem) {
    WindowPutPlainText(w, COL_RIGHT, 1, 1, 15, "//YAB");
    EXPECT_EQ(pictureRow(w, 1, 1, 19), dots(14) + "//YAB");
    WindowPutPlainText(w, COL_LEFT_PAD, 2, 1, 15, "a//Yb");
    EXPECT_EQ(pictureRow(w, 2, 1, 19), "a//Yb" + std::string(14, ' '));
}

// An attribute is the background times 16 plus the foreground. With background 1, Y gives 14
// (0x1E), R 12 (0x1C), n 6 (0x16) and W 15 (0x1F). Two slashes without a code letter behind them
// are written as ordinary characters.
TEST_F(WindowText, ColourCodeWalk) {
    struct Case {
        const char* text;
        std::string chars;
        std::vector<uint8_t> attrs;
    };
    const Case cases[] = {
        {"A//YB", "AB", {0x1F, 0x1E}},
        {"///YB", "/B", {0x1F, 0x1E}},               // one slash, then yellow
        {"//yB", "//yB", {0x1F, 0x1F, 0x1F, 0x1F}},  // y is no code letter
        {"//5B", "//5B", {0x1F, 0x1F, 0x1F, 0x1F}},
        {"AB//", "AB//", {0x1F, 0x1F, 0x1F, 0x1F}},  // slashes at the end
        {"//RA//nB//WC", "ABC", {0x1C, 0x16, 0x1F}},
    };
    for (const Case& c : cases) {
        // Attribute 0x00 occurs in no expected list, so a cell whose attribute was not written
        // cannot pass by chance.
        fillInterior(w, 3, '.', 0x00);
        WindowPutColorText(w, COL_LEFT, 1, 1, 15, c.text);
        EXPECT_EQ(pictureRow(w, 1, 1, static_cast<int>(c.chars.size())), c.chars) << c.text;
        for (std::size_t i = 0; i < c.attrs.size(); ++i)
            EXPECT_EQ(pictureAttr(w, static_cast<int>(i) + 1, 1), c.attrs[i]) << c.text << " " << i;
        // The cell after the text must still be a dot, which shows that the codes left no extra
        // characters behind.
        EXPECT_EQ(pictureCh(w, static_cast<int>(c.chars.size()) + 1, 1), '.') << c.text;
    }
}

// 0xD3 is blink (0x80), background 5 (0x50) and foreground 3. Background 12 is cut to 12 & 7 = 4,
// giving 0x43 when the foreground is kept. Foreground 14 on a kept background gives 0xD0 + 0x0E =
// 0xDE.
TEST_F(WindowText, AttributeRules) {
    struct Case {
        int16_t background, foreground;
        uint8_t attr;
    };
    // Every cell starts blinking cyan on magenta (0xD3).
    const Case cases[] = {
        {KEEP_COLOR, KEEP_COLOR, 0xD3},
        {12, KEEP_COLOR, 0x43},  // only the low three bits of 12; blink cleared
        {KEEP_COLOR, 14, 0xDE},  // background and blink kept
        {12, 14, 0x4E},
    };
    for (const Case& c : cases) {
        fillInterior(w, 3, '.', 0xD3);
        WindowPutColorText(w, COL_LEFT, 1, c.background, c.foreground, "XY");
        EXPECT_EQ(pictureRow(w, 1, 1, 3), "XY.");
        EXPECT_EQ(pictureAttr(w, 1, 1), c.attr) << c.background << "/" << c.foreground;
        EXPECT_EQ(pictureAttr(w, 2, 1), c.attr);
        // The third cell lies beyond "XY" and must keep its starting attribute.
        EXPECT_EQ(pictureAttr(w, 3, 1), 0xD3);
    }
    // A colour code gives a foreground even to a call that kept it.
    fillInterior(w, 3, '.', 0xD3);
    WindowPutColorText(w, COL_LEFT, 1, KEEP_COLOR, KEEP_COLOR, "A//YB");
    EXPECT_EQ(pictureAttr(w, 1, 1), 0xD3);
    EXPECT_EQ(pictureAttr(w, 2, 1), 0xDE);
    // The padding blanks take the colour the text left.
    fillInterior(w, 3, '.', 0xD3);
    // "A" is written in 0x2F before the code; "B", "C" and the 16 blanks after them all get 0x2E,
    // so columns 2 to 19 share one attribute.
    WindowPutColorText(w, COL_LEFT_PAD, 2, 2, 15, "A//YBC");
    EXPECT_EQ(pictureAttr(w, 1, 2), 0x2F);
    for (int col = 2; col <= 19; ++col)
        EXPECT_EQ(pictureAttr(w, col, 2), 0x2E) << col;
}

// The window has rows 0 to 4, so row 5 is the first one past the bottom border. Row -1 is refused
// by the colour writer but not by the plain and shade writers.
TEST_F(WindowText, RowsOutsideTheFramedArea) {
    const std::vector<uint8_t> before = w.image;
    WindowPutColorText(w, COL_LEFT, -1, 1, 15, "AB");
    WindowPutColorText(w, COL_LEFT, 5, 1, 15, "AB");
    WindowPutPlainText(w, COL_LEFT, 5, 1, 15, "AB");
    WindowPutShadeText(w, COL_LEFT, 5, 1, 15, "AB");
    EXPECT_EQ(w.image, before);

    // Plain text on row -1 goes to the top border row.
    WindowPutPlainText(w, COL_LEFT, -1, 1, 15, "AB");
    // The literal is split because a hex escape takes in every hex digit after it: "\xDAAB" would
    // be read as a single character code.
    EXPECT_EQ(pictureRow(w, 0, 0, 4), std::string("\xDA"
                                                  "AB") +
                                          std::string(2, '\xC4'));
    // The bottom border row takes a centred title between its corners.
    WindowPutColorText(w, COL_CENTER, 4, 1, 14, "Title");
    // "Title" measures 4, so it starts at (19 - 4) / 2 + 1 = 8, leaving seven line characters on
    // each side.
    EXPECT_EQ(pictureRow(w, 4, 0, 20),
              "\xC0" + std::string(7, '\xC4') + "Title" + std::string(7, '\xC4') + "\xD9");
    EXPECT_EQ(pictureAttr(w, 8, 4), 0x1E);
}

// Character 255 becomes character 176 with the fixed attribute 0x0E, whatever colours the call
// passes; the characters around it use the call's own colours.
TEST_F(WindowText, ShadeTextMarksCharacter255) {
    WindowPutShadeText(w, COL_LEFT, 1, 1, 15,
                       "A\xFF"
                       "B");
    EXPECT_EQ(pictureRow(w, 1, 1, 4),
              "A\xB0"
              "B.");
    EXPECT_EQ(pictureAttr(w, 1, 1), 0x1F);
    EXPECT_EQ(pictureAttr(w, 2, 1), 0x0E);
    EXPECT_EQ(pictureAttr(w, 3, 1), 0x1F);

    // Forty characters are more than the 19 interior cells, so this also checks that the right
    // border cell at column 20 survives.
    WindowPutShadeText(w, COL_LEFT, 2, 3, 12, std::string(40, '\xFF').c_str());
    for (int col = 1; col <= kInterior; ++col) {
        EXPECT_EQ(pictureCh(w, col, 2), 176) << col;
        EXPECT_EQ(pictureAttr(w, col, 2), 0x0E) << col;
    }
    EXPECT_EQ(pictureCh(w, 20, 2), kSide);
    // Row -1 acts as the top border row, as for plain text.
    WindowPutShadeText(w, COL_LEFT, -1, 1, 15, "\xFF");
    EXPECT_EQ(pictureCh(w, 1, 0), 176);
}

// The limit applies to the formatted string before codes and control characters are dropped, so
// characters that take no cell still use up room.
TEST_F(WindowText, FormattedTextIsCutAt99Characters) {
    // 30 colour codes take 90 characters and no cell: only 9 of the letters
    // after them fit in the 99 characters kept.
    std::string codes;
    for (int i = 0; i < 30; ++i)
        codes += "//W";
    WindowPrintColorText(w, COL_LEFT, 1, 1, 15, "%s%s", codes.c_str(), "ABCDEFGHIJKL");
    EXPECT_EQ(pictureRow(w, 1, 1, 19), "ABCDEFGHI" + dots(10));

    // 95 newlines leave room for 99 - 95 = 4 letters, and as the newlines take no cell, "ABCD"
    // starts at column 1.
    WindowPrintPlainText(w, COL_LEFT, 2, 1, 15, "%s%s", std::string(95, '\n').c_str(), "ABCDEFGH");
    EXPECT_EQ(pictureRow(w, 2, 1, 19), "ABCD" + dots(15));

    // Well past the buffer: cut, never overrun.
    WindowPrintPlainText(w, COL_LEFT, 3, 1, 15, "%s", std::string(500, 'x').c_str());
    EXPECT_EQ(pictureRow(w, 3, 1, 19), std::string(19, 'x'));

    // Row 1 still holds letters from the first print, so the dots are restored before the end of
    // the new text is checked.
    fillInterior(w, 3, '.', 0x1F);
    // The argument's colour code works, while its "%s" is not expanded a second time. "42%-" fills
    // four cells, so the yellow "a" is at column 5.
    WindowPrintColorText(w, COL_LEFT, 1, 1, 15, "%d%%-%s", 42, "//Ya%s");
    EXPECT_EQ(pictureRow(w, 1, 1, 8), "42%-a%s.");
    EXPECT_EQ(pictureAttr(w, 5, 1), 0x1E);
}

TEST_F(WindowText, CentredOnTheFramedAreaOfAShadowedWindow) {
    // The status panel's geometry: stored 59 wide, framed 57, interior 55.
    TextWindow panel;
    // The framed area spans columns 12 to 68. The 12-character title measures 11 and starts at
    // window column (55 - 11) / 2 + 1 = 23, screen column 35. Centring on the stored width of 59
    // would put it at 36.
    ASSERT_EQ(CreateTextWindow(panel, 12, 4, 68, 14, 1, 15, FRAME_DOUBLE, SHADOW_GREY), 0);
    ShowTextWindow(panel);
    WindowPutColorText(panel, COL_CENTER, 1, 1, 15, "CULLWARD 3.1");
    WindowPutColorText(panel, COL_CENTER, 3, 1, 11, "Currently Processing");
    EXPECT_EQ(TestPlatform::rowText(5, 34, 47), " CULLWARD 3.1 ");
    EXPECT_EQ(TestPlatform::rowText(7, 30, 51), " Currently Processing ");
    EXPECT_EQ(TestPlatform::attr(35, 5), 0x1F);
    EXPECT_EQ(TestPlatform::attr(31, 7), 0x1B);
    EXPECT_EQ(TestPlatform::attr(50, 7), 0x1B);
    // The right-hand COL_RIGHT end is the last interior cell, column 67.
    WindowPutPlainText(panel, COL_RIGHT, 5, 1, 15, "end");
    EXPECT_EQ(TestPlatform::rowText(9, 65, 68), "end\xBA");
    DestroyTextWindow(panel);
}

// Window row 1 is screen row 6. The marks go to the console directly, so the picture does not know
// them: a mark that disappears shows that its cell was rewritten, and one that stays shows that it
// was not.
TEST_F(WindowText, RowWriteOnAShownWindowIsOneSingleRowRectangle) {
    ShowTextWindow(w);
    // Scribble on both border cells of screen row 6.
    platform::conPutText(10, 6, 10, 6, std::vector<uint8_t>{'!', 0x70});
    platform::conPutText(30, 6, 30, 6, std::vector<uint8_t>{'!', 0x70});
    // Showing the window and placing the marks also make console calls, so the counters are
    // cleared after both.
    testsupport::consoleCalls() = {};
    WindowPutColorText(w, COL_LEFT, 1, 1, 14, "Hi");
    EXPECT_EQ(testsupport::consoleCalls().rectWrites, 1);
    EXPECT_EQ(testsupport::consoleCalls().rectReads, 0);
    EXPECT_EQ(testsupport::consoleCalls().stringWrites, 0);
    // From the left border cell through the last interior cell.
    EXPECT_EQ(TestPlatform::rowText(6, 10, 30), "\xB3Hi" + dots(17) + "!");
    EXPECT_EQ(TestPlatform::attr(11, 6), 0x1E);
    EXPECT_EQ(TestPlatform::attr(10, 6), 0x1F);

    testsupport::consoleCalls() = {};
    WindowPrintPlainText(w, COL_CENTER, 2, 1, 15, "%s", "abc");
    WindowClearRow(w, 3, 2);
    EXPECT_EQ(testsupport::consoleCalls().rectWrites, 2);
    EXPECT_EQ(testsupport::consoleCalls().rectReads, 0);
}

// While the window is hidden only its picture changes; the text reaches the screen when
// ShowTextWindow draws the window.
TEST_F(WindowText, RowWriteOnAHiddenWindowWaitsForTheNextShow) {
    const screencheck::Expected before = screencheck::fromScreen();
    WindowPutColorText(w, COL_LEFT, 1, 1, 15, "Hi");
    WindowClearRow(w, 2, 1);
    EXPECT_EQ(testsupport::consoleCalls().rectWrites, 0);
    EXPECT_TRUE(screencheck::matches(before));
    ShowTextWindow(w);
    EXPECT_EQ(TestPlatform::rowText(6, 11, 12), "Hi");
    EXPECT_EQ(w.shown, 1);
}

TEST_F(WindowText, ClearRowBlanksTheInteriorInBlackOnTheBackground) {
    ShowTextWindow(w);
    testsupport::consoleCalls() = {};
    // 11 & 7 = 3, and with foreground 0 each interior cell becomes 0x30. The border cell keeps
    // 0x1F.
    WindowClearRow(w, 2, 11);  // 11 counts as cyan (3)
    EXPECT_EQ(pictureRow(w, 2, 0, 20), framedRow(std::string(19, ' ')));
    for (int col = 1; col <= kInterior; ++col)
        EXPECT_EQ(pictureAttr(w, col, 2), 0x30);
    EXPECT_EQ(pictureAttr(w, 0, 2), 0x1F);
    EXPECT_EQ(testsupport::consoleCalls().rectWrites, 1);
    EXPECT_TRUE(screenShowsPicture(w));

    // Row 0 loses its border line between the corners; the bottom border row
    // is refused; a negative row is row 0.
    WindowClearRow(w, 0, 1);
    EXPECT_EQ(pictureRow(w, 0, 0, 20), "\xDA" + std::string(19, ' ') + "\xBF");
    const std::vector<uint8_t> before = w.image;
    testsupport::consoleCalls() = {};
    WindowClearRow(w, 4, 1);
    EXPECT_EQ(w.image, before);
    EXPECT_EQ(testsupport::consoleCalls().rectWrites, 0);
    WindowClearRow(w, 3, 1);
    EXPECT_EQ(pictureRow(w, 3, 1, 19), std::string(19, ' '));

    // A second window is needed because row 0 of the first one is already blank, so a clear with a
    // negative row would leave no visible trace there.
    TextWindow other;
    ASSERT_EQ(CreateTextWindow(other, 40, 5, 60, 9, 1, 15, FRAME_SINGLE, SHADOW_NONE), 0);
    WindowClearRow(other, -4, 1);
    EXPECT_EQ(pictureRow(other, 0, 0, 20), "\xDA" + std::string(19, ' ') + "\xBF");
}

// Border cells take both new colours, 0x2E. Interior cells keep their own foreground and get
// background 2 with blink cleared: 0xD3 becomes 0x23, 0x1C becomes 0x2C and the default 0x1F
// becomes 0x2F.
TEST_F(WindowText, RecolorSetsTheBorderAndTheInteriorBackground) {
    TextWindow s;
    ASSERT_EQ(CreateTextWindow(s, 10, 12, 30, 16, 1, 15, FRAME_DOUBLE, SHADOW_GREY), 0);
    // These two cells are seeded before the copy is taken and before the window is shown, so
    // picture and screen agree when the recolouring starts.
    pictureAttr(s, 5, 2) = 0xD3;
    pictureAttr(s, 6, 2) = 0x1C;
    const std::vector<uint8_t> before = s.image;
    ShowTextWindow(s);
    testsupport::consoleCalls() = {};
    WindowRecolor(s, 10, 14);  // background 10 counts as green (2)
    EXPECT_EQ(testsupport::consoleCalls().rectWrites, 1);
    EXPECT_TRUE(screenShowsPicture(s));
    for (int row = 0; row <= 4; ++row) {
        for (int col = 0; col <= 20; ++col) {
            const bool border = row == 0 || row == 4 || col == 0 || col == 20;
            uint8_t want = 0x2E;
            if (!border)
                want = col == 5 && row == 2 ? 0x23 : col == 6 && row == 2 ? 0x2C : 0x2F;
            EXPECT_EQ(pictureAttr(s, col, row), want) << col << "," << row;
        }
    }
    // Characters and shadow cells are untouched.
    for (std::size_t i = 0; i < before.size(); i += 2)
        EXPECT_EQ(s.image[i], before[i]);
    // The picture is 23 x 6: the 21 x 5 framed area plus two shadow columns on the right and one
    // shadow row below. This loop covers the columns and the next one the row.
    for (int row = 0; row <= 5; ++row) {
        for (int col = 21; col <= 22; ++col) {
            const std::size_t at = (static_cast<std::size_t>(row) * 23 + col) * 2 + 1;
            EXPECT_EQ(s.image[at], before[at]);
        }
    }
    for (int col = 0; col <= 22; ++col) {
        const std::size_t at = (static_cast<std::size_t>(5) * 23 + col) * 2 + 1;
        EXPECT_EQ(s.image[at], before[at]);
    }
}

// Filling changes the character and the foreground only, so 0x1F becomes 0x1C and 0xD3 becomes
// 0xDC. KEEP_COLOR leaves the attribute as it is, and so does blanking.
TEST_F(WindowText, FillAndBlankTheInteriorOrTheWholeBorderlessWindow) {
    pictureAttr(w, 3, 2) = 0xD3;
    WindowFill(w, 12, '*');
    EXPECT_EQ(pictureRow(w, 0, 0, 20), "\xDA" + std::string(19, '\xC4') + "\xBF");
    for (int row = 1; row <= 3; ++row) {
        EXPECT_EQ(pictureRow(w, row, 0, 20), framedRow(std::string(19, '*')));
        EXPECT_EQ(pictureAttr(w, 1, row), 0x1C);
    }
    EXPECT_EQ(pictureAttr(w, 3, 2), 0xDC);  // background and blink kept
    EXPECT_EQ(pictureAttr(w, 0, 2), 0x1F);

    WindowFill(w, KEEP_COLOR, '+');
    EXPECT_EQ(pictureCh(w, 1, 1), '+');
    EXPECT_EQ(pictureAttr(w, 1, 1), 0x1C);
    WindowBlank(w);
    EXPECT_EQ(pictureRow(w, 2, 0, 20), framedRow(std::string(19, ' ')));
    EXPECT_EQ(pictureAttr(w, 3, 2), 0xDC);

    TextWindow bare;
    // Without a frame the 11 x 3 area has no border to spare, so filling starts at row 0 and
    // column 0. The shadow makes the picture 13 x 4, with row 3 all shadow.
    ASSERT_EQ(CreateTextWindow(bare, 40, 12, 50, 14, 2, 7, FRAME_NONE, SHADOW_GREY), 0);
    const std::vector<uint8_t> before = bare.image;
    ShowTextWindow(bare);
    testsupport::consoleCalls() = {};
    WindowFill(bare, 14, 'x');
    EXPECT_EQ(testsupport::consoleCalls().rectWrites, 1);
    EXPECT_TRUE(screenShowsPicture(bare));
    for (int row = 0; row <= 2; ++row) {
        EXPECT_EQ(pictureRow(bare, row, 0, 10), std::string(11, 'x'));
        EXPECT_EQ(pictureAttr(bare, 0, row), 0x2E);
    }
    // The shadow cells stay as created.
    for (int col = 0; col <= 12; ++col) {
        const std::size_t at = (static_cast<std::size_t>(3) * 13 + col) * 2;
        EXPECT_EQ(bare.image[at], before[at]);
    }
    WindowBlank(bare);
    // Columns 11 and 12 are shadow cells and still hold the '#' of the background.
    EXPECT_EQ(pictureRow(bare, 0, 0, 12), std::string(11, ' ') + "##");
}

// Each call replaces one character, keeps the attribute and makes one rectangle write on a shown
// window. The bottom corners are on framed row 4, screen row 16, and not on the last stored row.
TEST_F(WindowText, SetCornerReplacesTheFramedCornersOnly) {
    TextWindow s;
    ASSERT_EQ(CreateTextWindow(s, 10, 12, 30, 16, 1, 15, FRAME_DOUBLE, SHADOW_GREY), 0);
    ShowTextWindow(s);
    testsupport::consoleCalls() = {};
    WindowSetCorner(s, CORNER_TOP_LEFT, '1');
    WindowSetCorner(s, CORNER_TOP_RIGHT, '2');
    WindowSetCorner(s, CORNER_BOTTOM_LEFT, '3');
    WindowSetCorner(s, CORNER_BOTTOM_RIGHT, '4');
    EXPECT_EQ(testsupport::consoleCalls().rectWrites, 4);
    EXPECT_EQ(pictureCh(s, 0, 0), '1');
    EXPECT_EQ(pictureCh(s, 20, 0), '2');
    EXPECT_EQ(pictureCh(s, 0, 4), '3');
    EXPECT_EQ(pictureCh(s, 20, 4), '4');
    EXPECT_EQ(pictureAttr(s, 0, 4), 0x1F);
    EXPECT_TRUE(screenShowsPicture(s));
    EXPECT_EQ(TestPlatform::ch(10, 16), '3');
    EXPECT_EQ(TestPlatform::ch(10, 17), '#');  // the shadow row is not a corner

    const std::vector<uint8_t> cornered = s.image;
    testsupport::consoleCalls() = {};
    // 0 and 5 are not corner codes, so neither the picture nor the screen may change.
    WindowSetCorner(s, 0, 'x');
    WindowSetCorner(s, 5, 'x');
    EXPECT_EQ(s.image, cornered);
    EXPECT_EQ(testsupport::consoleCalls().rectWrites, 0);
}

// Rows move with their attributes: 0x2B goes from row 2 to row 1 and 0x3C from row 3 to row 2,
// while "one" is lost. Row 3 gets blank characters only, so it keeps 0x3C under the old "three"
// and 0x1F from column 6 on.
TEST_F(WindowText, ScrollMovesTheInteriorUpAndBlanksTheLastRowsCharacters) {
    WindowPutPlainText(w, COL_LEFT, 1, 1, 10, "one");
    WindowPutPlainText(w, COL_LEFT, 2, 2, 11, "two");
    WindowPutPlainText(w, COL_LEFT, 3, 3, 12, "three");
    ShowTextWindow(w);
    testsupport::consoleCalls() = {};
    WindowScroll(w, SCROLL_UP);
    EXPECT_EQ(testsupport::consoleCalls().rectWrites, 1);
    EXPECT_EQ(testsupport::consoleCalls().rectReads, 0);
    EXPECT_TRUE(screenShowsPicture(w));
    EXPECT_EQ(pictureRow(w, 1, 0, 20), framedRow("two" + dots(16)));
    EXPECT_EQ(pictureAttr(w, 1, 1), 0x2B);
    EXPECT_EQ(pictureRow(w, 2, 0, 20), framedRow("three" + dots(14)));
    EXPECT_EQ(pictureAttr(w, 1, 2), 0x3C);
    EXPECT_EQ(pictureRow(w, 3, 0, 20), framedRow(std::string(19, ' ')));
    EXPECT_EQ(pictureAttr(w, 1, 3), 0x3C);  // attributes stay
    EXPECT_EQ(pictureAttr(w, 6, 3), 0x1F);
    EXPECT_EQ(pictureRow(w, 0, 1, 19), std::string(19, '\xC4'));

    const std::vector<uint8_t> scrolled = w.image;
    // A direction that is not SCROLL_UP leaves the picture unchanged.
    WindowScroll(w, 2);
    EXPECT_EQ(w.image, scrolled);

    TextWindow thin;
    // Three framed rows leave a single interior row, so there is nothing to move up; the row is
    // just blanked and keeps its attribute 0x4F.
    ASSERT_EQ(CreateTextWindow(thin, 40, 12, 50, 14, 1, 15, FRAME_SINGLE, SHADOW_NONE), 0);
    WindowPutPlainText(thin, COL_LEFT, 1, 4, 15, "abc");
    WindowScroll(thin, SCROLL_UP);
    EXPECT_EQ(pictureRow(thin, 1, 0, 10), "\xB3" + std::string(9, ' ') + "\xB3");
    EXPECT_EQ(pictureAttr(thin, 1, 1), 0x4F);
}

TEST_F(WindowText, AWindowWithoutAPictureIgnoresEveryOperation) {
    // Never passed to CreateTextWindow, so its picture is empty; each call must return without
    // indexing into it or writing to the console.
    TextWindow none;
    WindowPutColorText(none, COL_LEFT, 1, 1, 15, "x");
    WindowPrintPlainText(none, COL_LEFT, 1, 1, 15, "%s", "x");
    WindowPutShadeText(none, COL_LEFT, 1, 1, 15, "x");
    WindowClearRow(none, 1, 1);
    WindowRecolor(none, 1, 15);
    WindowFill(none, 15, 'x');
    WindowBlank(none);
    WindowSetCorner(none, CORNER_TOP_LEFT, 'x');
    WindowScroll(none, SCROLL_UP);
    EXPECT_TRUE(none.image.empty());
    EXPECT_EQ(testsupport::consoleCalls().rectWrites, 0);
}

}  // namespace
