// The whole program in a real terminal: what the operator sees during a run
// and after it, the function keys typed ahead, Ctrl-C during a run, and the
// terminal given back in cooked mode with the cursor shown.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "e2e/bbs_fixture.h"
#include "e2e/tmux_harness.h"
#include "support/expected_log.h"
#include "support/expected_screen.h"

namespace {

using e2e::BbsFixture;
using e2e::CapturedScreen;
using e2e::FixtureMessage;
using e2e::TmuxSession;

// UTF-8 of the CP437 glyphs the screens use.
const std::string DBL_TL = "\xe2\x95\x94", DBL_BR = "\xe2\x95\x9d", DBL_H = "\xe2\x95\x90";
// Each of these glyphs is three bytes long in UTF-8, so they are kept as strings and compared with
// a captured cell as a whole; a single char could not hold one.
const std::string FULL = "\xe2\x96\x88", LIGHT = "\xe2\x96\x91";
const std::string SGL_H = "\xe2\x94\x80", SGL_LT = "\xe2\x94\xa4", SGL_RT = "\xe2\x94\x9c";
const std::string ARROW = "\xe2\x96\xba";

// Builds runs of multi-byte glyphs, which the count-and-char constructor of std::string cannot do.
// A count of zero or less gives an empty string.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// Cuts or fills to exactly width bytes, so it fits only ASCII text, where bytes and screen columns
// agree: pad("All", 16) is the word and 13 blanks.
std::string pad(const std::string& s, size_t width) {
    std::string out = s.substr(0, width);
    out.resize(width, ' ');
    return out;
}

// Each test writes its area and rules first, then opens a session, types any early keys, calls
// start() and then waits for the exit code. The session is local to the test body, so it is
// destroyed before bbs, whose directory the pane works in.
class TerminalRun : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        if (!e2e::tmuxAvailable())
            GTEST_SKIP() << "tmux is not installed; terminal tests skipped";
        // The FIFO has to exist before a session is opened, because the pane's command reads from
        // it straight away.
        ASSERT_EQ(mkfifo(go().c_str(), 0600), 0);
    }

    std::string go() const { return bbs.root() + "/go.fifo"; }
    // The file gets this name by a rename, after the exit code and stty.txt are both written, so
    // whoever can read a code here can rely on the terminal modes being there too.
    std::string rcFile() const { return bbs.root() + "/rc"; }

    // The program waits on a FIFO so keys can be typed ahead of it; afterwards
    // the pane records the exit code and the terminal modes, then idles.
    std::string command(const std::string& switches) const {
        // Without a job-control shell Ctrl-C reaches the wrapper too: it must
        // survive to record the exit code (a trap, not an ignore, which the
        // program would inherit).
        return "trap : INT; cd " + e2e::shellQuote(bbs.root()) +
               " && printf 'READY'; cat go.fifo >/dev/null; " + bbs.environment() + " " +
               CULLWARD_BINARY + " " + switches +
               "; echo $? > rc.tmp; stty -a > stty.txt; mv rc.tmp rc; exec sleep 120";
    }

    // READY is printed just before cat opens the FIFO. Opening it for writing blocks until that
    // reader is there, and the temporary stream closes at the end of the statement, which gives
    // cat its end of file and lets the program start.
    void start(TmuxSession& session) const {
        ASSERT_TRUE(session.waitForText("READY"));
        std::ofstream(go()) << "go";
    }

    // Polls every 20 ms, 1000 times at the default limit. The result -1 stands for a timeout, so
    // comparing with 0 also catches a run that never ended.
    int waitForExit(int timeoutMs = 20000) const {
        for (int waited = 0; waited < timeoutMs; waited += 20) {
            std::ifstream in(rcFile());
            int rc = -1;
            // Extraction fails as long as the file does not exist, and the loop simply tries
            // again.
            if (in >> rc)
                return rc;
            usleep(20 * 1000);
        }
        return -1;
    }

    // Call it only after waitForExit() has succeeded, since stty.txt is complete by then. The pane
    // is still alive in its final sleep, so tmux can be asked about the cursor.
    void expectTerminalRestored(const TmuxSession& session) const {
        std::ifstream in(bbs.root() + "/stty.txt");
        std::stringstream modes;
        modes << in.rdbuf();
        // The leading blank matters: " icanon" is not found inside "-icanon", which is how stty
        // shows the mode switched off.
        EXPECT_NE(modes.str().find(" icanon"), std::string::npos) << modes.str();
        EXPECT_EQ(modes.str().find("-icanon"), std::string::npos) << modes.str();
        // The trailing blank keeps other modes that start the same way, such as -echoprt, from
        // counting as echo switched off.
        EXPECT_EQ(modes.str().find("-echo "), std::string::npos) << modes.str();
        EXPECT_EQ(session.display("#{cursor_flag}"), "1") << "cursor must be shown again";
    }

    BbsFixture bbs;
};

// The faulty rule stands second on purpose: when its alert appears, the first rule's meter and
// report are already drawn, so one capture shows both. The search ignores case, so messages 1 and
// 3 match and message 2 does not.
TEST_P(TerminalRun, ScreenDuringAlertPauseAndAfterExit) {
    bbs.writeArea("SALES", {{"John Smith", "All", "FOR SALE: bike", 0x01},
                            {"Mary Jones", "Sysop", "Wanted: modem", 0x01},
                            {"Ted Baker", "All", "for sale modem", 0x00}});
    bbs.writeRules(
        {"C:\\BBS\\SALES", "for sale", "SUBJECT KILL_ALL", "x", "BOGUS KILL_ALL", "END"});
    TmuxSession session(command(""), GetParam());
    start(session);
    ASSERT_TRUE(session.waitForText("Error! Invalid Variable")) << "alert box not shown";
    const CapturedScreen s = session.capture();

    // Title bar help line, fully visible above the alert box.
    EXPECT_EQ(s.text(expectedscreen::HELP_ROW, expectedscreen::keyHelpFirstColumn(),
                     expectedscreen::keyHelpLastColumn()),
              expectedscreen::keyHelpText());
    // attr() and glyph() take the column first, while text() takes the row first. In the attribute
    // the high digit is the background and the low digit the foreground, so 0x4F is colour 15 on
    // colour 4.
    EXPECT_EQ(s.attr(4, 2), 0x4F);
    EXPECT_EQ(s.attr(7, 2), 0x4E);
    EXPECT_EQ(s.attr(3, 2), 0x4F) << "one blank inside the border";

    // The alert box, its text and its black shadow.
    EXPECT_EQ(s.glyph(15, 3), DBL_TL);
    EXPECT_EQ(s.attr(15, 3), 0x4F);
    EXPECT_EQ(s.glyph(65, 10), DBL_BR);
    // Centred in the box: columns 15 to 65 are 51 wide, the text has 23 characters, so 14 cells
    // stay free on each side and it starts at column 29.
    EXPECT_EQ(s.text(4, 29, 51), "Error! Invalid Variable");
    EXPECT_EQ(s.attr(29, 4), 0x4F);
    EXPECT_EQ(s.text(5, 38, 42), "BOGUS");
    EXPECT_EQ(s.attr(38, 5), 0x4B);
    EXPECT_EQ(s.glyph(66, 4), FULL);
    // Only the foreground is compared, because a full block covers the background of its cell.
    EXPECT_EQ(s.attr(66, 4) & 0x0F, 0x00) << "black shadow";
    EXPECT_EQ(s.glyph(22, 11), FULL);
    EXPECT_EQ(s.glyph(67, 11), FULL);

    // The report window of the scan before, with a full meter.
    EXPECT_EQ(s.glyph(5, 16), DBL_TL);
    EXPECT_EQ(s.text(17, 31, 49), "Message - O - Meter");
    EXPECT_EQ(s.attr(31, 17), 0x0E);
    EXPECT_EQ(s.text(18, 16, 65), repeat(FULL, 50));
    EXPECT_EQ(s.attr(16, 18), 0x01);
    EXPECT_EQ(s.attr(65, 18), 0x01);
    // Columns 6 to 74 are 69 cells: 21 line glyphs, a tee, the 24-character title, a tee and 22
    // more line glyphs.
    EXPECT_EQ(s.text(19, 6, 74),
              repeat(SGL_H, 21) + SGL_LT + " Deleted Message Report " + SGL_RT + repeat(SGL_H, 22));
    // The first report line goes one row down before it is written.
    EXPECT_EQ(s.text(21, 6, 65), pad(" John Smith", 17) + " " + DBL_H + ARROW + " " +
                                     pad("All", 16) + " " + pad("FOR SALE: bike", 22));
    // Each colour is checked where its field begins: the sender fills columns 7 to 22, the arrow
    // 24 and 25, the receiver 27 to 42 and the subject 44 to 65.
    EXPECT_EQ(s.attr(7, 21), 0x0C);
    EXPECT_EQ(s.attr(24, 21), 0x0F);
    EXPECT_EQ(s.attr(27, 21), 0x0D);
    EXPECT_EQ(s.attr(44, 21), 0x0E);
    EXPECT_EQ(s.text(22, 7, 15), "Ted Baker");
    EXPECT_EQ(s.glyph(76, 17), FULL) << "report window shadow";
    EXPECT_EQ(s.attr(76, 17) & 0x0F, 0x08);

    // Once the exit code is there the program draws nothing more, so the next capture is the
    // screen it left behind.
    ASSERT_EQ(waitForExit(), 0);
    ASSERT_TRUE(session.waitForText("Thank You For Using"));
    const CapturedScreen end = session.capture();
    // The status panel, the alert wiped away by its last refresh.
    EXPECT_EQ(end.text(5, 35, 46), "CULLWARD 3.1");
    EXPECT_EQ(end.attr(35, 5), 0x1F);
    EXPECT_EQ(end.text(7, 31, 50), "Currently Processing");
    EXPECT_EQ(end.attr(31, 7), 0x1B);
    EXPECT_TRUE(end.text(8).find("C:\\BBS\\SALES\\") != std::string::npos);
    EXPECT_EQ(end.glyph(69, 5), FULL);
    EXPECT_EQ(end.attr(69, 5), 0x08);
    EXPECT_EQ(end.glyph(19, 15), FULL);
    EXPECT_EQ(end.glyph(66, 4), DBL_H) << "alert shadow gone, panel border back";
    EXPECT_EQ(end.glyph(67, 11), " ");
    // The farewell banner.
    EXPECT_EQ(end.glyph(25, 17), DBL_TL);
    EXPECT_EQ(end.attr(25, 17), 0x3F);
    EXPECT_EQ(end.text(18, 31, 49), "Thank You For Using");
    EXPECT_EQ(end.attr(31, 18), 0x31);
    EXPECT_EQ(end.text(19, 35, 46), "CULLWARD 3.1");
    EXPECT_EQ(end.attr(35, 19), 0x3F);
    EXPECT_EQ(end.text(20, 35, 46), "From TOLvane");
    // The colour changes inside the word: column 40 holds its T and column 43 its v.
    EXPECT_EQ(end.attr(40, 20), 0x3C);
    EXPECT_EQ(end.attr(43, 20), 0x31);
    expectTerminalRestored(session);

    // Messages 1 and 3 deleted, their text cut; message 2 untouched.
    const std::string ctl = bbs.read("SALES/MESSAGE.CTL");
    // Header records are 128 bytes each and byte 0 is the deleted flag, so record 2 starts at 128
    // and record 3 at 256.
    ASSERT_EQ(ctl.size(), 3u * 128);
    EXPECT_EQ(ctl[0], 1);
    EXPECT_EQ(ctl.substr(128, 128),
              e2e::headerBytes(2, {"Mary Jones", "Sysop", "Wanted: modem", 0x01}));
    EXPECT_EQ(ctl[256], 1);
    EXPECT_EQ(bbs.read("SALES/GTMSGS/00001.MES"),
              BbsFixture::messageBlock(1, 2, {"Mary Jones", "Sysop", "Wanted: modem", 0x01}));
}

// John Smith's message matches both SALES rules, and OTHER has a rule of its own. Skipping one
// search, leaving the area and aborting the run therefore each leave a different mix of deleted
// flags and receiver names.
void writeTwoBlocks(BbsFixture& bbs) {
    const std::vector<FixtureMessage> messages = {{"John Smith", "Sysop", "FOR SALE: bike", 0x01},
                                                  {"Mary Jones", "All", "Wanted: modem", 0x01}};
    bbs.writeArea("SALES", messages);
    bbs.writeArea("OTHER", messages);
    bbs.writeRules({"C:\\BBS\\SALES", "for sale", "SUBJECT KILL_ALL", "sysop",
                    "RECEIVER CHANGE_TO System Operator", "END", "C:\\BBS\\OTHER", "for sale",
                    "SUBJECT KILL_ALL", "END"});
}

TEST_P(TerminalRun, F1TypedAheadSkipsTheFirstSearchOnly) {
    writeTwoBlocks(bbs);
    TmuxSession session(command("/LOG"), GetParam());
    ASSERT_TRUE(session.waitForText("READY"));
    // The key is sent while the pane still waits on the FIFO. cat reads only that file, so the key
    // stays in the terminal's input for the program to find.
    session.sendKeys("F1");
    start(session);
    ASSERT_EQ(waitForExit(), 0);
    const std::string sales = bbs.read("SALES/MESSAGE.CTL");
    EXPECT_EQ(sales[0], 0) << "first rule skipped";
    // The explicit length keeps the closing NUL: 15 letters and the NUL make 16 bytes. Without it
    // the string would end at the NUL and could not equal the 16 bytes read.
    EXPECT_EQ(sales.substr(34, 16), std::string("System Operator\0", 16)) << "second rule ran";
    EXPECT_EQ(bbs.read("OTHER/MESSAGE.CTL")[0], 1) << "next block ran";
    expectTerminalRestored(session);
}

TEST_P(TerminalRun, F2TypedAheadLeavesTheArea) {
    writeTwoBlocks(bbs);
    TmuxSession session(command("/LOG"), GetParam());
    ASSERT_TRUE(session.waitForText("READY"));
    session.sendKeys("F2");
    start(session);
    ASSERT_EQ(waitForExit(), 0);
    const std::string sales = bbs.read("SALES/MESSAGE.CTL");
    EXPECT_EQ(sales[0], 0);
    EXPECT_EQ(sales.substr(34, 6), std::string("Sysop\0", 6)) << "rest of the block passed over";
    EXPECT_EQ(bbs.read("OTHER/MESSAGE.CTL")[0], 1) << "next block ran";
}

TEST_P(TerminalRun, F3TypedAheadAbortsBeforeAnyChange) {
    writeTwoBlocks(bbs);
    const std::string before = bbs.read("SALES/MESSAGE.CTL");
    TmuxSession session(command("/LOG"), GetParam());
    ASSERT_TRUE(session.waitForText("READY"));
    session.sendKeys("F3");
    start(session);
    ASSERT_EQ(waitForExit(), 0);
    EXPECT_EQ(bbs.read("SALES/MESSAGE.CTL"), before);
    const std::string log = bbs.read("TOLVANE/CULLWARD.LOG");
    const std::string abortLine = expectedlog::abortLine();
    // The subtraction below is unsigned; with a log shorter than the line it would wrap and substr
    // would throw.
    ASSERT_GE(log.size(), abortLine.size());
    EXPECT_EQ(log.substr(log.size() - abortLine.size()), abortLine);
    ASSERT_TRUE(session.waitForText("Thank You For Using"));
    expectTerminalRestored(session);
}

// At a terminal stderr says nothing, so the words the run ignored stand on
// the bottom row, which nothing else the run draws reaches: still there on
// the screen the run leaves.
TEST_P(TerminalRun, IgnoredWordsAreNamedOnTheBottomRow) {
    bbs.writeArea("SALES", {{"John Smith", "All", "FOR SALE: bike", 0x01}});
    bbs.writeRules({"C:\\BBS\\SALES", "for sale", "SUBJECT KILL_ALL", "END"});
    TmuxSession session(command("/Q /NOBEEP"), GetParam());
    start(session);
    ASSERT_EQ(waitForExit(), 0);
    ASSERT_TRUE(session.waitForText("Thank You For Using"));
    const CapturedScreen s = session.capture();
    const std::string notice = "Ignored Unknown Switches: '/Q' '/NOBEEP'";
    // The notice is 40 characters, centred on 80 columns, so it covers columns 21 to 60. The label
    // ends with its colon at column 45 and the quoted words start at 47, which is where the colour
    // checks below stand.
    EXPECT_EQ(s.text(25, 1, 75), pad("", 20) + notice + pad("", 15));
    EXPECT_EQ(s.attr(21, 25), 0x0E);
    EXPECT_EQ(s.attr(45, 25), 0x0E);
    EXPECT_EQ(s.attr(47, 25), 0x0F);
    EXPECT_EQ(s.attr(60, 25), 0x0F);
    EXPECT_FALSE(s.contains("cullward:")) << "nothing written on stderr";
    EXPECT_EQ(bbs.read("SALES/MESSAGE.CTL")[0], 1);
}

TEST_P(TerminalRun, CtrlCDuringARunStopsAtARecordBoundary) {
    std::vector<FixtureMessage> many;
    // Every subject matches the rule, so only an abort can leave records undeleted, and the number
    // of records gives Ctrl-C time to arrive during the scan.
    for (int i = 0; i < 30000; ++i)
        many.push_back({"Caller", "All", "Topic " + std::to_string(i), 0x01});
    bbs.writeArea("BIG", many);
    bbs.writeRules({"C:\\BBS\\BIG", "topic", "SUBJECT KILL_ALL", "END"});
    TmuxSession session(command("/LOG"), GetParam());
    start(session);
    ASSERT_TRUE(session.waitFor([](const CapturedScreen& s) { return s.glyph(16, 18) == FULL; }))
        << "the scan never started";
    session.sendKeys("C-c");
    // Ctrl-C counts as a user abort, so the expected code is 0 and not 128 plus the signal number.
    ASSERT_EQ(waitForExit(60000), 0);
    const std::string log = bbs.read("TOLVANE/CULLWARD.LOG");
    EXPECT_NE(log.find(expectedlog::abortLine()), std::string::npos);
    const std::string ctl = bbs.read("BIG/MESSAGE.CTL");
    ASSERT_EQ(ctl.size(), many.size() * 128);
    size_t deleted = 0;
    // Counts the unbroken run of deleted records from the start. The loop further down wants every
    // later record byte for byte as written, so a gap in the deletions or a half-changed record
    // fails there.
    while (deleted < many.size() && ctl[deleted * 128] == 1)
        ++deleted;
    EXPECT_GT(deleted, 0u);
    EXPECT_LT(deleted, many.size()) << "the abort came too late to be seen";
    for (size_t i = deleted; i < many.size(); ++i) {
        // An assertion that ends the test at the first wrong record, rather than reporting
        // thousands of them.
        ASSERT_EQ(ctl.substr(i * 128, 128), e2e::headerBytes(static_cast<uint16_t>(i + 1), many[i]))
            << "record " << i + 1 << " changed after the abort";
    }
    ASSERT_TRUE(session.waitForText("Thank You For Using"));
    expectTerminalRestored(session);
}

INSTANTIATE_TEST_SUITE_P(Terms, TerminalRun, ::testing::Values("xterm-256color", "screen"),
                         [](const auto& info) {
                             // Test names may not contain a hyphen, so "xterm-256color" becomes
                             // "xterm_256color".
                             std::string name = info.param;
                             for (char& c : name) {
                                 // isalnum is undefined for negative values, which a plain char
                                 // can have, hence the cast.
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             }
                             return name;
                         });

}  // namespace
