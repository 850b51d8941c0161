// The whole program run headless, as cron runs it, on a small message base
// with an area block and a GLOBAL block: what it changes, what it logs, and
// that a dry run changes nothing.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>

#include "e2e/bbs_fixture.h"
#include "e2e/tmux_harness.h"

namespace {

using e2e::BbsFixture;
using e2e::FixtureMessage;

const std::vector<FixtureMessage>& kForSale = e2e::SALE_MESSAGES;
// The GLOBAL rule meets only the first of these. The second is addressed to SYSOP but must keep
// its receiver, since the rule that changes "sysop" stands in the FORSALE block.
const std::vector<FixtureMessage> kGeneral = {{"Bob Ray", "All", "test message", 0x01},
                                              {"Jim Fox", "SYSOP", "Door games?", 0x00}};

class HeadlessRun : public ::testing::Test {
  protected:
    void SetUp() override {
        bbs.writeArea("FORSALE", kForSale);
        bbs.writeArea("GENERAL", kGeneral);
        bbs.writeAreaDirectory(
            {"1 C:\\BBS\\FORSALE Buy and Sell", "2 C:\\BBS\\GENERAL General chat"});
        // Each block runs from its heading to END, with a rule taking two lines: the words to look
        // for, then the field and the action. "sysop" is in lower case though the message has
        // "Sysop", so the run also shows that case does not matter.
        bbs.writeRules({"C:\\BBS\\FORSALE   the sale area", "for sale", "SUBJECT KILL_ALL", "sysop",
                        "RECEIVER CHANGE_TO System Operator", "END", "GLOBAL", "test message",
                        "SUBJECT RECEIVED", "END"});
    }

    // Runs the program with stdout to a pipe and no standard input.
    int run(const std::string& switches) {
        // The semicolon makes echo run whether the program succeeds or not, so its exit status
        // reaches the output either way.
        const std::string command = "cd " + e2e::shellQuote(bbs.root()) + " && " +
                                    bbs.environment() + " " + CULLWARD_BINARY + " " + switches +
                                    " </dev/null; echo \"rc=$?\"";
        output = e2e::runCommand(command);
        // Taken from the end so that an earlier "rc=" printed by the program cannot be mistaken
        // for the status. A missing mark gives -1. The mark stays in output, so a test that reads
        // the screen has to cut it off.
        const size_t at = output.rfind("rc=");
        return at == std::string::npos ? -1 : std::stoi(output.substr(at + 3));
    }

    // Every file of the tree but the log, byte for byte.
    std::map<std::string, std::string> messageBase() const {
        // Comparing two such maps shows a file added or removed as well as one changed, since the
        // paths are the keys. Directories themselves are not held, so a new empty one would go
        // unseen.
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(bbs.bbs())) {
            if (!entry.is_regular_file())
                continue;
            const std::string rel = std::filesystem::relative(entry.path(), bbs.bbs()).string();
            if (rel == "TOLVANE/CULLWARD.LOG")
                continue;
            files[rel] = bbs.read(rel);
        }
        return files;
    }

    std::string logBody() const {
        const std::string log = bbs.read("TOLVANE/CULLWARD.LOG");
        // The log opens with CR LF, so its first LF stands at index 1 and the search from 2 finds
        // the one that ends the header line. In "\r\nHEAD\r\n  x" that is index 7, and substr(6)
        // keeps "\r\n  x".
        const size_t end = log.find('\n', 2);
        return end == std::string::npos ? "" : log.substr(end - 1);  // from the CR after the header
    }

    BbsFixture bbs;
    std::string output;
};

// The golden logs: the program's log lines for this base, byte for byte as
// the file holds them. The other tests build their lines with
// tests/support/expected_log.h; these stay literal, so that a change to the
// layout shows here, and a builder gone wrong with the formatter cannot hide it.
const std::string GOLDEN_LOG_BODY =
    "\r\n  Processing: C:\\BBS\\FORSALE\\   (Changing Headers)"
    "\r\n    #0001 John Smith      \xCD\x10"
    " All             FOR SALE: bike      "
    "\r\n    #0003 Ted Baker       \xCD\x10"
    " All             for sale modem      "
    "\r\n                *--> 2 Messages Deleted From This Area <--*"
    "\r\n  Processing: C:\\BBS\\FORSALE\\  (Changing Headers Only)"
    "\r\n    RECEIVER: SYSOP                          \xCD\x10"
    "  System Operator               "
    "\r\n                 *--> 1 Headers Changed In This Area <--*"
    "\r\n  Processing: C:\\BBS\\GENERAL\\   (Changing Headers)"
    "\r\n    #0001 Bob Ray         \xCD\x10"
    " All             test message        "
    "\r\n                *--> 1 Messages Deleted From This Area <--*";

const std::string GOLDEN_MARK_LOG_BODY =
    "\r\n  Processing: C:\\BBS\\FORSALE\\  (Marking Bagged Only)"
    "\r\n    #0001 John Smith      \xCD\x10"
    " All             FOR SALE: bike      "
    "\r\n    #0003 Ted Baker       \xCD\x10"
    " All             for sale modem      "
    "\r\n              *--> 2 Messages Marked Bagged In This Area <--*"
    "\r\n  Processing: C:\\BBS\\FORSALE\\  (Changing Headers Only)"
    "\r\n    RECEIVER: SYSOP                          \xCD\x10"
    "  System Operator               "
    "\r\n                 *--> 1 Headers Changed In This Area <--*"
    "\r\n  Processing: C:\\BBS\\GENERAL\\  (Marking Bagged Only)"
    "\r\n    #0001 Bob Ray         \xCD\x10"
    " All             test message        "
    "\r\n              *--> 1 Messages Marked Bagged In This Area <--*";

std::string withByte(std::string record, size_t offset, uint8_t value) {
    record[offset] = static_cast<char>(value);
    return record;
}

std::string withReceiver(std::string record, const std::string& receiver) {
    // The field is the 31 bytes from 34 to 64. Clearing it first leaves no tail of a longer old
    // name; "System Operator" fills 15 bytes and 16 NULs follow. A receiver of more than 31
    // characters would run into the bytes after the field.
    std::fill(record.begin() + 34, record.begin() + 65, '\0');
    std::copy(receiver.begin(), receiver.end(), record.begin() + 34);
    return record;
}

TEST_F(HeadlessRun, DeletesChangesAndLogs) {
    ASSERT_EQ(run("/LOG"), 0) << output;

    // Deleted messages keep their place in MESSAGE.CTL with byte 0 set to 1, so the file still has
    // three records. Only their text is cut from the .MES file, where the block of message 2 alone
    // remains.
    EXPECT_EQ(bbs.read("FORSALE/MESSAGE.CTL"),
              withByte(e2e::headerBytes(1, kForSale[0]), 0, 1) +
                  withReceiver(e2e::headerBytes(2, kForSale[1]), "System Operator") +
                  withByte(e2e::headerBytes(3, kForSale[2]), 0, 1));
    EXPECT_EQ(bbs.read("FORSALE/GTMSGS/00001.MES"), BbsFixture::messageBlock(1, 2, kForSale[1]));
    EXPECT_EQ(bbs.read("GENERAL/MESSAGE.CTL"),
              withByte(e2e::headerBytes(1, kGeneral[0]), 0, 1) + e2e::headerBytes(2, kGeneral[1]));
    EXPECT_EQ(bbs.read("GENERAL/GTMSGS/00001.MES"), BbsFixture::messageBlock(1, 2, kGeneral[1]));
    EXPECT_FALSE(bbs.exists("TOLVANE/$$CW$$.$$$")) << "working copy removed at exit";

    const std::string log = bbs.read("TOLVANE/CULLWARD.LOG");
    // The date and time change from run to run, so this line is checked by its shape, and logBody
    // leaves it out of the exact comparison.
    EXPECT_TRUE(std::regex_search(
        log,
        std::regex("^\r\n[0-9]{2}-[0-9]{2}-[0-9]{3} [0-9]{2}:[0-9]{2} CULLWARD 3\\.1 Begins\r\n")))
        << log;
    EXPECT_EQ(logBody(), GOLDEN_LOG_BODY);
}

TEST_F(HeadlessRun, MarkBaggedChangesOnlyStatusAndHeaders) {
    ASSERT_EQ(run("/LOG /MB"), 0) << output;
    // Byte 119 is 0x10 in both marked records, though the fixture gives those messages different
    // statuses, and byte 0 stays as written. The receiver change is still made under /MB.
    EXPECT_EQ(bbs.read("FORSALE/MESSAGE.CTL"),
              withByte(e2e::headerBytes(1, kForSale[0]), 119, 0x10) +
                  withReceiver(e2e::headerBytes(2, kForSale[1]), "System Operator") +
                  withByte(e2e::headerBytes(3, kForSale[2]), 119, 0x10));
    EXPECT_EQ(
        bbs.read("GENERAL/MESSAGE.CTL"),
        withByte(e2e::headerBytes(1, kGeneral[0]), 119, 0x10) + e2e::headerBytes(2, kGeneral[1]));
    EXPECT_EQ(bbs.read("FORSALE/GTMSGS/00001.MES"),
              BbsFixture::messageBlock(0, 1, kForSale[0]) +
                  BbsFixture::messageBlock(1, 2, kForSale[1]) +
                  BbsFixture::messageBlock(2, 3, kForSale[2]))
        << "marking keeps every text";
    EXPECT_EQ(logBody(), GOLDEN_MARK_LOG_BODY);
}

TEST_F(HeadlessRun, DryRunChangesNothingAndLogsWhatItWouldDo) {
    const auto before = messageBase();
    ASSERT_EQ(run("/LOG /DRY"), 0) << output;
    EXPECT_EQ(messageBase(), before);
    const std::string log = bbs.read("TOLVANE/CULLWARD.LOG");
    EXPECT_NE(log.find("CULLWARD 3.1 Begins (Dry Run)\r\n"), std::string::npos) << log;
    // logBody drops the header line, where "(Dry Run)" sets this log apart from a real one, so the
    // same golden text serves both.
    EXPECT_EQ(logBody(), GOLDEN_LOG_BODY) << "a dry run picks and logs what a real run does";
    EXPECT_NE(output.find("DRY RUN - NOTHING WILL BE CHANGED"), std::string::npos) << output;
}

TEST_F(HeadlessRun, FinalScreenIsPlainTextForCronMail) {
    ASSERT_EQ(run(""), 0);
    const std::string screen = output.substr(0, output.rfind("rc="));
    // As unsigned char, bytes from 0x80 up do not turn negative and fail. What fails is a byte
    // below 0x20 other than LF, such as a CR or the ESC that begins a terminal sequence.
    for (unsigned char c : screen)
        ASSERT_TRUE(c >= 0x20 || c == '\n') << "byte " << int(c);
    EXPECT_EQ(std::count(screen.begin(), screen.end(), '\n'), 25);
    EXPECT_NE(screen.find("Thank You For Using"), std::string::npos);
    EXPECT_NE(screen.find("F1 Skip Current Search"), std::string::npos);
}

TEST(HeadlessStart, UnmappedDriveIsExplainedAfterTheScreen) {
    testsupport::TempDir cwd;
    // env -u removes a mapping inherited from the shell that runs the tests, and the single quotes
    // keep the backslash in GTPATH from the shell. Both streams go to files, so runCommand returns
    // nothing but the exit status.
    const std::string command = "cd " + e2e::shellQuote(cwd.path()) +
                                " && env -u CULLWARD_DRIVE_C GTPATH='C:\\BBS' " + CULLWARD_BINARY +
                                " </dev/null 2>stderr.txt >stdout.txt; echo $?";
    EXPECT_EQ(e2e::runCommand(command), "2\n");
    // The fatal end at its moment, the note about the drive at exit.
    EXPECT_EQ(cwd.read("stderr.txt"),
              "cullward: UNABLE TO OPEN CONFIG FILE C:\\BBS\\TOLVANE\\CULLWARD.CNF: No such "
              "file or directory\n"
              "cullward: drive C: has no mapping, so nothing on it could be opened; set "
              "CULLWARD_DRIVE_C to the directory that stands for it\n");
    EXPECT_NE(cwd.read("stdout.txt").find("UNABLE TO OPEN CONFIG FILE"), std::string::npos);
}

}  // namespace
