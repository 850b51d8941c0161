// The Ctrl-Break handler and the exit handler with its farewell banner.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/console.h"
#include "platform/runtime.h"
#include "run/run_context.h"
#include "run/run_control.h"
#include "run/run_fixture.h"
#include "screens/layout.h"
#include "support/process_faults.h"
#include "winkit/screen_check.h"
#include "winkit/screen_window.h"

namespace {

const std::string WORKING_COPY = "BBS/TOLVANE/$$CW$$.$$$";

class ExitHandlerTest : public RunTest {
  protected:
    void SetUp() override {
        RunTest::SetUp();
        context.bbsRoot = "C:\\BBS\\";
        tp.fillScreen('#', 0x1E);  // whatever the run left on screen
    }

    using Tp = testsupport::TestPlatform;
};

TEST_F(ExitHandlerTest, BreakDrawsItsNoticeSetsTheFlagAndLetsTheRunGoOn) {
    EXPECT_NE(onBreak(context, platform::BreakCause::Interrupt), 0);
    EXPECT_TRUE(context.abortRequested);
    EXPECT_EQ(Tp::ch(28, 6), 201);
    EXPECT_EQ(Tp::attr(28, 6), 0x4F);
    EXPECT_EQ(Tp::ch(52, 8), 188);
    EXPECT_NE(Tp::rowText(7, 29, 51).find("One Moment Please.."), std::string::npos);
    EXPECT_EQ(Tp::ch(53, 7), 219);  // dark grey shadow
    EXPECT_EQ(Tp::attr(53, 7) & 0x0F, 8);
    // Later console output of the main flow lands inside the box.
    const platform::TextInfo info = platform::conGetTextInfo();
    EXPECT_EQ(info.winLeft, 29);
    EXPECT_EQ(info.winTop, 7);
}

TEST_F(ExitHandlerTest, BreakSignalRunsTheHandlerAtTheNextConsoleCall) {
    platform::setBreakHandler(
        [this](platform::BreakCause cause) { return onBreak(context, cause); });
    processfaults::raiseBreak();
    EXPECT_FALSE(context.abortRequested);  // never inside the signal itself
    platform::keyWaiting();
    EXPECT_TRUE(context.abortRequested);
    EXPECT_NE(Tp::rowText(7, 29, 51).find("One Moment Please.."), std::string::npos);
}

TEST_F(ExitHandlerTest, ExitDeletesTheWorkingCopyAndShowsTheBanner) {
    dir.write(WORKING_COPY, "1 C:\\A1 One\r\n");
    onExit(context, 0);
    EXPECT_FALSE(dir.exists(WORKING_COPY));

    // The lower screen is blanked in black, the banner box drawn over it.
    EXPECT_EQ(Tp::cell(5, 16), (platform::Cell{' ', 0x00}));
    EXPECT_EQ(Tp::cell(75, 24), (platform::Cell{' ', 0x00}));
    EXPECT_EQ(Tp::cell(4, 16).ch, '#');
    EXPECT_EQ(Tp::cell(5, 15).ch, '#');
    EXPECT_EQ(Tp::cell(25, 17), (platform::Cell{201, 0x3F}));
    EXPECT_EQ(Tp::cell(55, 21), (platform::Cell{188, 0x3F}));
    EXPECT_EQ(Tp::ch(56, 18), 219);  // the shadow
    const auto thanksAt = Tp::rowText(18, 26, 54).find("Thank You For Using");
    ASSERT_NE(thanksAt, std::string::npos);
    EXPECT_EQ(Tp::attr(26 + static_cast<int>(thanksAt), 18), 0x31);  // blue on cyan
    const auto nameAt = Tp::rowText(19, 26, 54).find("CULLWARD 3.1");
    ASSERT_NE(nameAt, std::string::npos);
    EXPECT_EQ(Tp::attr(26 + static_cast<int>(nameAt), 19), 0x3F);  // white on cyan
    // Nine spaces, then "From " in blue, "TOL" in light red, "vane" in blue.
    EXPECT_EQ(Tp::rowText(20, 26, 46), "         From TOLvane");
    EXPECT_EQ(Tp::attr(35, 20), 0x31);
    EXPECT_EQ(Tp::attr(40, 20), 0x3C);
    EXPECT_EQ(Tp::attr(42, 20), 0x3C);
    EXPECT_EQ(Tp::attr(43, 20), 0x31);

    // Then the whole screen as window, the cursor at (79, 24), shown again.
    EXPECT_TRUE(screencheck::windowIs(1, 1, 80, 25));
    EXPECT_TRUE(screencheck::cursorAt(79, 24));
    EXPECT_EQ(platform::consoleState().cursor, platform::CursorShape::Normal);
}

TEST_F(ExitHandlerTest, AbortRepaintsThePanelOverTheBreakNotice) {
    createRunWindows(context.windows);
    refreshStatus(context);
    onBreak(context, platform::BreakCause::Interrupt);
    onExit(context, 0);
    EXPECT_EQ(Tp::rowText(7, 29, 51).find("One Moment"), std::string::npos);
    EXPECT_NE(Tp::rowText(5, 13, 67).find("CULLWARD 3.1"), std::string::npos);
    EXPECT_NE(Tp::rowText(18, 26, 54).find("Thank You For Using"), std::string::npos);
}

TEST_F(ExitHandlerTest, NoRepaintWithoutAnAbort) {
    createRunWindows(context.windows);
    refreshStatus(context);
    OpenScreenWindow(28, 6, 52, 8, 4, 15, FRAME_DOUBLE, 8);  // a box over the panel
    onExit(context, 0);
    EXPECT_EQ(Tp::ch(28, 6), 201);
}

TEST_F(ExitHandlerTest, NoRepaintBeforeTheWindowsExist) {
    onBreak(context, platform::BreakCause::Interrupt);
    onExit(context, 0);
    EXPECT_NE(Tp::rowText(7, 29, 51).find("One Moment Please.."), std::string::npos);
    EXPECT_EQ(Tp::ch(12, 4), '#');
}

TEST_F(ExitHandlerTest, MissingWorkingCopyIsNoError) {
    onExit(context, 0);
    EXPECT_NE(Tp::rowText(18, 26, 54).find("Thank You For Using"), std::string::npos);
}

TEST_F(ExitHandlerTest, WithoutBbsRootNothingIsDeleted) {
    // Before GTPATH was read the copy's name would be relative to the
    // current directory; nothing there may be touched.
    context.bbsRoot.clear();
    dir.write("TOLVANE/$$CW$$.$$$", "keep");
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    onExit(context, 0);
    ASSERT_EQ(chdir(saved), 0);
    EXPECT_TRUE(dir.exists("TOLVANE/$$CW$$.$$$"));
}

TEST_F(ExitHandlerTest, WorkingCopyGoesBeforeTheBannerCanFail) {
    // Out of memory while drawing the banner ends the process with code 3;
    // the copy must already be gone by then.
    dir.write(WORKING_COPY, "1 C:\\A1 One\r\n");
    GTEST_FLAG_SET(death_test_style, "fast");  // the child works on this very directory
    EXPECT_EXIT(
        {
            processfaults::failHeapBlocksAfter(0);
            onExit(context, 0);
        },
        ::testing::ExitedWithCode(3), "");
    EXPECT_FALSE(dir.exists(WORKING_COPY));
}

// Says, at the display's shutdown, what the cells of row 3 from column 15 hold.
class CellsAtShutdown : public testsupport::TestDisplay {
  public:
    using MemoryDisplay::MemoryDisplay;
    void shutdown(const platform::ScreenCells& cells) override {
        MemoryDisplay::shutdown(cells);
        std::fprintf(stderr, "row 3: [%s] attr %02X\n",
                     testsupport::TestPlatform::rowText(3, 15, 29).c_str(),
                     testsupport::TestPlatform::attr(15, 3));
    }
};

// The window kit ends no process: the box it cannot make is run control's
// end for want of memory, "Error Mallocing" at the box's top-left cell in
// its colours (white on red for the alert that GTPATH is missing), the
// exit hook run, code 3.
TEST_F(ExitHandlerTest, ABoxWithoutMemoryEndsTheRunWithItsLineWhereTheBoxBegins) {
    unsetenv("GTPATH");
    CellsAtShutdown screen(tp.clock);
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            testhelp::useDisplay(tp, screen);
            processfaults::failHeapBlocksAfter(0);
            RunContext failing;
            platform::exitProcess(runCullward(failing));
        },
        ::testing::ExitedWithCode(3), "row 3: .Error Mallocing. attr 4F");
}

TEST_F(ExitHandlerTest, ExitProcessRunsTheHandler) {
    dir.write(WORKING_COPY, "x");
    testhelp::ScreenToStderr screen(tp.clock);
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            testhelp::useDisplay(tp, screen);
            platform::setExitHook([this](int code) { onExit(context, code); });
            platform::exitProcess(0);
        },
        ::testing::ExitedWithCode(0), "Thank You For Using");
    EXPECT_FALSE(dir.exists(WORKING_COPY));
}

}  // namespace
