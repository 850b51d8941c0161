// Whole runs on the in-memory platform, from start-up to the exit code: the
// process ends in each case, so each runs as a death test whose final screen
// and tones come back on stderr, and whose files are read afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "run/run_control.h"
#include "run/run_fixture.h"

namespace {

// A header record as the host writes it.
std::string headerRecord(uint16_t number, const char* sender, const char* receiver,
                         const char* subject, uint8_t status) {
    std::string rec(128, '\0');
    rec[1] = static_cast<char>(number & 0xFF);
    rec[2] = static_cast<char>(number >> 8);
    std::memcpy(&rec[3], sender, std::strlen(sender));
    std::memcpy(&rec[34], receiver, std::strlen(receiver));
    std::memcpy(&rec[65], subject, std::strlen(subject));
    rec[119] = static_cast<char>(status);
    return rec;
}

class RunFlowTest : public RunTest {
  protected:
    void SetUp() override {
        RunTest::SetUp();
        // The child works on the parent's files: fork, do not re-run.
        GTEST_FLAG_SET(death_test_style, "fast");
    }

    void writeRules(const std::string& text) { dir.write("BBS/TOLVANE/CULLWARD.CNF", text); }

    void writeArea() {
        dir.write("BBS/AREA1/MESSAGE.CTL",
                  headerRecord(1, "John Smith", "All", "FOR SALE: bike", 0x01) +
                      headerRecord(2, "Jane Doe", "Sysop", "Hello", 0x01));
    }

    char areaRecordByte(int record, int offset) const {
        return dir.read("BBS/AREA1/MESSAGE.CTL").at(record * 128 + offset);
    }

    // The run as main makes it, once the switches are read.
    void run(std::vector<std::string> words, bool breakFirst = false) {
        testhelp::useDisplay(tp, screen);
        if (breakFirst)
            platform::raiseBreakForTest();  // as if Ctrl-C came at once
        Arguments args(std::move(words));
        parseSwitches(args.argc(), args.argv());
        runCullward();
    }

    testhelp::ScreenToStderr screen{tp.clock};
};

const char* const BANNER = ".*Thank You For Using.*\n.*CULLWARD 3\\.1.*\n.*From TOLvane";

TEST_F(RunFlowTest, MissingGtpathEndsWithCodeOneAndTheBannerBelowTheMessage) {
    unsetenv("GTPATH");
    EXPECT_EXIT(run({}), ::testing::ExitedWithCode(1),
                std::string("GTPATH Environment Variable.*Can Be Executed") + BANNER +
                    ".*TONES 150 200 250 300 350 0\n");
}

TEST_F(RunFlowTest, UnopenableRuleFileEndsWithCodeTwo) {
    EXPECT_EXIT(
        run({"/LOG"}), ::testing::ExitedWithCode(2),
        std::string("UNABLE TO OPEN CONFIG FILE.*C:\\\\BBS\\\\TOLVANE\\\\CULLWARD\\.CNF") + BANNER);
    // The log was opened before the rule file was looked for.
    EXPECT_EQ(dir.read("BBS/TOLVANE/CULLWARD.LOG"), "\r\n01-15-105 08:05 CULLWARD 3.1 Begins");
}

TEST_F(RunFlowTest, RuleFileWithoutBlockEndsWithCodeZero) {
    writeRules("");
    EXPECT_EXIT(run({}), ::testing::ExitedWithCode(0), BANNER);
    EXPECT_FALSE(dir.exists("BBS/TOLVANE/CULLWARD.LOG"));  // no /LOG, no log file
}

TEST_F(RunFlowTest, RuleFileSwitchNamesAFileOfTheCurrentDirectory) {
    dir.write("work/rules.txt", "");
    EXPECT_EXIT(
        {
            if (chdir(dir.file("work").c_str()) != 0)
                std::_Exit(9);
            run({"/C:rules.txt"});
        },
        ::testing::ExitedWithCode(0), BANNER);
}

TEST_F(RunFlowTest, AreaBlockDeletesTheMessageAndLogsIt) {
    writeArea();
    writeRules("C:\\BBS\\AREA1 sale area\r\nfor sale\r\nSUBJECT KILL_ALL\r\nEND\r\n");
    EXPECT_EXIT(run({"/LOG", "/NOMETER"}), ::testing::ExitedWithCode(0), BANNER);
    EXPECT_EQ(areaRecordByte(0, 0), 1);
    EXPECT_EQ(areaRecordByte(1, 0), 0);
    const std::string log = dir.read("BBS/TOLVANE/CULLWARD.LOG");
    EXPECT_EQ(log.rfind("\r\n01-15-105 08:05 CULLWARD 3.1 Begins\r\n", 0), 0u) << log;
    EXPECT_NE(log.find("Processing: C:\\BBS\\AREA1\\"), std::string::npos) << log;
}

TEST_F(RunFlowTest, DryRunChangesNothingAndSaysSo) {
    writeArea();
    writeRules("C:\\BBS\\AREA1\r\nfor sale\r\nSUBJECT KILL_ALL\r\nEND\r\n");
    const std::string before = dir.read("BBS/AREA1/MESSAGE.CTL");
    EXPECT_EXIT(run({"/LOG", "-dry"}), ::testing::ExitedWithCode(0),
                std::string("DRY RUN - NOTHING WILL BE CHANGED") + BANNER);
    EXPECT_EQ(dir.read("BBS/AREA1/MESSAGE.CTL"), before);
    EXPECT_EQ(dir.read("BBS/TOLVANE/CULLWARD.LOG")
                  .rfind("\r\n01-15-105 08:05 CULLWARD 3.1 Begins (Dry Run)", 0),
              0u);
}

TEST_F(RunFlowTest, GlobalBlockLeavesNoWorkingCopyBehind) {
    writeArea();
    dir.write("BBS/GTMDIR.BBS", "1 C:\\BBS\\AREA1 Sales\r\n");
    writeRules("GLOBAL\r\nhello\r\nSUBJECT KILL_ALL\r\nEND\r\n");
    EXPECT_EXIT(run({}), ::testing::ExitedWithCode(0), BANNER);
    EXPECT_EQ(areaRecordByte(1, 0), 1);
    EXPECT_FALSE(dir.exists("BBS/TOLVANE/$$CW$$.$$$"));
}

TEST_F(RunFlowTest, BreakAbortsAtTheFirstRecordWithCodeZero) {
    writeArea();
    writeRules("C:\\BBS\\AREA1\r\nfor sale\r\nSUBJECT KILL_ALL\r\nEND\r\n");
    const std::string before = dir.read("BBS/AREA1/MESSAGE.CTL");
    EXPECT_EXIT(run({"/LOG"}, true), ::testing::ExitedWithCode(0),
                std::string("Currently Processing") + BANNER);
    EXPECT_EQ(dir.read("BBS/AREA1/MESSAGE.CTL"), before);
    const std::string log = dir.read("BBS/TOLVANE/CULLWARD.LOG");
    EXPECT_NE(log.find("*--> CullWard Execution Aborted At User Request! <--*"), std::string::npos)
        << log;
}

// An area path one directory below an area whose own path just fits its
// field: cut to fit, it would name that parent area and delete its messages.
// It is refused as an area whose header file cannot be opened, from a block
// header as from an area directory line, and neither area is touched.
struct OverlongPath {
    const char* name;
    bool fromAreaDirectory;
};

void PrintTo(const OverlongPath& c, std::ostream* os) {
    *os << c.name;
}

class OverlongAreaPath : public RunFlowTest, public ::testing::WithParamInterface<OverlongPath> {};

TEST_P(OverlongAreaPath, IsRefusedAndTheParentAreaLeftAlone) {
    const std::string letters(91, 'L');
    const std::string parent = "C:\\BBS\\" + letters + "\\";  // 99 characters
    ASSERT_EQ(parent.size(), 99u);
    const std::string record = headerRecord(1, "John Smith", "All", "bike for sale", 0x01);
    dir.write("BBS/" + letters + "/MESSAGE.CTL", record);
    dir.write("BBS/" + letters + "/SUB/MESSAGE.CTL", record);
    if (GetParam().fromAreaDirectory) {
        dir.write("BBS/GTMDIR.BBS", "1 " + parent + "SUB\\ Sub area\r\n");
        writeRules("GLOBAL\r\nbike\r\nSUBJECT KILL_ALL\r\nEND\r\n");
    } else {
        writeRules(parent + "SUB\\\r\nbike\r\nSUBJECT KILL_ALL\r\nEND\r\n");
    }
    EXPECT_EXIT(run({"/NOMETER"}), ::testing::ExitedWithCode(0),
                std::string("Error Opening.*C:\\\\BBS\\\\LLLL") + BANNER);
    EXPECT_EQ(dir.read("BBS/" + letters + "/MESSAGE.CTL"), record);
    EXPECT_EQ(dir.read("BBS/" + letters + "/SUB/MESSAGE.CTL"), record);
}

INSTANTIATE_TEST_SUITE_P(Sources, OverlongAreaPath,
                         ::testing::Values(OverlongPath{"RuleFileBlockHeader", false},
                                           OverlongPath{"AreaDirectoryLine", true}),
                         [](const ::testing::TestParamInfo<OverlongPath>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
