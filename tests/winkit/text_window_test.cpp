/*
 * Drives a TextWindow record through its life: CreateTextWindow builds the picture unseen and
 * keeps the cells beneath, ShowTextWindow paints it, the two move calls carry it elsewhere, and
 * HideTextWindow and DestroyTextWindow put the old cells back. The tests compare the whole screen
 * with an expected copy, and count rectangle reads and writes to show when the background is saved
 * and when it is not. Shadow positions are read straight from the stored picture. ScreenSnapshot
 * is tested as well; its one slot outlives a single test, so the fixture empties it before and
 * after.
 */
#include "winkit/text_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/console.h"
#include "platform/runtime.h"
#include "support/console_calls.h"
#include "support/process_faults.h"
#include "support/test_platform.h"
#include "winkit/screen_check.h"
#include "winkit/screen_window.h"

namespace {

using testsupport::TestPlatform;

constexpr uint8_t kBlock = 219;
constexpr uint8_t kPatternAttr = 0x5A;  // light green on magenta: never a kit colour

constexpr screencheck::Border kBlankBorder{' ', ' ', ' ', ' ', ' ', ' '};

// Every cell its own letter, so a cell put back in the wrong place shows.
uint8_t patternCh(int col, int row) {
    // One column to the right moves the letter on by 7 and one row down by 3, wrapping after 26,
    // so neighbours differ. Cell (10,5) gives 85 % 26 = 7, the letter 'H'.
    return static_cast<uint8_t>('A' + (col * 7 + row * 3) % 26);
}

// A different salt changes the attribute of each cell as well as shifting the letters, so two
// fills can be told apart even where their letters agree. Cells go in row by row as character then
// attribute, the order conPutText takes.
void fillPattern(int salt = 0) {
    std::vector<uint8_t> pairs;
    for (int row = 1; row <= platform::SCREEN_HEIGHT; ++row) {
        for (int col = 1; col <= platform::SCREEN_WIDTH; ++col) {
            pairs.push_back(patternCh(col + salt, row));
            pairs.push_back(static_cast<uint8_t>(kPatternAttr + salt));
        }
    }
    platform::conPutText(1, 1, platform::SCREEN_WIDTH, platform::SCREEN_HEIGHT, pairs);
    // The fill is itself a rectangle write; without this reset it would be counted against the
    // function under test.
    testsupport::consoleCalls() = {};
}

// A picture cell, col and row counted from 1 within the stored rectangle.
platform::Cell pictureCell(const TextWindow& w, int col, int row) {
    // The stored rectangle includes the shadow margin, so its width, not the framed width, is the
    // row step. For columns 12-70 the width is 59, and cell (58,2) lies at (59 + 57) * 2 = 232.
    // Reading through at() turns a bad index into an exception instead of a stray read.
    const std::size_t at = (static_cast<std::size_t>(row - 1) * (w.x2 - w.x1 + 1) + (col - 1)) * 2;
    return {w.image.at(at), w.image.at(at + 1)};
}

bool isGreyShadow(const TextWindow& w, int col, int row) {
    return pictureCell(w, col, row) == platform::Cell{kBlock, 0x08};
}

// Row within the framed box, counted from 1, where the side shadow begins. It is a position and
// not a distance, hence the minimum of 2: dy 10 gives 2, which for a box at row 4 is screen row 5.
int expectedDown(int dy) {
    return std::max(2, std::abs(dy) / 5);
}
// Column within the box, counted from 1, where the bottom shadow begins. With dx 56 it is 187 / 20
// - 1 = 8, so a box starting at column 12 has its shadow from column 19.
int expectedIn(int dx) {
    return std::max(2, (3 * std::abs(dx) + 19) / 20 - 1);
}

void expectStored(const TextWindow& w, int x1, int y1, int x2, int y2) {
    EXPECT_EQ(w.x1, x1);
    EXPECT_EQ(w.y1, y1);
    EXPECT_EQ(w.x2, x2);
    EXPECT_EQ(w.y2, y2);
}

class TextWindowTest : public testing::Test {
  protected:
    void SetUp() override {
        // Restoring may paint an old picture onto the screen, so it has to come before the pattern
        // fill, which then covers it and resets the counters.
        ScreenSnapshot(SNAP_RESTORE);  // the slot is process-wide: start empty
        fillPattern();
    }
    void TearDown() override {
        // Runs after a fatal failure too. The heap is given back first, so that nothing later in
        // the run meets a refusal left over from this test.
        processfaults::failHeapBlocksAfter(-1);
        ScreenSnapshot(SNAP_RESTORE);
    }
    TestPlatform tp;
    TextWindow w;
};

TEST_F(TextWindowTest, StatusPanelGeometryAndShadow) {
    const screencheck::Expected before = screencheck::fromScreen();
    ASSERT_EQ(CreateTextWindow(w, 12, 4, 68, 14, 1, 15, FRAME_DOUBLE, SHADOW_GREY), 0);
    // The shadow adds two columns on the right and one row below, so 68 and 14 are stored as 70
    // and 15.
    expectStored(w, 12, 4, 70, 15);
    EXPECT_EQ(w.shadowKind, SHADOW_GREY);
    EXPECT_EQ(w.frameType, FRAME_DOUBLE);
    EXPECT_EQ(w.shown, 0);
    // The stored area is 59 by 12 cells, but the buffers hold one more column and row: 60 * 13 * 2
    // = 1560 bytes.
    EXPECT_EQ(w.image.size(), 1560u);
    EXPECT_EQ(w.savedBackground.size(), 1560u);
    // Created unseen: two whole-rectangle reads, nothing written.
    EXPECT_TRUE(screencheck::matches(before));
    EXPECT_EQ(testsupport::consoleCalls().rectReads, 2);
    EXPECT_EQ(testsupport::consoleCalls().rectWrites, 0);

    // From here on only the showing is counted: one read to save the current background and one
    // write for the whole picture, shadow included.
    testsupport::consoleCalls() = {};
    ShowTextWindow(w);
    screencheck::Expected want = before;
    screencheck::paintFrame(want, 12, 4, 68, 14, screencheck::kDouble, 0x1F);
    screencheck::paintRect(want, 69, 5, 70, 14, kBlock, 0x08);
    screencheck::paintRect(want, 19, 15, 70, 15, kBlock, 0x08);
    // Columns 69-70 of row 4 and 12-18 of row 15 keep what lay there.
    EXPECT_TRUE(screencheck::matches(want));
    EXPECT_EQ(w.shown, 1);
    EXPECT_EQ(testsupport::consoleCalls().rectReads, 1);
    EXPECT_EQ(testsupport::consoleCalls().rectWrites, 1);
    EXPECT_EQ(testsupport::consoleCalls().stringWrites, 0);
}

TEST_F(TextWindowTest, TitleBarIsStoredAsAsked) {
    const screencheck::Expected before = screencheck::fromScreen();
    ASSERT_EQ(CreateTextWindow(w, 2, 1, 78, 3, 4, 15, FRAME_SINGLE, SHADOW_NONE), 0);
    expectStored(w, 2, 1, 78, 3);
    EXPECT_EQ(w.shadowKind, SHADOW_NONE);
    // Without a shadow the rectangle is not enlarged, yet the spare column and row remain: 77 by 3
    // cells give 78 * 4 * 2 bytes.
    EXPECT_EQ(w.image.size(), 78u * 4 * 2);
    EXPECT_EQ(w.savedBackground.size(), 78u * 4 * 2);
    ShowTextWindow(w);
    screencheck::Expected want = before;
    screencheck::paintFrame(want, 2, 1, 78, 3, screencheck::kSingle, 0x4F);
    EXPECT_TRUE(screencheck::matches(want));
}

TEST_F(TextWindowTest, ShadowOffsetsFollowTheIntegerFormulasForEveryColumnPair) {
    // Columns: the bottom shadow row starts at column S counted from x1.
    for (int x1 = 1; x1 <= 76; ++x1) {
        // Stops at 77 because from 78 on the shadow is dropped and the last two picture columns
        // would not exist.
        for (int x2 = x1 + 1; x2 <= 77; ++x2) {
            ASSERT_EQ(CreateTextWindow(w, x1, 5, x2, 10, 1, 15, FRAME_SINGLE, SHADOW_GREY), 0);
            const int width = x2 - x1 + 3;
            // Rows 5 to 10 make six framed rows, so the shadow row is the seventh of the picture.
            const int shadowRow = 7;
            const int in = expectedIn(x2 - x1);
            for (int col = 1; col <= width; ++col) {
                ASSERT_EQ(isGreyShadow(w, col, shadowRow), col >= in)
                    << "x1 " << x1 << " x2 " << x2 << " col " << col;
            }
            // Releases the picture before the record is filled again. The window was never shown,
            // so nothing is written to the screen.
            DestroyTextWindow(w);
        }
    }
}

TEST_F(TextWindowTest, ShadowOffsetsFollowTheIntegerFormulasForEveryRowPair) {
    // Rows: the right shadow starts at framed row V (the bottom border row
    // always has it); a one-row window has none.
    for (int y1 = 1; y1 <= 23; ++y1) {
        for (int y2 = y1; y2 <= 23; ++y2) {
            ASSERT_EQ(CreateTextWindow(w, 10, y1, 40, y2, 1, 15, FRAME_DOUBLE, SHADOW_GREY), 0);
            const int framedHeight = y2 - y1 + 1;
            const int down = expectedDown(y2 - y1);
            for (int row = 1; row <= framedHeight; ++row) {
                // For rows 1 to 23 dy is 22 and the start is 4: rows 1-3 beside the box stay bare
                // and 4-23 are shadowed. With a single row the height test rules the shadow out
                // altogether.
                const bool painted =
                    framedHeight >= 2 && row >= 2 && (row >= down || row == framedHeight);
                // The box is 31 columns wide, which makes 32 and 33 the two shadow columns.
                ASSERT_EQ(isGreyShadow(w, 32, row), painted)
                    << "y1 " << y1 << " y2 " << y2 << " row " << row;
                ASSERT_EQ(isGreyShadow(w, 33, row), painted);
            }
            DestroyTextWindow(w);
        }
    }
}

TEST_F(TextWindowTest, ColumnOffsetsBelowTheirThirds) {
    struct Case {
        int dx, in;
    };
    // 0.15 held as a double lies just below 0.15: 20, 40, 60 give 2, 5, 8.
    for (const Case c : {Case{20, 2}, Case{40, 5}, Case{60, 8}, Case{10, 2}, Case{50, 7}}) {
        ASSERT_EQ(CreateTextWindow(w, 5, 5, 5 + c.dx, 10, 1, 15, FRAME_SINGLE, SHADOW_GREY), 0);
        // Checking the column before the start together with the start itself fixes the boundary
        // exactly. For dx 10 the formula gives 1 and the minimum makes it 2.
        EXPECT_FALSE(isGreyShadow(w, c.in - 1, 7)) << c.dx;
        EXPECT_TRUE(isGreyShadow(w, c.in, 7)) << c.dx;
        DestroyTextWindow(w);
    }
}

TEST_F(TextWindowTest, NoRoomForTheShadowMeansNoShadow) {
    struct Case {
        int x2, y2;
        bool shadowed;
    };
    // A shadow needs x2 of at most 77 and y2 of at most 23 at creation, so the enlarged rectangle
    // ends no later than column 79 and row 24. When either limit is passed, the window is still
    // made, only without its shadow.
    for (const Case c :
         {Case{78, 20, false}, Case{77, 24, false}, Case{77, 23, true}, Case{80, 25, false}}) {
        ASSERT_EQ(CreateTextWindow(w, 10, 10, c.x2, c.y2, 1, 15, FRAME_SINGLE, SHADOW_GREY), 0);
        if (c.shadowed) {
            EXPECT_EQ(w.shadowKind, SHADOW_GREY);
            expectStored(w, 10, 10, c.x2 + 2, c.y2 + 1);
        } else {
            // The record tells what was really built, not what was asked for, so later calls work
            // with the smaller rectangle.
            EXPECT_EQ(w.shadowKind, SHADOW_NONE) << c.x2 << "," << c.y2;
            expectStored(w, 10, 10, c.x2, c.y2);
        }
        DestroyTextWindow(w);
    }
}

TEST_F(TextWindowTest, RectanglesOffTheScreenAreRefusedUntouched) {
    struct Case {
        int x1, y1, x2, y2;
    };
    for (const Case c :
         {Case{0, 5, 20, 10}, Case{5, 0, 20, 10}, Case{5, 5, 81, 10}, Case{5, 5, 20, 26},
          // Inverted or one column wide: no room for the side borders.
          Case{21, 5, 20, 10}, Case{20, 5, 20, 10}, Case{5, 11, 20, 10}}) {
        TextWindow fresh;
        // Marker values: a refused call must return before it writes a single field, so 33 and 7
        // have to survive.
        fresh.x1 = 33;
        fresh.shown = 7;
        EXPECT_EQ(CreateTextWindow(fresh, c.x1, c.y1, c.x2, c.y2, 1, 15, FRAME_SINGLE, SHADOW_NONE),
                  1);
        EXPECT_EQ(fresh.x1, 33);
        EXPECT_EQ(fresh.shown, 7);
        EXPECT_TRUE(fresh.image.empty());
    }
    // Counted over all the refusals together: the check comes before the screen is read.
    EXPECT_EQ(testsupport::consoleCalls().rectReads, 0);
}

TEST_F(TextWindowTest, OtherFrameTypesGiveBlankBorders) {
    for (const int16_t type : {int16_t{0}, int16_t{3}, int16_t{-5}, FRAME_NONE}) {
        fillPattern();
        const screencheck::Expected before = screencheck::fromScreen();
        ASSERT_EQ(CreateTextWindow(w, 20, 8, 40, 12, 2, 14, type, SHADOW_NONE), 0);
        // Any type other than single or double is stored as FRAME_NONE, so the record holds one
        // value for blank borders.
        EXPECT_EQ(w.frameType, FRAME_NONE);
        ShowTextWindow(w);
        screencheck::Expected want = before;
        screencheck::paintFrame(want, 20, 8, 40, 12, kBlankBorder, 0x2E);
        EXPECT_TRUE(screencheck::matches(want)) << "frame " << type;
        DestroyTextWindow(w);
    }
}

TEST_F(TextWindowTest, DimAndBlackShadows) {
    const screencheck::Expected before = screencheck::fromScreen();
    ASSERT_EQ(CreateTextWindow(w, 10, 5, 30, 15, 3, 0, FRAME_SINGLE, SHADOW_DIM), 0);
    ShowTextWindow(w);
    screencheck::Expected want = before;
    screencheck::paintFrame(want, 10, 5, 30, 15, screencheck::kSingle, 0x30);
    for (int row = 6; row <= 15; ++row) {  // V = 2: from framed row 2
        // The dim shadow keeps the letter that lay beneath and changes only the attribute to 0x07,
        // which is why the expected letter comes from the pattern.
        for (int col = 31; col <= 32; ++col)
            screencheck::paint(want, col, row, patternCh(col, row), 0x07);
    }
    for (int col = 11; col <= 32; ++col)  // S = 2
        screencheck::paint(want, col, 16, patternCh(col, 16), 0x07);
    EXPECT_TRUE(screencheck::matches(want));
    // The shown window is taken off the screen here, so `before` is valid again as the background
    // for the black shadow below.
    DestroyTextWindow(w);

    ASSERT_EQ(CreateTextWindow(w, 10, 5, 30, 15, 3, 0, FRAME_SINGLE, SHADOW_BLACK), 0);
    ShowTextWindow(w);
    want = before;
    screencheck::paintFrame(want, 10, 5, 30, 15, screencheck::kSingle, 0x30);
    screencheck::paintRect(want, 31, 6, 32, 15, kBlock, 0x00);
    screencheck::paintRect(want, 11, 16, 32, 16, kBlock, 0x00);
    EXPECT_TRUE(screencheck::matches(want));
}

TEST_F(TextWindowTest, OneRowWindowIsItsTopBorderOnly) {
    const screencheck::Expected before = screencheck::fromScreen();
    ASSERT_EQ(CreateTextWindow(w, 10, 5, 30, 5, 1, 15, FRAME_DOUBLE, SHADOW_GREY), 0);
    // The rectangle is enlarged for the shadow although no shadow cell is painted: the margin
    // cells hold their old contents, and showing the window leaves them as they were.
    expectStored(w, 10, 5, 32, 6);
    ShowTextWindow(w);
    screencheck::Expected want = before;
    // The row is made of the left corner 201, the run of 205 and the right corner 187; there is no
    // room left for sides or a bottom border.
    screencheck::paint(want, 10, 5, 201, 0x1F);
    screencheck::paintRect(want, 11, 5, 29, 5, 205, 0x1F);
    screencheck::paint(want, 30, 5, 187, 0x1F);
    EXPECT_TRUE(screencheck::matches(want));
}

TEST_F(TextWindowTest, HideBeforeShowPutsBackTheCellsReadAtCreation) {
    const screencheck::Expected atCreation = screencheck::fromScreen();
    ASSERT_EQ(CreateTextWindow(w, 10, 5, 30, 12, 1, 15, FRAME_SINGLE, SHADOW_GREY), 0);
    // The screen changes after creation, so old and new cells can be told apart when the window is
    // hidden.
    fillPattern(3);
    screencheck::Expected want = screencheck::fromScreen();
    testsupport::consoleCalls() = {};
    HideTextWindow(w);
    // The whole stored rectangle comes back, shadow margin included: two columns past 30 and one
    // row past 12. The cells around it keep the new fill.
    for (int row = 5; row <= 13; ++row) {
        for (int col = 10; col <= 32; ++col)
            want.cells[(row - 1) * 80 + col - 1] = atCreation.cells[(row - 1) * 80 + col - 1];
    }
    EXPECT_TRUE(screencheck::matches(want));
    EXPECT_EQ(testsupport::consoleCalls().rectWrites, 1);
    EXPECT_EQ(testsupport::consoleCalls().rectReads, 0);
    EXPECT_EQ(w.shown, 0);
}

TEST_F(TextWindowTest, SecondShowOnlyRepaints) {
    const screencheck::Expected before = screencheck::fromScreen();
    ASSERT_EQ(CreateTextWindow(w, 10, 5, 30, 12, 1, 15, FRAME_SINGLE, SHADOW_GREY), 0);
    ShowTextWindow(w);
    const screencheck::Expected shown = screencheck::fromScreen();
    // Damage inside the box proves that the second call paints again and does not return early
    // because the window is already shown.
    platform::conPutText(15, 8, 15, 8, std::vector<uint8_t>{'!', 0x70});  // scribble on it
    testsupport::consoleCalls() = {};
    ShowTextWindow(w);
    EXPECT_TRUE(screencheck::matches(shown));
    // A read here would save the window's own picture as the background, and hiding could then
    // never bring back the original cells.
    EXPECT_EQ(testsupport::consoleCalls().rectReads, 0);
    EXPECT_EQ(testsupport::consoleCalls().rectWrites, 1);
    // The background saved by the first show is still the one put back.
    HideTextWindow(w);
    EXPECT_TRUE(screencheck::matches(before));
}

TEST_F(TextWindowTest, DestroyRestoresOnlyAShownWindow) {
    const screencheck::Expected before = screencheck::fromScreen();
    ASSERT_EQ(CreateTextWindow(w, 10, 5, 30, 12, 1, 15, FRAME_SINGLE, SHADOW_GREY), 0);
    testsupport::consoleCalls() = {};
    DestroyTextWindow(w);
    // A window that was never shown has nothing to take off the screen, so destroying it must not
    // write the cells saved at creation over newer contents.
    EXPECT_EQ(testsupport::consoleCalls().rectWrites, 0);
    EXPECT_TRUE(w.image.empty());
    EXPECT_TRUE(w.savedBackground.empty());
    expectStored(w, 10, 5, 32, 13);  // the other fields keep their values

    // A destroyed record can be used again for a new window without any further preparation.
    ASSERT_EQ(CreateTextWindow(w, 10, 5, 30, 12, 1, 15, FRAME_SINGLE, SHADOW_GREY), 0);
    ShowTextWindow(w);
    DestroyTextWindow(w);
    EXPECT_TRUE(screencheck::matches(before));
    EXPECT_EQ(w.shown, 0);
    EXPECT_TRUE(w.image.empty());
}

TEST_F(TextWindowTest, MoveRestoresTheOldPlaceAndShowsAtTheNew) {
    const screencheck::Expected before = screencheck::fromScreen();
    ASSERT_EQ(CreateTextWindow(w, 10, 5, 30, 12, 1, 15, FRAME_SINGLE, SHADOW_GREY), 0);
    ShowTextWindow(w);
    testsupport::consoleCalls() = {};
    ASSERT_EQ(MoveTextWindow(w, 40, 10), 0);
    // The 23 by 9 stored size is kept; only the corner changes, by 30 columns and 5 rows.
    expectStored(w, 40, 10, 62, 18);
    EXPECT_EQ(w.shown, 1);
    screencheck::Expected want = before;
    screencheck::paintFrame(want, 40, 10, 60, 17, screencheck::kSingle, 0x1F);
    screencheck::paintRect(want, 61, 11, 62, 17, kBlock, 0x08);
    screencheck::paintRect(want, 41, 18, 62, 18, kBlock, 0x08);
    // The unpainted shadow cells carry what lay beside the old place.
    for (int col = 61; col <= 62; ++col)
        screencheck::paint(want, col, 10, patternCh(col - 30, 5), kPatternAttr);
    screencheck::paint(want, 40, 18, patternCh(10, 13), kPatternAttr);
    EXPECT_TRUE(screencheck::matches(want));
    // One write puts the old place back and one paints the new; the read between them saves the
    // cells at the new place.
    EXPECT_EQ(testsupport::consoleCalls().rectWrites, 2);
    EXPECT_EQ(testsupport::consoleCalls().rectReads, 1);

    // Brings back the plain pattern, which needs both the old place restored by the move and the
    // new place saved by it.
    HideTextWindow(w);
    EXPECT_TRUE(screencheck::matches(before));
}

TEST_F(TextWindowTest, MoveOffTheScreenIsRefused) {
    ASSERT_EQ(CreateTextWindow(w, 10, 5, 30, 12, 1, 15, FRAME_SINGLE, SHADOW_GREY), 0);
    ShowTextWindow(w);
    const screencheck::Expected shown = screencheck::fromScreen();
    testsupport::consoleCalls() = {};
    EXPECT_EQ(MoveTextWindow(w, 0, 5), 1);
    // The check uses the stored rectangle, shadow included: 59 + 22 = 81, and 18 + 8 = 26 in the
    // next line.
    EXPECT_EQ(MoveTextWindow(w, 59, 5), 1);            // x2 would be 81
    EXPECT_EQ(MoveTextWindowNoRestore(w, 10, 18), 1);  // y2 would be 26
    expectStored(w, 10, 5, 32, 13);
    EXPECT_TRUE(screencheck::matches(shown));
    // A refusal must come before the old place is restored, or the window would vanish while still
    // marked as shown.
    EXPECT_EQ(testsupport::consoleCalls().rectWrites, 0);
    // A move may bring the shadow onto the last column and row.
    EXPECT_EQ(MoveTextWindow(w, 58, 17), 0);
    // 58 + 22 = 80 and 17 + 8 = 25 just fit. Moving allows one more column and row than the room
    // asked for a shadow at creation.
    expectStored(w, 58, 17, 80, 25);
}

TEST_F(TextWindowTest, MoveOfAHiddenWindowFirstPutsBackWhatItLastSaved) {
    const screencheck::Expected atCreation = screencheck::fromScreen();
    ASSERT_EQ(CreateTextWindow(w, 10, 5, 30, 12, 1, 15, FRAME_SINGLE, SHADOW_NONE), 0);
    fillPattern(5);
    // The window was never shown, but the move still writes the cells saved at creation over the
    // newer fill at the old place, and then shows the window at the new one.
    ASSERT_EQ(MoveTextWindow(w, 40, 5), 0);
    for (int col = 10; col <= 30; ++col) {
        EXPECT_EQ(TestPlatform::cell(col, 5), atCreation.cells[4 * 80 + col - 1]) << col;
        EXPECT_EQ(TestPlatform::cell(col, 12), atCreation.cells[11 * 80 + col - 1]) << col;
    }
    // The top-left and bottom-right corners of the single frame are enough to show that the
    // picture arrived.
    EXPECT_EQ(TestPlatform::ch(40, 5), 218);
    EXPECT_EQ(TestPlatform::ch(60, 12), 217);
}

TEST_F(TextWindowTest, MoveNoRestoreLeavesThePictureBehind) {
    const screencheck::Expected before = screencheck::fromScreen();
    ASSERT_EQ(CreateTextWindow(w, 10, 5, 30, 12, 1, 15, FRAME_SINGLE, SHADOW_NONE), 0);
    ShowTextWindow(w);
    testsupport::consoleCalls() = {};
    ASSERT_EQ(MoveTextWindowNoRestore(w, 40, 10), 0);
    EXPECT_EQ(testsupport::consoleCalls().rectReads, 0);  // already shown: nothing saved
    EXPECT_EQ(testsupport::consoleCalls().rectWrites, 1);
    screencheck::Expected want = before;
    screencheck::paintFrame(want, 10, 5, 30, 12, screencheck::kSingle, 0x1F);
    screencheck::paintFrame(want, 40, 10, 60, 17, screencheck::kSingle, 0x1F);
    EXPECT_TRUE(screencheck::matches(want));

    // The saved cells are still those of the old place; hiding puts them here.
    HideTextWindow(w);
    for (int row = 10; row <= 17; ++row) {
        for (int col = 40; col <= 60; ++col) {
            // The source is 5 rows up and 30 columns left: (row - 5 - 1) * 80 + (col - 30 - 1).
            // Whoever uses this move on a shown window has to expect the old background at the new
            // place.
            EXPECT_EQ(TestPlatform::cell(col, row), before.cells[(row - 6) * 80 + col - 31]);
        }
    }
}

TEST_F(TextWindowTest, MoveNoRestoreOfAHiddenWindowIsMoveAndShow) {
    const screencheck::Expected before = screencheck::fromScreen();
    ASSERT_EQ(CreateTextWindow(w, 10, 5, 30, 12, 1, 15, FRAME_SINGLE, SHADOW_NONE), 0);
    // As the window is not shown yet, this call saves the cells at the new place before painting,
    // so the hide below restores correctly. The cells saved at creation are given up.
    ASSERT_EQ(MoveTextWindowNoRestore(w, 40, 10), 0);
    screencheck::Expected want = before;
    screencheck::paintFrame(want, 40, 10, 60, 17, screencheck::kSingle, 0x1F);
    EXPECT_TRUE(screencheck::matches(want));
    HideTextWindow(w);
    EXPECT_TRUE(screencheck::matches(before));
}

TEST_F(TextWindowTest, OutOfMemoryRefusesTheWindow) {
    // With 0 the first block is refused; with 1 the first is granted and the next refused, so a
    // buffer already obtained has to be released again. Both ways the caller sees result 1 and two
    // empty buffers.
    for (const long allowed : {0L, 1L}) {
        processfaults::failHeapBlocksAfter(allowed);
        EXPECT_EQ(CreateTextWindow(w, 10, 5, 30, 12, 1, 15, FRAME_SINGLE, SHADOW_NONE), 1);
        EXPECT_TRUE(w.image.empty());
        EXPECT_TRUE(w.savedBackground.empty());
        processfaults::failHeapBlocksAfter(-1);
    }
    // Using the refused record draws nothing and does not crash.
    const screencheck::Expected before = screencheck::fromScreen();
    ShowTextWindow(w);
    HideTextWindow(w);
    DestroyTextWindow(w);
    EXPECT_TRUE(screencheck::matches(before));
    // The same record works once memory is available, so a failed creation leaves nothing behind
    // that blocks a retry.
    EXPECT_EQ(CreateTextWindow(w, 10, 5, 30, 12, 1, 15, FRAME_SINGLE, SHADOW_NONE), 0);
}

TEST_F(TextWindowTest, SnapshotSavesAndRestoresTheWholeScreen) {
    const screencheck::Expected empty = screencheck::fromScreen();
    // Arguments other than save and restore only ask for the current slot, so 0 and, further down,
    // 7 change nothing. With an empty slot the answer is null, and a restore writes nothing.
    EXPECT_EQ(ScreenSnapshot(0), nullptr);
    EXPECT_EQ(ScreenSnapshot(SNAP_RESTORE), nullptr);
    EXPECT_TRUE(screencheck::matches(empty));

    fillPattern(1);
    // This pointer is only tested for null: the next save replaces the snapshot, so its contents
    // must not be read after that.
    const uint8_t* first = ScreenSnapshot(SNAP_SAVE);
    ASSERT_NE(first, nullptr);
    fillPattern(2);
    const screencheck::Expected second = screencheck::fromScreen();
    const uint8_t* saved = ScreenSnapshot(SNAP_SAVE);  // replaces the first
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(ScreenSnapshot(7), saved);
    for (int i = 0; i < 80 * 25; ++i) {
        // The snapshot is laid out row by row as character then attribute, 4000 bytes for 80 by 25
        // cells.
        ASSERT_EQ(saved[2 * i], second.cells[i].ch);
        ASSERT_EQ(saved[2 * i + 1], second.cells[i].attr);
    }

    fillPattern(4);
    testsupport::consoleCalls() = {};
    // A restore returns null even when it succeeds, so the result cannot be used to tell success
    // from an empty slot.
    EXPECT_EQ(ScreenSnapshot(SNAP_RESTORE), nullptr);
    EXPECT_TRUE(screencheck::matches(second));
    EXPECT_EQ(testsupport::consoleCalls().rectWrites, 1);
    EXPECT_EQ(ScreenSnapshot(0), nullptr);  // the slot is empty again
}

TEST_F(TextWindowTest, SnapshotWithoutMemoryLeavesTheSlotEmpty) {
    ASSERT_NE(ScreenSnapshot(SNAP_SAVE), nullptr);
    processfaults::failHeapBlocksAfter(0);
    // The old snapshot is dropped even though the new one cannot be had. A caller that gets null
    // here has lost the earlier picture as well, and the restore below has nothing to write.
    EXPECT_EQ(ScreenSnapshot(SNAP_SAVE), nullptr);
    EXPECT_EQ(ScreenSnapshot(0), nullptr);
    const screencheck::Expected before = screencheck::fromScreen();
    EXPECT_EQ(ScreenSnapshot(SNAP_RESTORE), nullptr);
    EXPECT_TRUE(screencheck::matches(before));
}

}  // namespace
