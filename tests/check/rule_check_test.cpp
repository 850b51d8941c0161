// `cullward --check`: each problem a run would meet is one FILE:LINE line,
// the summary follows, the exit code says whether there was any, and nothing
// in the BBS tree changes.
#include "run/rule_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "run/run_control.h"
#include "support/test_platform.h"

namespace {

std::string crlf(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

// A BBS root C:\BBS with one good area, GOOD, of one header record.
class RuleCheckTest : public ::testing::Test {
  protected:
    RuleCheckTest() {
        tmp.makeDir("BBS/TOLVANE");
        tmp.makeDir("BBS/GOOD");
        tmp.write("BBS/GOOD/MESSAGE.CTL", std::string(128, '\0'));
        ::setenv("CULLWARD_DRIVE_C", tmp.path().c_str(), 1);
        ::setenv("GTPATH", "C:\\BBS", 1);
        ::unsetenv("CULLWARD_DRIVE_D");
    }
    ~RuleCheckTest() override {
        ::unsetenv("CULLWARD_DRIVE_C");
        ::unsetenv("GTPATH");
    }

    struct Result {
        int code = -1;
        std::string out;
        std::string err;
    };

    Result check(const RunOptions& options = {}) {
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        Result result;
        result.code = checkRuleFile(options, out, err);
        result.out = contents(out);
        result.err = contents(err);
        return result;
    }

    static std::string contents(std::FILE* f) {
        std::rewind(f);
        std::string text;
        for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f))
            text.push_back(static_cast<char>(c));
        std::fclose(f);
        return text;
    }

    void writeRules(const std::vector<std::string>& lines) {
        tmp.write("BBS/TOLVANE/CULLWARD.CNF", crlf(lines));
    }

    testsupport::TempDir tmp;
};

const std::string RULES = "C:\\BBS\\TOLVANE\\CULLWARD.CNF";

struct ProblemCase {
    const char* what;
    std::vector<std::string> rules;
    std::vector<std::string> areaDirectory;  // empty: none written
    std::string expected;                    // the problem lines, then the summary
};

TEST_F(RuleCheckTest, EachProblemIsOneLineWithItsFileAndLine) {
    const std::string dir = "C:\\BBS\\GTMDIR.BBS";
    const std::string longPath = "C:\\BBS\\" + std::string(95, 'L') + "\\SUB";
    const ProblemCase cases[] = {
        {"nothing wrong",
         {"C:\\BBS\\GOOD", "x", "SUBJECT KILL_ALL", "END"},
         {},
         RULES + ": no problems found\n"},
        {"invalid location word",
         {"C:\\BBS\\GOOD", "x", "SUBJECT KILL_ALL", "y", "SUBJ RECEIVED", "END"},
         {},
         RULES + ":5: invalid location word 'SUBJ' (SUBJECT, SENDER, RECEIVER or ANY)\n" + RULES +
             ": 1 problem found\n"},
        {"invalid criteria word",
         {"C:\\BBS\\GOOD", "x", "ANY EVERYTHING", "END"},
         {},
         RULES +
             ":3: invalid criteria word 'EVERYTHING' (BAGGED, RECEIVED, ANY, BOTH_STAT, "
             "INCOMING, IN_RECEIVED, CHANGE_TO or KILL_ALL)\n" +
             RULES + ": 1 problem found\n"},
        {"CHANGE_TO without its replacement",
         {"C:\\BBS\\GOOD", "x", "SUBJECT CHANGE_TO", "END"},
         {},
         RULES +
             ":3: CHANGE_TO without the text to change to; the rest of the block is passed "
             "over\n" +
             RULES + ": 1 problem found\n"},
        {"block without END",
         {"C:\\BBS\\GOOD", "x", "SUBJECT KILL_ALL"},
         {},
         RULES +
             ":1: block has no END line (the last line of the file needs a line end); the run "
             "ends here\n" +
             RULES + ": 1 problem found\n"},
        {"area whose header file cannot be opened",
         {"C:\\BBS\\GOOD", "x", "ANY ANY", "END", "C:\\BBS\\NONE", "x", "ANY ANY", "END"},
         {},
         RULES +
             ":5: header file cannot be opened (No such file or directory): "
             "C:\\BBS\\NONE\\MESSAGE.CTL\n" +
             RULES + ": 1 problem found\n"},
        {"drive with no mapping",
         {"D:\\BBS\\AREA", "x", "ANY ANY", "END"},
         {},
         RULES +
             ":1: drive D: has no mapping (set CULLWARD_DRIVE_D): D:\\BBS\\AREA\\MESSAGE.CTL\n" +
             RULES + ": 1 problem found\n"},
        {"path too long to use",
         {longPath, "x", "ANY ANY", "END"},
         {},
         RULES + ":1: area path too long to use (107 characters, at most 99): " + longPath +
             "\\\n" + RULES + ": 1 problem found\n"},
        {"text after a blank header line is never run",
         {"C:\\BBS\\GOOD", "x", "ANY ANY", "END", "", "C:\\BBS\\GOOD", "y", "ANY ANY", "END"},
         {},
         RULES +
             ":5: blank line where a block header belongs; the run ends here and nothing after "
             "it is run\n" +
             RULES + ": 1 problem found\n"},
        {"GLOBAL: areas of the area directory, with its own file and line",
         {"GLOBAL", "x", "ANY ANY", "END"},
         {". comment", "1 C:\\BBS\\GOOD Good one", "2 #C:\\BBS\\GONE Gone"},
         dir +
             ":3: header file cannot be opened (No such file or directory): "
             "C:\\BBS\\GONE\\MESSAGE.CTL\n" +
             RULES + ": 1 problem found\n"},
        {"GLOBAL without an area directory",
         {"GLOBAL", "x", "ANY ANY", "END"},
         {},
         RULES + ":1: GLOBAL: the area directory cannot be opened: " + dir + "\n" + RULES +
             ": 1 problem found\n"},
    };
    for (const ProblemCase& c : cases) {
        SCOPED_TRACE(c.what);
        writeRules(c.rules);
        std::filesystem::remove(tmp.file("BBS/GTMDIR.BBS"));
        if (!c.areaDirectory.empty())
            tmp.write("BBS/GTMDIR.BBS", crlf(c.areaDirectory));
        platform::clearNameCache();
        const Result result = check();
        EXPECT_EQ(result.out, c.expected);
        EXPECT_EQ(result.code, c.expected.find("no problems") != std::string::npos ? 0 : 4);
        EXPECT_EQ(result.err, "");
    }
}

TEST_F(RuleCheckTest, HeaderFileThatIsNoRegularFileIsNamedSo) {
    tmp.makeDir("BBS/ODD");
    ASSERT_EQ(::mkfifo(tmp.file("BBS/ODD/MESSAGE.CTL").c_str(), 0644), 0);
    writeRules({"C:\\BBS\\ODD", "x", "ANY ANY", "END"});
    const Result result = check();
    EXPECT_EQ(result.out, RULES +
                              ":1: header file is not a regular file: C:\\BBS\\ODD\\MESSAGE.CTL\n" +
                              RULES + ": 1 problem found\n");
    EXPECT_EQ(result.code, 4);
}

TEST_F(RuleCheckTest, MissingGtpathAndUnopenedRuleFileKeepTheirCodes) {
    RunOptions options;
    options.ruleFilePath = "C:\\BBS\\NO-SUCH.CNF";
    Result result = check(options);
    EXPECT_EQ(result.code, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "cullward: the rule file cannot be opened: C:\\BBS\\NO-SUCH.CNF\n");

    ::unsetenv("GTPATH");
    result = check();
    EXPECT_EQ(result.code, 1);
    EXPECT_NE(result.err.find("GTPATH is not set"), std::string::npos);
}

TEST_F(RuleCheckTest, ControlBytesOfTheRuleFileNeverReachTheTerminal) {
    writeRules({"C:\\BBS\\GOOD", "x", "AN\x1b]0;t\x07Y ANY", "END"});
    const Result result = check();
    EXPECT_EQ(result.out.find('\x1b'), std::string::npos);
    EXPECT_NE(result.out.find("'AN?]0;t?Y'"), std::string::npos) << result.out;
}

// The program itself: the switch in both spellings, nothing drawn, and no
// log or working copy left, even with /LOG given.
TEST_F(RuleCheckTest, ProgramChecksAndChangesNothing) {
    writeRules({"GLOBAL", "x", "ANY KILL_ALL", "END"});
    tmp.write("BBS/GTMDIR.BBS", crlf({"1 C:\\BBS\\GOOD Good"}));
    const std::string before = tmp.read("BBS/GOOD/MESSAGE.CTL");
    for (const char* word : {"--check", "/CHECK", "/check"}) {
        SCOPED_TRACE(word);
        const std::string outPath = tmp.file("out.txt");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (std::freopen(outPath.c_str(), "w", stdout) == nullptr)
                ::_exit(126);
            ::execl(CULLWARD_BINARY, CULLWARD_BINARY, word, "/LOG", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(tmp.read("out.txt"), RULES + ": no problems found\n");
        EXPECT_EQ(tmp.list("BBS/TOLVANE"), std::vector<std::string>{"CULLWARD.CNF"});
        EXPECT_EQ(tmp.read("BBS/GOOD/MESSAGE.CTL"), before);
    }
}

TEST(CheckSwitch, OnlyTheWordItselfInAnyCaseIsTheCheck) {
    const std::pair<const char*, bool> words[] = {
        {"--check", true},  {"--CHECK", true},     {"/CHECK", true},  {"/check", true},
        {"/CHECKS", false}, {"--checking", false}, {"-check", false}, {"/CHEC", false},
    };
    for (const auto& [word, isCheck] : words) {
        SCOPED_TRACE(word);
        std::string arg = word;
        char program[] = "cullward";
        char* argv[] = {program, arg.data()};
        RunOptions options;
        EXPECT_EQ(parseSwitches(2, argv, options), SwitchesRead::Run);
        EXPECT_EQ(options.check, isCheck);
    }
}

}  // namespace
