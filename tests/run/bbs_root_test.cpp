// The BBS root from GTPATH, and the alert when GTPATH is missing.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/console.h"
#include "run/run_control.h"
#include "run/run_fixture.h"

namespace {

// Drives determineBbsRoot with values of GTPATH and checks its return value, context.bbsRoot and,
// when it fails, the screen and the tones. The function is given only the context, so each test
// sets or unsets the variable in the process environment before calling it. One table covers
// usable values, a second suite the unset and empty cases, and the last test fixes the message's
// colours at exact rows. The helpers rowOf and textColour search the in-memory screen, so they
// tell something only after the call has drawn on it.
struct RootCase {
    const char* gtpath;
    const char* root;
};

// GoogleTest finds this overload by argument-dependent lookup and names a failing case by its
// GTPATH value instead of dumping the struct's bytes.
void PrintTo(const RootCase& c, std::ostream* os) {
    *os << c.gtpath;
}

class BbsRootFromGtpath : public RunTest, public ::testing::WithParamInterface<RootCase> {};

TEST_P(BbsRootFromGtpath, GetsOneBackslashAndUpperCase) {
    setenv("GTPATH", GetParam().gtpath, 1);
    EXPECT_TRUE(determineBbsRoot(context));
    EXPECT_EQ(context.bbsRoot, GetParam().root);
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

std::vector<int> toneFrequencies(const std::vector<testsupport::ToneEvent>& tones) {
    std::vector<int> hz;
    for (const testsupport::ToneEvent& tone : tones)
        hz.push_back(tone.hz);
    return hz;
}

// The first row of the screen holding a text, or 0.
int rowOf(const char* text) {
    for (int row = 1; row <= platform::SCREEN_HEIGHT; ++row) {
        if (testsupport::TestPlatform::rowText(row).find(text) != std::string::npos)
            return row;
    }
    return 0;
}

class MissingGtpath : public RunTest, public ::testing::WithParamInterface<bool> {};

TEST_P(MissingGtpath, AlertThenToneAndNoRoot) {
    if (GetParam()) {
        unsetenv("GTPATH");
    } else {
        setenv("GTPATH", "", 1);  // set but empty counts as not set
    }
    EXPECT_FALSE(determineBbsRoot(context));
    EXPECT_TRUE(context.bbsRoot.empty());

    // The whole screen is the window again, the cursor below the alert.
    const platform::TextInfo info = platform::conGetTextInfo();
    EXPECT_EQ(info.winLeft, 1);
    EXPECT_EQ(info.winTop, 1);
    EXPECT_EQ(info.winRight, 80);
    EXPECT_EQ(info.winBottom, 25);
    EXPECT_EQ(info.curX, 1);
    EXPECT_EQ(info.curY, 20);
    const int first = rowOf("GTPATH Environment Variable");
    // The rows below are counted from this one, so a text not found (0) has to stop the test here
    // rather than give misleading row numbers.
    ASSERT_GT(first, 0);
    EXPECT_EQ(rowOf("Cannot Be Found"), first + 1);
    EXPECT_EQ(rowOf("This Must Be Set Before"), first + 2);
    EXPECT_EQ(rowOf("CULLWARD 3.1"), first + 3);
    EXPECT_EQ(rowOf("Can Be Executed"), first + 4);
    EXPECT_EQ(toneFrequencies(recorder.tones), (std::vector<int>{150, 200, 250, 300, 350, 0}));
}

INSTANTIATE_TEST_SUITE_P(UnsetOrEmpty, MissingGtpath, ::testing::Bool());

// The colour of the first cell of a text on a row, or -1 when the row lacks it.
int textColour(int row, const char* text) {
    const std::string cells = testsupport::TestPlatform::rowText(row);
    const auto at = cells.find(text);
    if (at == std::string::npos)
        return -1;
    // The string index starts at 0 and screen columns at 1: a text found at index 0 has its colour
    // read from column 1.
    return testsupport::TestPlatform::attr(static_cast<int>(at) + 1, row);
}

TEST_F(RunTest, MissingGtpathMessageInYellowWithTheNameInWhite) {
    unsetenv("GTPATH");
    EXPECT_FALSE(determineBbsRoot(context));
    // The high digit is the background and the low digit the text colour: 0x4E is yellow on red,
    // 0x4F white on red.
    EXPECT_EQ(textColour(5, "GTPATH Environment Variable"), 0x4E);
    EXPECT_EQ(textColour(7, "This Must Be Set Before"), 0x4E);
    EXPECT_EQ(textColour(8, "CULLWARD 3.1"), 0x4F);
    EXPECT_EQ(textColour(9, "Can Be Executed"), 0x4E);
}

}  // namespace
