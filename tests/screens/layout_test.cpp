/*
 * Draws the run's title bar, status panel, report window, record meter and ignored-switch notice
 * on a simulated console, then compares the screen cell by cell with a picture painted by hand.
 * Most tests take a snapshot, call the layout code and paint the expected change onto that
 * snapshot, so a stray write anywhere else fails too. The run windows must be created before a
 * refresh can show them, and a report window must be open before the meter draws in it. Call
 * counters are zeroed just before the step whose console writes are being counted.
 */
#include "screens/layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/runtime.h"
#include "screens/key_table.h"
#include "support/console_calls.h"
#include "support/process_faults.h"
#include "support/test_platform.h"
#include "winkit/screen_check.h"
#include "winkit/screen_window.h"
#include "winkit/text_window.h"

namespace {

using testsupport::TestPlatform;

// The same bytes appear as '\xDB' and '\xB0' where whole meter rows are compared as strings, so
// these values and those literals have to change together.
constexpr uint8_t kBlock = 219;
constexpr uint8_t kLightShade = 176;
// No expected drawing in these tests uses this attribute, so a cell that still carries it, with
// the '.' from fillScreen, was left untouched.
constexpr uint8_t kFillAttr = 0x5A;

// The panel's view of a rule line; the description is what the run shows
// for the area, its path when the area has no description.
StatusView viewOf(const char* area, const char* search, const char* location,
                  const char* criteria) {
    // Logging and dryRun keep their defaults here; a test that needs them sets them on the
    // returned view.
    StatusView view;
    view.description = area;
    view.searchText = search;
    view.locationWord = location;
    view.criteriaWord = criteria;
    return view;
}

// The title bar's help line as it shows: key names white, descriptions yellow.
void paintHelpLine(screencheck::Expected& e) {
    struct Piece {
        const char* text;
        uint8_t attr;
    };
    const Piece pieces[] = {
        {"F1 ", 0x4F}, {"Skip Current Search   ", 0x4E},
        {"F2 ", 0x4F}, {"Skip Current Message Area   ", 0x4E},
        {"F3 ", 0x4F}, {"Immediate Exit", 0x4E},
    };
    int col = 4;
    // Each piece starts where the one before it ended: "F1 " at column 4 moves col to 7, and the
    // 22 characters of its label move it to 29 for "F2 ".
    for (const Piece& p : pieces) {
        screencheck::paintText(e, col, 2, p.text, p.attr);
        col += static_cast<int>(std::string(p.text).size());
    }
    EXPECT_EQ(col, 77);  // 73 characters on columns 4-76
}

// A cleared panel row: black on blue blanks across the interior.
void paintClearedRow(screencheck::Expected& e, int row) {
    // Columns 13-67 are the 55 cells between the panel's side borders on columns 12 and 68. The
    // attribute is 0x10, not the 0x1F of the panel's other blanks, so a row that was cleared for
    // new text can be told from one that was not.
    screencheck::paintRect(e, 13, row, 67, row, ' ', 0x10);
}

// Base fixture: a simulated console filled with a known pattern, plus the two run windows, which
// stay uncreated until a test calls createRunWindows. TearDown destroys both windows after every
// test, including the report and meter tests that never create them.
class Layout : public testing::Test {
  protected:
    void SetUp() override { TestPlatform::fillScreen('.', kFillAttr); }
    void TearDown() override {
        // Heap failure is switched off first, so that a test which stopped early cannot leave
        // later allocations failing.
        processfaults::failHeapBlocksAfter(-1);
        DestroyTextWindow(windows.titleBar);
        DestroyTextWindow(windows.statusPanel);
    }
    TestPlatform tp;
    RunWindows windows;
    StatusView view;  // an empty rule line
};

TEST_F(Layout, RunWindowsAreCreatedUnseen) {
    // Creation must not draw, so the snapshot taken before it still has to match afterwards and no
    // rectangle write may have been counted.
    const screencheck::Expected before = screencheck::fromScreen();
    createRunWindows(windows);
    EXPECT_TRUE(windows.created);
    EXPECT_TRUE(screencheck::matches(before));
    EXPECT_EQ(testsupport::consoleCalls().rectWrites, 0);
    EXPECT_EQ(windows.titleBar.shown, 0);
    EXPECT_EQ(windows.statusPanel.shown, 0);
    // The panel's right and bottom edges take in its shadow: the frame ends on column 68 and row
    // 14, and the shadow adds two columns and one row, which gives 70 and 15. The title bar has no
    // shadow, so its edges are those of its frame.
    EXPECT_EQ(windows.titleBar.x1, 2);
    EXPECT_EQ(windows.titleBar.y2, 3);
    EXPECT_EQ(windows.titleBar.x2, 78);
    EXPECT_EQ(windows.statusPanel.x2, 70);
    EXPECT_EQ(windows.statusPanel.y2, 15);
    EXPECT_EQ(windows.statusPanel.shadowKind, SHADOW_GREY);
}

TEST_F(Layout, FirstRefreshShowsTheTitleBarAndThePanel) {
    view = viewOf("C:\\GT\\MSGS\\AREA1\\", "hello", "SUBJECT", "ANY");
    const screencheck::Expected before = screencheck::fromScreen();
    createRunWindows(windows);
    // Zeroed after creation, so the counts at the end of the test belong to the refresh alone.
    testsupport::consoleCalls() = {};
    refreshStatusPanel(windows, view);

    // The picture is painted in layers, and a later call covers an earlier one, so frames come
    // before shadows and text, and a cleared row comes before the text that stands on it.
    screencheck::Expected want = before;
    screencheck::paintFrame(want, 2, 1, 78, 3, screencheck::kSingle, 0x4F);
    paintHelpLine(want);
    screencheck::paintFrame(want, 12, 4, 68, 14, screencheck::kDouble, 0x1F);
    screencheck::paintRect(want, 69, 5, 70, 14, kBlock, 0x08);
    screencheck::paintRect(want, 19, 15, 70, 15, kBlock, 0x08);
    // Panel texts are centred on the 55 interior columns, with an odd leftover cell going to the
    // left margin. These 12 characters leave 43 blanks, 22 of them on the left, so the text starts
    // on column 13 + 22 = 35. The columns below follow the same rule.
    screencheck::paintText(want, 35, 5, "CULLWARD 3.1", 0x1F);
    screencheck::paintText(want, 31, 7, "Currently Processing", 0x1B);
    // Rows 8, 10, 11 and 12 hold the view's own texts and are blanked across before printing. The
    // heading, version and logging rows keep the panel's 0x1F blanks around their text.
    paintClearedRow(want, 8);
    screencheck::paintText(want, 32, 8, "C:\\GT\\MSGS\\AREA1\\", 0x1F);
    paintClearedRow(want, 10);
    screencheck::paintText(want, 29, 10, "Searching For:   'hello'", 0x1E);
    paintClearedRow(want, 11);
    screencheck::paintText(want, 28, 11, "Search Location: 'SUBJECT'", 0x1E);
    paintClearedRow(want, 12);
    screencheck::paintText(want, 33, 12, "Criteria: 'ANY'", 0x1E);
    screencheck::paintText(want, 32, 13, "Logging: DISABLED", 0x1E);
    EXPECT_TRUE(screencheck::matches(want));

    // Composed unseen, then each window read once and written once.
    EXPECT_EQ(testsupport::consoleCalls().rectReads, 2);
    EXPECT_EQ(testsupport::consoleCalls().rectWrites, 2);
    EXPECT_EQ(testsupport::consoleCalls().stringWrites, 0);
    EXPECT_EQ(windows.statusPanel.shown, 1);
    EXPECT_EQ(windows.titleBar.shown, 1);
}

// The help line is built from the key table. One wider than the title bar
// would be cut by the window kit without a word, so a key table that makes
// it so is named here (the build stops on it too).
TEST_F(Layout, KeyHelpLineFitsTheTitleBar) {
    createRunWindows(windows);
    const std::string line = keyHelpLine();
    std::string shown;  // the line without its colour codes ("//" and a letter)
    for (std::size_t i = 0; i < line.size(); ++i) {
        // A colour code takes three characters. Adding 2 here and letting the loop add 1 steps
        // over the whole code.
        if (line.compare(i, 2, "//") == 0) {
            i += 2;
            continue;
        }
        shown += line[i];
    }
    // The side borders take one column each, so a bar on columns 2-78 leaves 3-77, which is 75
    // columns for the help line.
    const int left = windows.titleBar.x1 + 1;
    const int right = windows.titleBar.x2 - 1;
    ASSERT_LE(static_cast<int>(shown.size()), right - left + 1)
        << "the key-help line \"" << shown << "\" is " << shown.size()
        << " columns wide, and the title bar holds " << right - left + 1
        << ": the window kit would cut it. Shorten a label, or give a second key of an action "
           "already named a null label in src/screens/key_table.cpp.";
    // The width check above is an ASSERT, so the drawing is reached only with a line that fits.
    // Finding it whole on row 2 then shows that nothing was cut.
    refreshStatusPanel(windows, view);
    EXPECT_NE(TestPlatform::rowText(2, left, right).find(shown), std::string::npos)
        << TestPlatform::rowText(2, left, right);
}

TEST_F(Layout, DescriptionLoggingAndDryRun) {
    view = viewOf("Local Chatter", "hello", "SUBJECT", "ANY");
    view.logging = true;
    view.dryRun = true;
    createRunWindows(windows);
    refreshStatusPanel(windows, view);
    // The 13 characters of the description leave 42 of the 55 columns, 21 on each side. Comparing
    // the full row also shows that nothing else stands on it.
    EXPECT_EQ(TestPlatform::rowText(8, 13, 67),
              std::string(21, ' ') + "Local Chatter" + std::string(21, ' '));
    EXPECT_EQ(TestPlatform::rowText(13, 32, 49), " Logging: ENABLED ");
    // Mind the argument order: attr, ch and cell take the column first, while rowText takes the
    // row first and then its two end columns.
    EXPECT_EQ(TestPlatform::attr(33, 13), 0x1E);
    EXPECT_EQ(TestPlatform::rowText(6, 23, 57), " DRY RUN - NOTHING WILL BE CHANGED ");
    // The warning's own colour covers exactly its 33 characters on columns 24-56. The blank before
    // it, on column 23, keeps the panel colour.
    for (int col = 24; col <= 56; ++col)
        EXPECT_EQ(TestPlatform::attr(col, 6), 0x1C) << col;
    EXPECT_EQ(TestPlatform::attr(23, 6), 0x1F);
}

TEST_F(Layout, WithoutDryRunPanelRowTwoStaysEmpty) {
    createRunWindows(windows);
    refreshStatusPanel(windows, view);
    // The attribute is checked as well as the character, because a row blanked in another colour
    // would read as empty text and still show.
    for (int col = 13; col <= 67; ++col) {
        EXPECT_EQ(TestPlatform::ch(col, 6), ' ') << col;
        EXPECT_EQ(TestPlatform::attr(col, 6), 0x1F) << col;
    }
}

TEST_F(Layout, ShorterTextsLeaveNoRemnant) {
    createRunWindows(windows);
    // The first refresh puts long texts on all four variable rows; the second replaces each with a
    // shorter one. A row printed without being cleared would keep the ends of the old text on both
    // sides, since the texts are centred.
    refreshStatusPanel(windows, viewOf("C:\\A\\VERY\\LONG\\PATH\\TO\\SOME\\AREA\\",
                                       "a rather long search text", "RECEIVER", "IN_RECEIVED"));
    refreshStatusPanel(windows, viewOf("C:\\B\\", "x", "ANY", "BAGGED"));
    const std::string blanks(55, ' ');
    auto expectRow = [&](int row, int col, const std::string& text) {
        std::string want = blanks;
        // Column 13 is the first interior column, so a text at screen column 38 goes in at index
        // 25 of the 55 blanks.
        want.replace(static_cast<std::size_t>(col - 13), text.size(), text);
        EXPECT_EQ(TestPlatform::rowText(row, 13, 67), want) << "row " << row;
    };
    expectRow(8, 38, "C:\\B\\");
    expectRow(10, 31, "Searching For:   'x'");
    expectRow(11, 30, "Search Location: 'ANY'");
    expectRow(12, 32, "Criteria: 'BAGGED'");
}

TEST_F(Layout, TextsArePrintedAsTheyAreAndCutAtTheInterior) {
    // At 99 characters the path is wider than the 55 interior columns. The row is read from 12 to
    // 68 so that both border characters are compared too; a text running over would replace one of
    // them.
    const std::string longPath(99, 'P');
    createRunWindows(windows);
    // The search text holds "%s" on purpose: it has to be printed as plain data, because passed on
    // as a format string it would be taken for a conversion.
    refreshStatusPanel(windows, viewOf(longPath.c_str(), "50%s off", "SUBJECT", "ANY"));
    EXPECT_EQ(TestPlatform::rowText(8, 12, 68), "\xBA" + std::string(55, 'P') + "\xBA");
    EXPECT_EQ(TestPlatform::rowText(10, 27, 53), "Searching For:   '50%s off'");
}

TEST_F(Layout, RefreshWipesAnAlertBoxAway) {
    createRunWindows(windows);
    refreshStatusPanel(windows, view);
    const screencheck::Expected shown = screencheck::fromScreen();
    // The box covers rows 3-10, so it hides the bottom border of the title bar as well as part of
    // the panel. One refresh has to bring both windows back.
    OpenScreenWindow(15, 3, 65, 10, 4, 14, FRAME_DOUBLE, 0);
    CenterLine("Something Went Wrong");
    refreshStatusPanel(windows, view);
    EXPECT_TRUE(screencheck::matches(shown));
}

TEST_F(Layout, OutOfMemoryAtStartUpLeavesNothingToDraw) {
    // With zero blocks allowed, the first allocation inside createRunWindows already fails. The
    // limit is lifted again before the snapshot so that the failure hits creation alone.
    processfaults::failHeapBlocksAfter(0);
    createRunWindows(windows);
    EXPECT_FALSE(windows.created);
    processfaults::failHeapBlocksAfter(-1);
    const screencheck::Expected before = screencheck::fromScreen();
    // A refresh on windows that were not created must return without drawing, so the program can
    // go on with no panel on its screen.
    refreshStatusPanel(windows, view);
    EXPECT_TRUE(screencheck::matches(before));
}

// Checks the console's active window in screen coordinates and the cursor at its top left cell.
// The cursor position is relative to that window, so (1, 1) means column left, row top.
void expectActiveWindow(int left, int top, int right, int bottom) {
    EXPECT_TRUE(screencheck::windowIs(left, top, right, bottom));
    EXPECT_TRUE(screencheck::cursorAt(1, 1));
}

std::string lines(int n) {
    return std::string(static_cast<std::size_t>(n), '\xC4');
}

// The title fills the 69 interior columns 6-74: 26 characters of text with its end pieces, and 43
// line characters split 21 and 22.
const std::string kDeletedTitle = lines(21) + "\xB4 Deleted Message Report \xC3" + lines(22);

TEST_F(Layout, ReportWindowWithTheMeter) {
    const screencheck::Expected before = screencheck::fromScreen();
    // The second argument is noMeter, so false asks for the meter. It adds the label on row 17 and
    // the 50 cell bar on columns 16-65 of row 18, both above the title.
    openReportWindow(ReportKind::Deleted, false);
    screencheck::Expected want = before;
    screencheck::paintFrame(want, 5, 16, 75, 23, screencheck::kDouble, 0x0F);
    screencheck::paintRect(want, 6, 17, 74, 17, ' ', 0x0E);
    screencheck::paintText(want, 31, 17, "Message - O - Meter", 0x0E);
    screencheck::paintRect(want, 16, 18, 65, 18, kLightShade, 0x0F);
    screencheck::paintText(want, 6, 19, kDeletedTitle, 0x0F);
    screencheck::paintRect(want, 76, 17, 77, 24, kBlock, 0x08);
    screencheck::paintRect(want, 15, 24, 77, 24, kBlock, 0x08);
    EXPECT_TRUE(screencheck::matches(want));
    expectActiveWindow(6, 20, 74, 22);
    EXPECT_EQ(platform::consoleState().attribute, 0x0F);
}

TEST_F(Layout, ReportWindowWithoutTheMeter) {
    const screencheck::Expected before = screencheck::fromScreen();
    openReportWindow(ReportKind::Deleted, true);
    screencheck::Expected want = before;
    // Without the meter the frame starts two rows lower, on row 18. The title row and the text
    // window on rows 20-22 stay where they are, so report lines land in the same place either way.
    screencheck::paintFrame(want, 5, 18, 75, 23, screencheck::kDouble, 0x0F);
    screencheck::paintText(want, 6, 19, kDeletedTitle, 0x0F);
    screencheck::paintRect(want, 76, 19, 77, 24, kBlock, 0x08);
    screencheck::paintRect(want, 15, 24, 77, 24, kBlock, 0x08);
    EXPECT_TRUE(screencheck::matches(want));
    expectActiveWindow(6, 20, 74, 22);
}

TEST_F(Layout, ReportTitles) {
    struct Case {
        ReportKind kind;
        std::string title;  // as it shows on columns 6-74
    };
    // The 70-character header title loses its last line piece to the cut.
    const std::string changed = lines(18) + "\xB4 Changed Message Header Report \xC3" + lines(18);
    const std::string bagged = lines(18) + "\xB4 Marked Bagged Message Report \xC3" + lines(19);
    const Case cases[] = {
        {ReportKind::ChangedHeaders, changed},
        {ReportKind::MarkedBagged, bagged},
        {ReportKind::Deleted, kDeletedTitle},
    };
    for (const bool noMeter : {false, true}) {
        for (const Case& c : cases) {
            // Refilled for every case, so a title left by the previous one cannot make this one
            // pass.
            TestPlatform::fillScreen('.', kFillAttr);
            openReportWindow(c.kind, noMeter);
            // A wrong count of line characters in the table above stops here, before it can look
            // like a drawing error.
            ASSERT_EQ(c.title.size(), 69u);
            EXPECT_EQ(TestPlatform::rowText(19, 5, 75), "\xBA" + c.title + "\xBA")
                << static_cast<int>(c.kind) << " " << noMeter;
        }
    }
}

// A GLOBAL walk refreshes the panel for every area and writes only the rows
// whose text changed; whatever the refresh before it showed, and whatever
// was drawn over the panel since, it shows what a first refresh shows.
TEST_F(Layout, ARefreshShowsWhatAFirstRefreshOfItsViewShows) {
    // This view is also the first entry of the list below, which covers the case where no text
    // changed and yet the box drawn over the panel has to go.
    const StatusView before = viewOf("C:\\BBS\\A001\\", "needle", "SUBJECT", "ANY");
    const StatusView afters[] = {
        before,
        viewOf("Local Chatter", "needle", "SUBJECT", "ANY"),
        viewOf("C:\\B\\", "x", "ANY", "BAGGED"),
        viewOf("C:\\A\\VERY\\LONG\\PATH\\TO\\SOME\\AREA\\", "a rather long search text", "RECEIVER",
               "IN_RECEIVED"),
    };
    for (const StatusView& after : afters) {
        SCOPED_TRACE(after.description);
        TestPlatform::fillScreen('.', kFillAttr);
        RunWindows fresh;
        createRunWindows(fresh);
        refreshStatusPanel(fresh, after);
        // The reference picture comes from windows that have never shown anything, so no row can
        // have been skipped as unchanged.
        const screencheck::Expected first = screencheck::fromScreen();

        TestPlatform::fillScreen('.', kFillAttr);
        RunWindows walked;
        createRunWindows(walked);
        refreshStatusPanel(walked, before);
        // Drawn between the two refreshes, so comparing the new texts with the previous ones is
        // not enough: the covered cells must be written again even where the text is the same.
        OpenScreenWindow(15, 3, 65, 10, 4, 14, FRAME_DOUBLE, 0);
        CenterLine("Something Went Wrong");
        refreshStatusPanel(walked, after);
        EXPECT_TRUE(screencheck::matches(first));
    }
}

// Each area's report window: whatever the area before it left on the screen
// (its bar filled, report lines, an alert over it, another window), the
// window reopened leaves the screen and the console exactly as a full draw
// does.
TEST_F(Layout, AReopenedReportWindowIsTheOneAFullDrawLeaves) {
    struct Case {
        const char* what;
        void (*between)();
        ReportKind kind;
        bool noMeter;
    };
    const Case cases[] = {
        {"nothing", [] {}, ReportKind::Deleted, false},
        {"a full bar", [] { updateMeter(10, 10.0f); }, ReportKind::Deleted, false},
        {"a bar part way and a report line",
         [] {
             updateMeter(3, 10.0f);
             platform::conPuts("\n\r a report line");
         },
         ReportKind::Deleted, false},
        {"an alert over it",
         [] {
             OpenScreenWindow(15, 14, 65, 21, 4, 14, FRAME_DOUBLE, 0);
             CenterLine("Something Went Wrong");
         },
         ReportKind::Deleted, false},
        {"one cell of its shadow",
         [] {
             // One character and attribute pair, written straight to the corner of the shadow. It
             // is the smallest possible damage, outside the frame, and must still be noticed.
             const uint8_t pair[2] = {'x', 0x4E};
             platform::conPutText(77, 24, 77, 24, pair);
         },
         ReportKind::Deleted, false},
        {"a full bar, then another title", [] { updateMeter(10, 10.0f); },
         ReportKind::ChangedHeaders, false},
        {"a full bar, then no meter", [] { updateMeter(10, 10.0f); }, ReportKind::Deleted, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Plays one area change and returns the console state by value. The two runs differ only
        // in the last call, a full draw or a reopening, and the picture is new in each, so its
        // first use has no earlier window to build on.
        auto area = [&](bool reopened) {
            TestPlatform::fillScreen('.', kFillAttr);
            ReportWindowPicture picture;
            reopenReportWindow(picture, ReportKind::Deleted, false);
            // Colour, cursor and wrap are moved away from what a newly opened window leaves, so a
            // reopening that restored the cells but forgot the console settings would be caught.
            platform::conTextColor(10);
            platform::conGotoXY(4, 2);
            platform::conSetWrap(false);
            c.between();
            if (reopened)
                reopenReportWindow(picture, c.kind, c.noMeter);
            else
                openReportWindow(c.kind, c.noMeter);
            return platform::consoleState();
        };
        const platform::ConsoleState drawn = area(false);
        // The reopened run must come second: windowIs and cursorAt look at the live console, which
        // then holds the reopened window, and compare it with the saved state of the full draw.
        const platform::ConsoleState reopened = area(true);
        EXPECT_EQ(reopened.cells, drawn.cells);
        EXPECT_TRUE(
            screencheck::windowIs(drawn.winLeft, drawn.winTop, drawn.winRight, drawn.winBottom));
        EXPECT_TRUE(screencheck::cursorAt(drawn.curX, drawn.curY));
        EXPECT_EQ(reopened.attribute, drawn.attribute);
        EXPECT_EQ(reopened.wrap, drawn.wrap);
    }
}

// Over the window as the last area left it, only the bar is written again.
TEST_F(Layout, AReopenedReportWindowWritesOnlyItsBar) {
    ReportWindowPicture picture;
    reopenReportWindow(picture, ReportKind::Deleted, false);
    // A bar filled to the end makes the 50 bar cells the one difference from the remembered
    // window. The reopening below may therefore cost a single rectangle write, and the one after
    // it, with nothing changed, none at all.
    updateMeter(10, 10.0f);
    testsupport::consoleCalls() = {};
    reopenReportWindow(picture, ReportKind::Deleted, false);
    EXPECT_EQ(testsupport::consoleCalls().rectWrites, 1);
    EXPECT_EQ(testsupport::consoleCalls().stringWrites, 0);
    EXPECT_EQ(TestPlatform::rowText(18, 16, 65), std::string(50, '\xB0'));
    testsupport::consoleCalls() = {};
    reopenReportWindow(picture, ReportKind::Deleted, false);
    EXPECT_EQ(testsupport::consoleCalls().rectWrites, 0);
    EXPECT_EQ(testsupport::consoleCalls().stringWrites, 0);
}

// The last field is the number of filled cells expected out of the bar's 50.
struct MeterCase {
    int32_t index;
    float total;
    int cells;
};

// Adds an open report window with its meter to the base fixture. The base SetUp has to run first,
// since it fills the screen the window is drawn on.
class Meter : public Layout {
  protected:
    void SetUp() override {
        Layout::SetUp();
        openReportWindow(ReportKind::Deleted, false);
        // As the scan leaves the console between two report lines.
        platform::conTextColor(10);
        platform::conGotoXY(4, 2);
    }
};

TEST_F(Meter, CellsFromTheSinglePrecisionRatio) {
    // The cell count is the ratio times 50, cut down to a whole number and held within 0-50. The
    // ratio is in single precision, where 7/10 is slightly below 0.7, so the product falls just
    // short of 35 and gives 34; rounding that product back to single precision would give 35. 11
    // of 10 gives 50, while a negative index and a zero or NaN total give 0.
    const MeterCase cases[] = {
        {7, 10, 34}, {9, 10, 44},        {1, 2, 25},         {1, 3, 16},     {10, 10, 50},
        {1, 100, 0}, {2, 100, 0},        {3, 100, 1},        {100, 100, 50}, {0, 10, 0},
        {5, 0, 0},   {0, 0, 0},          {11, 10, 50},       {-1, 10, 0},    {32767, 1, 50},
        {1, NAN, 0}, {40000, 65535, 30}, {65535, 65535, 50},
    };
    for (const MeterCase& c : cases) {
        // Reopened for each case because the meter does not clear filled cells; the bar of an
        // earlier, larger case would otherwise remain.
        openReportWindow(ReportKind::Deleted, false);
        platform::conTextColor(10);
        platform::conGotoXY(4, 2);
        updateMeter(c.index, c.total);
        for (int col = 16; col <= 65; ++col) {
            // With 34 cells, columns 16-49 are filled and 50-65 keep the light shade.
            const bool filled = col < 16 + c.cells;
            ASSERT_EQ(TestPlatform::ch(col, 18), filled ? kBlock : kLightShade)
                << c.index << "/" << c.total << " col " << col;
            ASSERT_EQ(TestPlatform::attr(col, 18), filled ? 0x01 : 0x0F);
        }
        // The cells next to both ends of the bar must stay blank, which catches a count or a start
        // column that is off by one.
        EXPECT_EQ(TestPlatform::cell(66, 18), (platform::Cell{' ', 0x0F}));
        EXPECT_EQ(TestPlatform::cell(15, 18), (platform::Cell{' ', 0x0F}));
        EXPECT_TRUE(screencheck::windowIs(6, 20, 74, 22));
        EXPECT_TRUE(screencheck::cursorAt(4, 2));
        EXPECT_EQ(platform::consoleState().attribute, 0x0A);
    }
}

TEST_F(Meter, NothingToDrawTouchesNothing) {
    testsupport::consoleCalls() = {};
    updateMeter(5, 0.0f);
    // One of 100 is half a cell, which cuts down to 0, so like the zero total above it must not
    // cause a write.
    updateMeter(1, 100.0f);
    EXPECT_EQ(testsupport::consoleCalls().stringWrites, 0);
    EXPECT_EQ(testsupport::consoleCalls().rectWrites, 0);
}

TEST_F(Meter, FilledCellsAreNeverCleared) {
    updateMeter(9, 10.0f);
    // Nine of 10 filled 44 cells; one of 10 would be 5, but the bar stays at 44. Column 60 is read
    // as well, to show the first cell that is still empty.
    updateMeter(1, 10.0f);
    EXPECT_EQ(TestPlatform::rowText(18, 16, 60), std::string(44, '\xDB') + '\xB0');
    testsupport::consoleCalls() = {};
    updateMeter(7, 10.0f);
    EXPECT_EQ(testsupport::consoleCalls().stringWrites, 1);  // one write, not one per cell
}

TEST_F(Meter, ReportLinesLandWhereTheyWouldWithoutIt) {
    // Writes the same six report lines with or without meter calls in between. Six lines in a
    // window of three rows also make it scroll, so a cursor or window moved by the meter would
    // shift the text.
    auto report = [](bool withMeter) {
        TestPlatform::fillScreen('.', kFillAttr);
        openReportWindow(ReportKind::Deleted, false);
        for (int16_t record = 1; record <= 6; ++record) {
            if (withMeter)
                updateMeter(record, 6.0f);
            platform::conTextColor(record % 2 == 0 ? 10 : 12);
            platform::conPrintf("\r\nMessage #%d deleted", record);
        }
        screencheck::Expected area = screencheck::fromScreen();
        // The meter row is the only one allowed to differ.
        screencheck::paintRect(area, 16, 18, 65, 18, ' ', 0);
        return area;
    };
    const screencheck::Expected plain = report(false);
    // Copied before the second run overwrites the console; the reference s further down sees the
    // live state instead.
    const platform::ConsoleState plainState = platform::consoleState();
    const screencheck::Expected metered = report(true);
    EXPECT_EQ(plain.cells, metered.cells);
    const platform::ConsoleState& s = platform::consoleState();
    EXPECT_EQ(s.curX, plainState.curX);
    EXPECT_EQ(s.curY, plainState.curY);
    EXPECT_EQ(s.attribute, plainState.attribute);
    EXPECT_EQ(TestPlatform::rowText(18, 16, 65), std::string(50, '\xDB'));
}

}  // namespace

// The scan moves the meter once per record through ReportMeter, which skips
// the records that cannot fill a cell and draws at most once in
// RECORDS_PER_DRAW records: at every step the bar is never ahead of the one
// updateMeter alone would have left, nor behind it by more than those
// records; at the area's last record, and after settle(), it is that bar;
// and the console stays as the scan left it.
TEST_F(Meter, ReportMeterEndsWithTheBarUpdateMeterLeaves) {
    constexpr int32_t STEP = ReportMeter::RECORDS_PER_DRAW;
    const float totals[] = {1, 3, 6, 7, 10, 49, 50, 51, 99, 101, 1000, 4097, 65535};
    for (const float total : totals) {
        openReportWindow(ReportKind::Deleted, false);
        platform::conTextColor(10);
        platform::conGotoXY(4, 2);
        ReportMeter meter;
        testsupport::consoleCalls() = {};
        const auto last = static_cast<int32_t>(total);
        // Runs two records past the total, where the ratio exceeds 1 and the bar has to stay at 50
        // cells.
        for (int32_t index = 1; index <= last + 2; ++index) {
            meter.show(index, total);
            const int most = meterCells(index, total);
            // The lower bound is the bar as it stood STEP records earlier. For the first records
            // that index is zero or negative, which counts as 0 cells; from the last record on, no
            // lag is allowed.
            const int least = index >= last ? most : meterCells(index - STEP, total);
            const std::string row = TestPlatform::rowText(18, 16, 65);
            // On a full bar the search finds nothing and returns npos, which min turns into 50.
            const auto shown =
                static_cast<int>(std::min<std::size_t>(row.find_first_not_of('\xDB'), 50));
            ASSERT_EQ(row, std::string(shown, '\xDB') + std::string(50 - shown, '\xB0'));
            ASSERT_LE(shown, most) << index << "/" << total;
            ASSERT_GE(shown, least) << index << "/" << total;
        }
        EXPECT_LE(testsupport::consoleCalls().stringWrites, 50) << "one write per cell at most";
        EXPECT_LE(testsupport::consoleCalls().stringWrites, last / STEP + 1) << total;
        EXPECT_TRUE(screencheck::windowIs(6, 20, 74, 22));
        EXPECT_TRUE(screencheck::cursorAt(4, 2));
        EXPECT_EQ(platform::consoleState().attribute, 0x0A);
    }
}

// An area of more than 50 × RECORDS_PER_DRAW records shows every cell as it
// fills; a scan that stops part way (an alert, a report line) settles the
// bar to where it got.
TEST_F(Meter, ALongAreaShowsEveryCellAndSettleCatchesUp) {
    const float total = 65535;
    openReportWindow(ReportKind::Deleted, false);
    ReportMeter meter;
    for (int32_t index = 1; index <= 65535; ++index) {
        meter.show(index, total);
        // The first 2999 records are checked one by one, and after that every 97th, so the screen
        // row is not read 65535 times.
        if (index % 97 != 0 && index >= 3000)
            continue;
        const std::size_t cells =
            std::min<std::size_t>(TestPlatform::rowText(18, 16, 65).find_first_not_of('\xDB'), 50);
        ASSERT_EQ(cells, static_cast<std::size_t>(meterCells(index, total))) << index;
    }
    for (const float small : {10.0f, 300.0f, 2000.0f}) {
        openReportWindow(ReportKind::Deleted, false);
        // The meter remembers what it has drawn, so it is reset whenever a new window with an
        // empty bar is opened.
        meter.reset();
        // Stops about 70 percent of the way. The expected bar is worked out from this same number,
        // so how the product rounds does not matter.
        const auto partWay = static_cast<int32_t>(small * 0.7f);
        for (int32_t index = 1; index <= partWay; ++index)
            meter.show(index, small);
        meter.settle();
        const int cells = meterCells(partWay, small);
        EXPECT_EQ(TestPlatform::rowText(18, 16, 65),
                  std::string(cells, '\xDB') + std::string(50 - cells, '\xB0'))
            << small;
    }
}

TEST_F(Meter, ReportMeterStartsEmptyAfterAReset) {
    ReportMeter meter;
    meter.show(10, 10.0f);
    openReportWindow(ReportKind::Deleted, false);
    // The bar was full before the window was opened again. After the reset, one of 2 records has
    // to draw 25 cells as if nothing had been shown, and settle draws them if show held them back.
    meter.reset();
    meter.show(1, 2.0f);
    meter.settle();
    EXPECT_EQ(TestPlatform::rowText(18, 16, 65), std::string(25, '\xDB') + std::string(25, '\xB0'));
    // Zero, negative and NaN totals give no usable ratio; the bar must stay empty for them.
    for (const float odd : {0.0f, -5.0f, static_cast<float>(NAN)}) {
        openReportWindow(ReportKind::Deleted, false);
        meter.reset();
        meter.show(3, odd);
        meter.show(4, odd);
        EXPECT_EQ(TestPlatform::rowText(18, 16, 65), std::string(50, '\xB0')) << odd;
    }
}

namespace {

// The notice is tested without the run windows, so this fixture has only the filled console.
class IgnoredSwitchesNotice : public testing::Test {
  protected:
    void SetUp() override { TestPlatform::fillScreen('.', kFillAttr); }
    TestPlatform tp;
};

TEST_F(IgnoredSwitchesNotice, NamesEachWordQuotedAndCutsToTheScreensWidth) {
    EXPECT_EQ(ignoredSwitchesNotice(std::vector<std::string>{}), "");
    EXPECT_EQ(ignoredSwitchesNotice(std::vector<std::string>{"/Q"}),
              "Ignored Unknown Switch: '/Q'");
    // Bytes from the command line: a control byte or one of another
    // character set never reaches the screen as itself.
    EXPECT_EQ(ignoredSwitchesNotice(std::vector<std::string>{"/Q", "a\x1b[2J\x7f", "\xc3\xa9", ""}),
              "Ignored Unknown Switches: '/Q' 'a?[2J?' '?"
              "?' ''");
    // Twenty words are too long for the 70 character limit, so the first 67 characters are kept
    // and three dots follow.
    const std::string many = ignoredSwitchesNotice(std::vector<std::string>(20, "/NOBEEP"));
    EXPECT_EQ(many.size(), 70u);
    EXPECT_EQ(many.substr(0, 36), "Ignored Unknown Switches: '/NOBEEP' ");
    EXPECT_EQ(many.substr(67), "...");
    // The limit from both sides: the label and space take 24 characters and the quotes 2, so a
    // word of 44 makes exactly 70 and one of 45 makes 71, which is cut to 67 plus the dots.
    EXPECT_EQ(ignoredSwitchesNotice(std::vector<std::string>{std::string(44, 'x')}).size(), 70u);
    EXPECT_EQ(ignoredSwitchesNotice(std::vector<std::string>{std::string(45, 'x')}).substr(66),
              "x...");
}

// Centred on the bottom row, the label yellow and the words white on black;
// no other cell, and neither the console's window, cursor nor colour, moves.
TEST_F(IgnoredSwitchesNotice, StandsOnTheBottomRowCellByCell) {
    // Window, cursor and colour get values that a drawing routine would not leave by chance, so a
    // missing restore shows up below.
    platform::conWindow(6, 20, 74, 22);
    platform::conGotoXY(3, 2);
    platform::conTextAttr(0x1E);
    const screencheck::Expected before = screencheck::fromScreen();
    showIgnoredSwitches(std::vector<std::string>{"/Q", "/NOBEEP", "/X:1"});

    screencheck::Expected want = before;
    // 47 characters on columns 17-63.
    screencheck::paintText(want, 17, 25, "Ignored Unknown Switches:", 0x0E);
    // The label's 25 characters end on column 41, so the words, with the blank before them, start
    // on 42.
    screencheck::paintText(want, 42, 25, " '/Q' '/NOBEEP' '/X:1'", 0x0F);
    EXPECT_TRUE(screencheck::matches(want));
    EXPECT_TRUE(screencheck::windowIs(6, 20, 74, 22));
    EXPECT_TRUE(screencheck::cursorAt(3, 2));
    EXPECT_EQ(platform::conGetTextInfo().attribute, 0x1E);
}

// The longest notice ends on column 75, clear of the farewell banner's
// shadow, and the bottom row never scrolls.
TEST_F(IgnoredSwitchesNotice, TheLongestFillsColumnsSixToSeventyFive) {
    const screencheck::Expected before = screencheck::fromScreen();
    showIgnoredSwitches(std::vector<std::string>(20, "/NOBEEP"));
    screencheck::Expected want = before;
    screencheck::paintText(want, 6, 25, "Ignored Unknown Switches:", 0x0E);
    // Skips the label's 25 characters; the rest therefore starts on column 6 + 25 = 31.
    const std::string rest =
        ignoredSwitchesNotice(std::vector<std::string>(20, "/NOBEEP")).substr(25);
    screencheck::paintText(want, 31, 25, rest, 0x0F);
    EXPECT_TRUE(screencheck::matches(want));
}

TEST_F(IgnoredSwitchesNotice, NoWordsDrawNothing) {
    const screencheck::Expected before = screencheck::fromScreen();
    showIgnoredSwitches(std::vector<std::string>{});
    EXPECT_TRUE(screencheck::matches(before));
    EXPECT_EQ(testsupport::consoleCalls().rectWrites, 0);
}

// The run's own drawing leaves the notice's row alone, so it is there for
// the whole run without a pause.
TEST_F(IgnoredSwitchesNotice, StaysThroughThePanelAndEitherReportWindow) {
    showIgnoredSwitches(std::vector<std::string>{"/Q"});
    const std::string row = TestPlatform::rowText(25);
    RunWindows windows;
    createRunWindows(windows);
    refreshStatusPanel(windows, StatusView{});
    openReportWindow(ReportKind::Deleted, false);
    updateMeter(10, 10.0f);
    openReportWindow(ReportKind::MarkedBagged, true);
    // Four lines scroll the three-row text window, which must not carry row 25 along with it.
    platform::conPuts("a report line\na report line\na report line\na report line\n");
    EXPECT_EQ(TestPlatform::rowText(25), row);
    EXPECT_NE(row.find("Ignored Unknown Switch: '/Q'"), std::string::npos) << row;
    // This fixture does not own the run windows, so the test has to destroy them itself.
    DestroyTextWindow(windows.titleBar);
    DestroyTextWindow(windows.statusPanel);
}

}  // namespace
