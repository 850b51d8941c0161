// The whole program in a terminal that is not in UTF-8 (LANG=C): not one byte
// of 0x80 or above reaches it, the frames are drawn from the terminal's own
// line-drawing set (or DEC special graphics where terminfo knows nothing),
// and the terminal is left in its normal character set.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "e2e/bbs_fixture.h"
#include "e2e/tmux_harness.h"
#include "support/expected_screen.h"

namespace {

using e2e::BbsFixture;
using e2e::CapturedScreen;
using e2e::TmuxSession;

// The single-line forms of the double frames, as the harness shows them.
const std::string TL = "┌", TR = "┐", BL = "└", BR = "┘", H = "─", V = "│";
const std::string LEFT_TEE = "┤", RIGHT_TEE = "├";

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

std::string pad(const std::string& s, size_t width) {
    std::string out = s.substr(0, width);
    out.resize(width, ' ');
    return out;
}

// A full block: the set's own solid block, or a blank in reverse video.
bool solid(const CapturedScreen& s, int col, int row) {
    const e2e::CapturedCell& cell = s.rows.at(row - 1).at(col - 1);
    return cell.glyph == "█" || (cell.glyph == " " && cell.reverse);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class NarrowTerminalRun : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        if (!e2e::tmuxAvailable())
            GTEST_SKIP() << "tmux is not installed; terminal tests skipped";
        ASSERT_EQ(mkfifo((bbs.root() + "/go.fifo").c_str(), 0600), 0);
        ASSERT_EQ(mkfifo((bbs.root() + "/after.fifo").c_str(), 0600), 0);
    }

    // The program waits until the pane's output is being recorded; after it,
    // once the final screen has been looked at, the shell prints a line of
    // its own, which shows as typed only in the terminal's normal set.
    std::string command() const {
        return "cd " + e2e::shellQuote(bbs.root()) +
               " && printf 'READY'; cat go.fifo >/dev/null; env LC_ALL=C LANG=C " +
               bbs.environment() + " " + CULLWARD_BINARY +
               "; echo $? > rc.tmp; mv rc.tmp rc; cat after.fifo >/dev/null; printf '\\nAFTER "
               "qqq\\n';"
               " exec sleep 120";
    }

    BbsFixture bbs;
};

TEST_P(NarrowTerminalRun, NoByteAbove7FAndFramesStillDrawn) {
    bbs.writeArea("SALES", {{"John Smith", "All", "FOR SALE: bike", 0x01},
                            {"Ted Baker", "All", "for sale \x84\x9a\x9b", 0x00}});
    bbs.writeRules(
        {"C:\\BBS\\SALES", "for sale", "SUBJECT KILL_ALL", "x", "BOGUS KILL_ALL", "END"});
    TmuxSession session(command(), GetParam());
    ASSERT_TRUE(session.waitForText("READY"));
    const std::string recorded = bbs.root() + "/out.bin";
    session.recordOutput(recorded);
    std::ofstream(bbs.root() + "/go.fifo") << "go";

    ASSERT_TRUE(session.waitForText("Error! Invalid Variable")) << "alert box not shown";
    const CapturedScreen s = session.capture();
    EXPECT_EQ(s.text(expectedscreen::HELP_ROW, expectedscreen::keyHelpFirstColumn(),
                     expectedscreen::keyHelpLastColumn()),
              expectedscreen::keyHelpText());
    // The alert box, double-framed on DOS, single-framed here, with its shadow.
    EXPECT_EQ(s.text(3, 15, 65), TL + repeat(H, 49) + TR);
    EXPECT_EQ(s.glyph(15, 4), V);
    EXPECT_EQ(s.text(10, 15, 65), BL + repeat(H, 49) + BR);
    EXPECT_EQ(s.attr(15, 3), 0x4F);
    EXPECT_EQ(s.text(4, 29, 51), "Error! Invalid Variable");
    EXPECT_TRUE(solid(s, 66, 4)) << "the shadow: " << s.glyph(66, 4);
    // The report window, a full meter and the report lines.
    EXPECT_EQ(s.glyph(5, 16), TL);
    EXPECT_EQ(s.text(17, 31, 49), "Message - O - Meter");
    for (int col = 16; col <= 65; ++col)
        EXPECT_TRUE(solid(s, col, 18)) << "meter column " << col << ": " << s.glyph(col, 18);
    EXPECT_EQ(s.attr(16, 18), 0x01);
    EXPECT_EQ(s.text(19, 6, 74),
              repeat(H, 21) + LEFT_TEE + " Deleted Message Report " + RIGHT_TEE + repeat(H, 22));
    EXPECT_EQ(s.text(21, 6, 65), " " + pad("John Smith", 16) + " " + H + "> " + pad("All", 16) +
                                     " " + pad("FOR SALE: bike", 22));
    EXPECT_EQ(s.text(22, 44, 56), "for sale aUc ") << "accented letters as plain ones";

    ASSERT_TRUE(session.waitForText("Thank You For Using", 30000)) << "the run did not end";
    for (int waited = 0; waited < 5000 && readFile(bbs.root() + "/rc").empty(); waited += 20)
        usleep(20 * 1000);
    EXPECT_EQ(readFile(bbs.root() + "/rc"), "0\n");
    const CapturedScreen end = session.capture();
    EXPECT_EQ(end.glyph(25, 17), TL);
    EXPECT_EQ(end.text(18, 31, 49), "Thank You For Using");
    EXPECT_EQ(end.text(5, 35, 46), "CULLWARD 3.1");
    std::ofstream(bbs.root() + "/after.fifo") << "go";
    EXPECT_TRUE(session.waitForText("AFTER qqq")) << "the terminal was left in line drawing";

    std::string bytes;
    for (int waited = 0; waited < 5000; waited += 20) {
        bytes = readFile(recorded);
        if (bytes.find("AFTER qqq") != std::string::npos)
            break;
        usleep(20 * 1000);
    }
    ASSERT_NE(bytes.find("AFTER qqq"), std::string::npos) << "output not recorded";
    EXPECT_GT(bytes.size(), 2000u);
    for (size_t i = 0; i < bytes.size(); ++i)
        ASSERT_LT(static_cast<unsigned char>(bytes[i]), 0x80) << "byte at " << i;
    EXPECT_NE(bytes.find("Thank You For Using"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Terms, NarrowTerminalRun,
                         ::testing::Values("xterm-256color", "screen", "cw-no-such-terminal"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name) {
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             }
                             return name;
                         });

}  // namespace
