// Whole runs on the in-memory platform, from start-up to the exit code the
// run gives back, and the end of the process that code is then given to.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/key_decoder.h"
#include "run/run_control.h"
#include "run/run_fixture.h"
#include "run/run_report.h"
#include "screens/layout.h"
#include "support/expected_log.h"
#include "support/process_faults.h"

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

// The whole screen as the console holds it, one line a row.
std::string screenText() {
    return testhelp::frameText(platform::consoleState().cells);
}

// Whether the texts stand on the screen in this order.
bool onScreenInOrder(const std::vector<std::string>& texts) {
    const std::string screen = screenText();
    std::size_t from = 0;
    for (const std::string& text : texts) {
        from = screen.find(text, from);
        if (from == std::string::npos)
            return false;
        from += text.size();
    }
    return true;
}

class RunFlowTest : public RunTest {
  protected:
    void writeRules(const std::string& text) { dir.write("BBS/TOLVANE/CULLWARD.CNF", text); }

    void writeArea() {
        dir.write("BBS/AREA1/MESSAGE.CTL",
                  headerRecord(1, "John Smith", "All", "FOR SALE: bike", 0x01) +
                      headerRecord(2, "Jane Doe", "Sysop", "Hello", 0x01));
    }

    char areaRecordByte(int record, int offset) const {
        return dir.read("BBS/AREA1/MESSAGE.CTL").at(record * 128 + offset);
    }

    // The run as cullwardMain makes it once the switches are read; its exit code.
    int run(std::vector<std::string> words, bool breakFirst = false) {
        if (breakFirst)
            processfaults::raiseBreak();  // as if Ctrl-C came at once
        Arguments args(std::move(words));
        EXPECT_EQ(parseSwitches(args.argc(), args.argv(), context.options), SwitchesRead::Run);
        return runCullward(context);
    }
};

TEST_F(RunFlowTest, MissingGtpathEndsWithCodeOneAfterItsAlert) {
    unsetenv("GTPATH");
    EXPECT_EQ(run({"/LOG"}), 1);
    EXPECT_TRUE(onScreenInOrder({"GTPATH Environment Variable", "Can Be Executed"}))
        << screenText();
    EXPECT_FALSE(context.windows.created);
    EXPECT_FALSE(context.log.isOpen());
    EXPECT_EQ(dir.list("BBS/TOLVANE"), std::vector<std::string>{});
}

TEST_F(RunFlowTest, UnopenableRuleFileEndsWithCodeTwo) {
    EXPECT_EQ(run({"/LOG"}), 2);
    EXPECT_TRUE(onScreenInOrder({"UNABLE TO OPEN CONFIG FILE", "C:\\BBS\\TOLVANE\\CULLWARD.CNF"}))
        << screenText();
    // The log was opened before the rule file was looked for.
    EXPECT_EQ(dir.read("BBS/TOLVANE/CULLWARD.LOG"), "\r\n01-15-105 08:05 CULLWARD 3.1 Begins");
}

TEST_F(RunFlowTest, RuleFileWithoutBlockEndsWithCodeZero) {
    writeRules("");
    EXPECT_EQ(run({}), 0);
    EXPECT_FALSE(dir.exists("BBS/TOLVANE/CULLWARD.LOG"));  // no /LOG, no log file
}

TEST_F(RunFlowTest, RuleFileSwitchNamesAFileOfTheCurrentDirectory) {
    dir.write("work/rules.txt", "");
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(dir.file("work").c_str()), 0);
    const int code = run({"/C:rules.txt"});
    ASSERT_EQ(chdir(saved), 0);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(context.options.ruleFilePath, "rules.txt");
}

TEST_F(RunFlowTest, AreaBlockDeletesTheMessageAndLogsIt) {
    writeArea();
    writeRules("C:\\BBS\\AREA1 sale area\r\nfor sale\r\nSUBJECT KILL_ALL\r\nEND\r\n");
    EXPECT_EQ(run({"/LOG", "/NOMETER"}), 0);
    EXPECT_EQ(areaRecordByte(0, 0), 1);
    EXPECT_EQ(areaRecordByte(1, 0), 0);
    const std::string log = dir.read("BBS/TOLVANE/CULLWARD.LOG");
    EXPECT_EQ(log.rfind("\r\n01-15-105 08:05 CULLWARD 3.1 Begins\r\n", 0), 0u) << log;
    EXPECT_NE(log.find("Processing: C:\\BBS\\AREA1\\"), std::string::npos) << log;
    EXPECT_FALSE(context.log.isOpen());  // closed at the end of the run
}

TEST_F(RunFlowTest, DryRunChangesNothingAndSaysSo) {
    writeArea();
    writeRules("C:\\BBS\\AREA1\r\nfor sale\r\nSUBJECT KILL_ALL\r\nEND\r\n");
    const std::string before = dir.read("BBS/AREA1/MESSAGE.CTL");
    EXPECT_EQ(run({"/LOG", "-dry"}), 0);
    EXPECT_TRUE(onScreenInOrder({"DRY RUN - NOTHING WILL BE CHANGED"})) << screenText();
    EXPECT_EQ(dir.read("BBS/AREA1/MESSAGE.CTL"), before);
    EXPECT_EQ(dir.read("BBS/TOLVANE/CULLWARD.LOG")
                  .rfind("\r\n01-15-105 08:05 CULLWARD 3.1 Begins (Dry Run)", 0),
              0u);
}

TEST_F(RunFlowTest, GlobalBlockRunsOverTheAreaDirectory) {
    writeArea();
    dir.write("BBS/GTMDIR.BBS", "1 C:\\BBS\\AREA1 Sales\r\n");
    writeRules("GLOBAL\r\nhello\r\nSUBJECT KILL_ALL\r\nEND\r\n");
    EXPECT_EQ(run({}), 0);
    EXPECT_EQ(areaRecordByte(1, 0), 1);
}

TEST_F(RunFlowTest, BreakAbortsAtTheFirstRecordWithCodeZero) {
    writeArea();
    writeRules("C:\\BBS\\AREA1\r\nfor sale\r\nSUBJECT KILL_ALL\r\nEND\r\n");
    const std::string before = dir.read("BBS/AREA1/MESSAGE.CTL");
    EXPECT_EQ(run({"/LOG"}, true), 0);
    EXPECT_TRUE(context.abortRequested);
    EXPECT_EQ(dir.read("BBS/AREA1/MESSAGE.CTL"), before);
    const std::string log = dir.read("BBS/TOLVANE/CULLWARD.LOG");
    EXPECT_NE(log.find(expectedlog::abortLine()), std::string::npos) << log;
}

// The words the command line ignored are named on the screen's bottom row,
// under the panel, and cost no pause: at a terminal stderr says nothing, so
// the screen must. The run left the row alone to its end.
TEST_F(RunFlowTest, IgnoredWordsAreNamedOnTheScreenWithoutAPause) {
    writeArea();
    writeRules("C:\\BBS\\AREA1\r\nfor sale\r\nSUBJECT KILL_ALL\r\nEND\r\n");
    EXPECT_EQ(run({"/Q", "/NOMETER", "/NOBEEP", "/X:1"}), 0);
    const std::string notice = ignoredSwitchesNotice(context.options.ignoredSwitches);
    ASSERT_EQ(notice, "Ignored Unknown Switches: '/Q' '/NOBEEP' '/X:1'");
    const std::string row = std::string(16, ' ') + notice + std::string(17, ' ');
    EXPECT_EQ(testhelp::frameRow(platform::consoleState().cells, 25), row);
    for (int col = 17; col <= 63; ++col)
        EXPECT_EQ(platform::consoleState().cells[24 * 80 + col - 1].attr, col <= 41 ? 0x0E : 0x0F);
    EXPECT_EQ(areaRecordByte(0, 0), 1);  // the run itself went on
    EXPECT_TRUE(recorder.tones.empty());
    EXPECT_EQ(tp.clock.nowMs, 0);
    // The farewell banner leaves it in sight, colours and all.
    platform::ScreenCells beforeExit = platform::consoleState().cells;
    onExit(context, 0);
    for (int col = 1; col <= 75; ++col)
        EXPECT_EQ(platform::consoleState().cells[24 * 80 + col - 1], beforeExit[24 * 80 + col - 1])
            << col;
}

// Drawn as soon as the screen is cleared, before the BBS root is looked for,
// so a run that ends at once shows them beside its alert.
TEST_F(RunFlowTest, IgnoredWordsAreNamedWhenTheRunEndsAtOnce) {
    unsetenv("GTPATH");
    EXPECT_EQ(run({"-V"}), 1);
    EXPECT_TRUE(onScreenInOrder({"GTPATH Environment Variable", "Ignored Unknown Switch: '-V'"}))
        << screenText();
}

// F3 typed ahead behind other keys is the scan's, one key a record in the
// order typed: the alert's pause and tones before the scan do not take it.
TEST_F(RunFlowTest, KeysTypedAheadOfAnAlertAreTakenOneARecordInOrder) {
    writeArea();
    writeRules(
        "C:\\BBS\\AREA1\r\nfor sale\r\nSUBJECT EVERYTHING\r\nEND\r\n"
        "C:\\BBS\\AREA1\r\nfor sale\r\nSUBJECT KILL_ALL\r\nhello\r\nSUBJECT KILL_ALL\r\nEND\r\n");
    tp.keys.push(0x2D78);  // x: not one of the run's keys
    tp.keys.push(platform::KEY_F3);
    EXPECT_EQ(run({}), 0);
    EXPECT_GT(tp.clock.nowMs, 0) << "the alert paused";
    EXPECT_TRUE(context.abortRequested);
    // The x went with the first record, the F3 with the second.
    EXPECT_EQ(areaRecordByte(0, 0), 1);
    EXPECT_EQ(areaRecordByte(1, 0), 0);
}

// With GTPATH unset, an F3 typed ahead does not end the alert's pause, and
// no break notice is drawn over the alert: the run ends with code 1.
TEST_F(RunFlowTest, StopKeyTypedAheadLeavesTheGtpathAlertWhole) {
    unsetenv("GTPATH");
    tp.keys.push(platform::KEY_F1);
    tp.keys.push(platform::KEY_F3);
    EXPECT_EQ(run({"/LOG"}), 1);
    EXPECT_FALSE(context.abortRequested);
    EXPECT_TRUE(onScreenInOrder({"GTPATH Environment Variable", "Cannot Be Found",
                                 "This Must Be Set Before", "CULLWARD 3.1", "Can Be Executed"}))
        << screenText();
    EXPECT_EQ(screenText().find("One Moment Please"), std::string::npos) << screenText();
}

// The run's end as the process makes it: the exit hook the run installed
// removes the area directory's working copy and draws the farewell banner
// over what the run left (after an abort, over the status panel drawn
// again); the final screen and tones come back on stderr. The process truly
// ends here, so these are death tests.
struct ProcessEnd {
    const char* name;
    bool withGtpath;
    const char* rules;  // nullptr: no rule file
    bool breakFirst;
    int code;
    const char* before;  // what the final screen shows above the banner
    const char* after;   // and after it
};

void PrintTo(const ProcessEnd& c, std::ostream* os) {
    *os << c.name;
}

const char* const BANNER = ".*Thank You For Using.*\n.*CULLWARD 3\\.1.*\n.*From TOLvane";
const char* const AREA_RULES = "C:\\BBS\\AREA1\r\nfor sale\r\nSUBJECT KILL_ALL\r\nEND\r\n";
const char* const GLOBAL_RULES = "GLOBAL\r\nhello\r\nSUBJECT KILL_ALL\r\nEND\r\n";

class RunEndDeathTest : public RunFlowTest, public ::testing::WithParamInterface<ProcessEnd> {};

TEST_P(RunEndDeathTest, ShowsTheBannerAndEndsWithTheRunsCode) {
    const ProcessEnd& end = GetParam();
    if (!end.withGtpath)
        unsetenv("GTPATH");
    if (end.rules != nullptr) {
        writeArea();
        dir.write("BBS/GTMDIR.BBS", "1 C:\\BBS\\AREA1 Sales\r\n");
        writeRules(end.rules);
    }
    // The child works on the parent's files: fork, do not re-run.
    GTEST_FLAG_SET(death_test_style, "fast");
    testhelp::ScreenToStderr screen(tp.clock);
    EXPECT_EXIT(
        {
            testhelp::useDisplay(tp, screen);
            platform::exitProcess(run({"/LOG"}, end.breakFirst));
        },
        ::testing::ExitedWithCode(end.code), std::string(end.before) + BANNER + end.after);
    EXPECT_FALSE(dir.exists("BBS/TOLVANE/$$CW$$.$$$"));
}

INSTANTIATE_TEST_SUITE_P(
    Ends, RunEndDeathTest,
    ::testing::Values(ProcessEnd{"MissingGtpath", false, nullptr, false, 1,
                                 "GTPATH Environment Variable.*Can Be Executed",
                                 ".*TONES 150 200 250 300 350 0\n"},
                      ProcessEnd{
                          "UnopenableRuleFile", true, nullptr, false, 2,
                          "UNABLE TO OPEN CONFIG FILE.*C:\\\\BBS\\\\TOLVANE\\\\CULLWARD\\.CNF", ""},
                      ProcessEnd{"GlobalBlock", true, GLOBAL_RULES, false, 0, "", ""},
                      ProcessEnd{"Aborted", true, AREA_RULES, true, 0, "Currently Processing", ""}),
    [](const ::testing::TestParamInfo<ProcessEnd>& info) { return std::string(info.param.name); });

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
    // A line of the area directory may be stale; a rule block's area that
    // cannot be opened is a night not done.
    EXPECT_EQ(run({"/NOMETER"}), GetParam().fromAreaDirectory ? 0 : EXIT_INCOMPLETE);
    EXPECT_TRUE(onScreenInOrder({"Error Opening", "C:\\BBS\\LLLL"})) << screenText();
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

namespace {

// An area named in code page 437: "C:\BBS\<C3 A9>\" is the folder ├⌐ on the
// screen and in the log, so it is the folder the run works in. A copy tool
// that took the bytes for UTF-8 leaves the folder é; the run works there
// only when there is no ├⌐, and with both it touches neither.
const std::string AREA_DOS = "C:\\BBS\\\xC3\xA9\\";
const std::string CP437_FOLDER = "BBS/\u251C\u2310";  // ├⌐
const std::string UTF8_FOLDER = "BBS/\u00E9";         // é

// Files under names given as UTF-8, as the host's own tools make them.
std::filesystem::path named(const testsupport::TempDir& dir, const std::string& utf8) {
    return std::filesystem::path(dir.path()) /
           std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

void writeNamed(const testsupport::TempDir& dir, const std::string& utf8,
                const std::string& bytes) {
    const std::filesystem::path target = named(dir, utf8);
    std::filesystem::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good());
}

std::string readNamed(const testsupport::TempDir& dir, const std::string& utf8) {
    std::ifstream in(named(dir, utf8), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class AreaNameReadings : public RunFlowTest {
  protected:
    void SetUp() override {
        RunFlowTest::SetUp();
        context.lines =
            NightLines(true, [this](std::string_view line) { said.emplace_back(line); }, {});
        writeRules(AREA_DOS + "\r\nfor sale\r\nSUBJECT KILL_ALL\r\nEND\r\n");
    }
    const std::string record = headerRecord(1, "John Smith", "All", "FOR SALE: bike", 0x01);
    std::vector<std::string> said;
};

TEST_F(AreaNameReadings, TheCodePage437FolderIsTheArea) {
    writeNamed(dir, CP437_FOLDER + "/MESSAGE.CTL", record);
    EXPECT_EQ(run({"/NOMETER"}), 0);
    EXPECT_EQ(readNamed(dir, CP437_FOLDER + "/MESSAGE.CTL").at(0), 1);
    EXPECT_EQ(said, std::vector<std::string>{});
}

TEST_F(AreaNameReadings, TheOtherReadingIsTheAreaWhenTheFirstFindsNothing) {
    writeNamed(dir, UTF8_FOLDER + "/MESSAGE.CTL", record);
    EXPECT_EQ(run({"/NOMETER"}), 0);
    EXPECT_EQ(readNamed(dir, UTF8_FOLDER + "/MESSAGE.CTL").at(0), 1);
}

TEST_F(AreaNameReadings, BothFoldersRefuseTheAreaAndTheAlertNamesThem) {
    writeNamed(dir, CP437_FOLDER + "/MESSAGE.CTL", record);
    writeNamed(dir, UTF8_FOLDER + "/MESSAGE.CTL", record);
    // The rule block's area could not be worked on: the sysop must rename one folder.
    EXPECT_EQ(run({"/NOMETER"}), EXIT_INCOMPLETE);
    EXPECT_EQ(readNamed(dir, CP437_FOLDER + "/MESSAGE.CTL"), record);
    EXPECT_EQ(readNamed(dir, UTF8_FOLDER + "/MESSAGE.CTL"), record);
    // The screen shows code page 437: ├⌐ is C3 A9 there, é is 82.
    EXPECT_TRUE(onScreenInOrder({"Error Opening", AREA_DOS + "MESSAGE.CTL",
                                 "Ambiguous Name: Both Exist", "\xC3\xA9", "\x82"}))
        << screenText();
    ASSERT_EQ(said.size(), 1u);
    const std::string start =
        "cullward: Error Opening C:\\BBS\\\u251C\u2310\\MESSAGE.CTL: ambiguous name: both ";
    EXPECT_EQ(said[0].rfind(start, 0), 0u) << said[0];
    const std::size_t first = said[0].find("\u251C\u2310 and ", start.size());
    EXPECT_NE(first, std::string::npos) << said[0];
    const std::string end = "\u00E9 exist\n";
    EXPECT_EQ(said[0].substr(said[0].size() - std::min(said[0].size(), end.size())), end)
        << said[0];
}

}  // namespace
