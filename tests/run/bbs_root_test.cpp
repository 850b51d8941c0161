// BbsRoot from GTPATH, and the end of the run when GTPATH is missing.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "platform/console.h"
#include "run/run_control.h"
#include "run/run_fixture.h"

namespace {

struct RootCase {
    const char* gtpath;
    const char* root;
};

void PrintTo(const RootCase& c, std::ostream* os) {
    *os << c.gtpath;
}

class BbsRootFromGtpath : public RunTest, public ::testing::WithParamInterface<RootCase> {};

TEST_P(BbsRootFromGtpath, GetsOneBackslashAndUpperCase) {
    setenv("GTPATH", GetParam().gtpath, 1);
    determineBbsRoot();
    EXPECT_EQ(BbsRoot, GetParam().root);
    EXPECT_TRUE(tp.clock.waitsMs.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, BbsRootFromGtpath,
                         ::testing::Values(RootCase{"c:\\bbs", "C:\\BBS\\"},
                                           RootCase{"C:\\BBS\\", "C:\\BBS\\"},
                                           RootCase{"d:\\", "D:\\"},
                                           RootCase{"c:\\my bbs\\files", "C:\\MY BBS\\FILES\\"},
                                           // Only a to z are folded.
                                           RootCase{"c:\\caf\xe9", "C:\\CAF\xe9\\"},
                                           RootCase{"/srv/bbs", "/SRV/BBS\\"}));

// Shows, at the exit, where the console's window and cursor were left.
void reportConsoleAtExit() {
    const platform::TextInfo info = platform::conGetTextInfo();
    std::fprintf(stderr, "WINDOW %d %d %d %d CURSOR %d %d\n", info.winLeft, info.winTop,
                 info.winRight, info.winBottom, info.curX, info.curY);
}

class MissingGtpathDeathTest : public RunTest, public ::testing::WithParamInterface<bool> {};

TEST_P(MissingGtpathDeathTest, AlertThenToneThenCodeOne) {
    if (GetParam()) {
        unsetenv("GTPATH");
    } else {
        setenv("GTPATH", "", 1);  // set but empty counts as not set
    }
    testhelp::ScreenToStderr screen(tp.clock);
    EXPECT_EXIT(
        {
            testhelp::useDisplay(tp, screen);
            platform::setExitHook(reportConsoleAtExit);
            determineBbsRoot();
        },
        ::testing::ExitedWithCode(1),
        "WINDOW 1 1 80 25 CURSOR 1 20\nSCREEN\n.*GTPATH Environment Variable.*\n.*Cannot Be "
        "Found.*\n"
        ".*This Must Be Set Before.*\n.*CULLWARD 3\\.1.*\n.*Can Be Executed.*TONES 150 200 250 300 "
        "350 0\n");
}

INSTANTIATE_TEST_SUITE_P(UnsetOrEmpty, MissingGtpathDeathTest, ::testing::Bool());

// The colour of the first cell of a text on a row, as hex, at the exit.
void reportTextColour(int row, const char* text) {
    const std::string cells = testsupport::TestPlatform::rowText(row);
    const auto at = cells.find(text);
    if (at == std::string::npos) {
        std::fprintf(stderr, " missing");
        return;
    }
    std::fprintf(stderr, " %02X", testsupport::TestPlatform::attr(static_cast<int>(at) + 1, row));
}

void reportMessageColoursAtExit() {
    std::fprintf(stderr, "COLOURS");
    reportTextColour(5, "GTPATH Environment Variable");
    reportTextColour(7, "This Must Be Set Before");
    reportTextColour(8, "CULLWARD 3.1");
    reportTextColour(9, "Can Be Executed");
    std::fprintf(stderr, "\n");
}

TEST_F(RunTest, MissingGtpathMessageInYellowWithTheNameInWhite) {
    unsetenv("GTPATH");
    EXPECT_EXIT(
        {
            platform::setExitHook(reportMessageColoursAtExit);
            determineBbsRoot();
        },
        ::testing::ExitedWithCode(1), "COLOURS 4E 4E 4F 4E\n");
}

}  // namespace
