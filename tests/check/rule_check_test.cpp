// `cullward --check`: each problem a run would meet is one FILE:LINE line,
// the summary follows, the exit code says whether there was any, and nothing
// in the BBS tree changes.
#include "run/rule_check.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "msgbase/rule_words.h"
#include "run/run_control.h"
#include "support/test_platform.h"

namespace {

// Tests the rule file check by building a small BBS tree in a temporary directory, running the
// check on a rule file there and comparing its output and exit code. The fixture points drive C
// and GTPATH at that tree through environment variables, which the check reads in the same
// process. Most tests call checkRuleFile directly with temporary streams, while one starts the
// built program as a child process and the last tries the switch parser alone. Expected lines
// begin with the host path of the rule file or area directory, so each test puts them together
// from the temporary directory's path.
std::string crlf(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

// A BBS root C:\BBS with one good area, GOOD, of one header record.
class RuleCheckTest : public ::testing::Test {
  protected:
    // Drive D is unset here so that a mapping in the caller's environment cannot hide the error
    // expected for an unmapped drive.
    RuleCheckTest() {
        tmp.makeDir("BBS/TOLVANE");
        tmp.makeDir("BBS/GOOD");
        tmp.write("BBS/GOOD/MESSAGE.CTL", std::string(128, '\0'));
        ::setenv("CULLWARD_DRIVE_C", tmp.path().c_str(), 1);
        ::setenv("GTPATH", "C:\\BBS", 1);
        ::unsetenv("CULLWARD_DRIVE_D");
    }
    // The environment belongs to the whole process, so the variables are removed before a later
    // test can see them.
    ~RuleCheckTest() override {
        ::unsetenv("CULLWARD_DRIVE_C");
        ::unsetenv("GTPATH");
    }

    struct Result {
        // A value no test expects, so a result that was never filled in cannot pass for a real
        // one.
        int code = -1;
        std::string out;
        std::string err;
    };

    // Runs the check in this process and returns all it wrote. Without an argument it uses default
    // options, which take the rule file from its usual place under GTPATH.
    Result check(const RunOptions& options = {}) {
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        Result result;
        result.code = checkRuleFile(options, out, err);
        // The streams can be read only once the check has returned, and only once each, because
        // contents closes them.
        result.out = contents(out);
        result.err = contents(err);
        return result;
    }

    static std::string contents(std::FILE* f) {
        // The position is at the end after the check has written, so without this nothing would be
        // read back.
        std::rewind(f);
        std::string text;
        // The int type keeps a byte of 0xFF apart from EOF; a char could confuse the two and end
        // the text early.
        for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f))
            text.push_back(static_cast<char>(c));
        // Takes over the stream from the caller. Closing a tmpfile stream also deletes its file.
        std::fclose(f);
        return text;
    }

    // Every line, the last included, gets a CR LF. The table test writes the file itself because
    // one of its cases needs a last line without one.
    void writeRules(const std::vector<std::string>& lines) {
        tmp.write("BBS/TOLVANE/CULLWARD.CNF", crlf(lines));
    }

    testsupport::TempDir tmp;
};

using namespace std::string_literals;

struct ProblemCase {
    const char* what;
    // Lines without their line ends. The line numbers in the expected messages count these from 1.
    std::vector<std::string> rules;
    std::vector<std::string> areaDirectory;  // empty: none written
    // The problem lines, each after "FILE:" (the rule file's host path; for
    // "@" the area directory's), then the summary after "FILE: ".
    std::vector<std::string> lines;
    // 4 as soon as there is one error, 0 for a clean file and for warnings alone.
    int code;
    // False drops the CR LF after the last rule line, so the case needs at least one such line.
    bool lastLineEnded = true;
};

// An empty word gives '' in the message, which is what the check prints when nothing follows
// KEEP_LAST on the line.
std::string keepLastCount(const std::string& word) {
    return "invalid count '" + word +
           "' after KEEP_LAST (a number from 0 to 65535 on the same line); its rule is passed "
           "over";
}

// The whole output is compared for each case, so a surplus line fails the test just as a missing
// one does, and so does a change in the order of the lines.
TEST_F(RuleCheckTest, EachProblemIsOneLineInTheCompilersForm) {
    const std::string dir = "C:\\BBS\\GTMDIR.BBS";
    // 7 + 95 + 4 = 106 characters. The check adds a closing backslash before it measures, which
    // makes the 107 in the expected message.
    const std::string longPath = "C:\\BBS\\" + std::string(95, 'L') + "\\SUB";
    const std::string location = "(SUBJECT, SENDER, RECEIVER or ANY)";
    // The criteria list grows with the word table; its text is pinned there.
    const std::string criteria = "(" + validCriteriaWords(", ") + ")";
    const ProblemCase cases[] = {
        {"nothing wrong",
         {"C:\\BBS\\GOOD", "x", "SUBJECT KILL_ALL", "END"},
         {},
         {"no problems found"},
         0},
        {"words on two lines of their own are no mistake",
         {"C:\\BBS\\GOOD", "x", "SUBJECT", "KILL_ALL", "END"},
         {},
         {"no problems found"},
         0},
        {"invalid location word",
         {"C:\\BBS\\GOOD", "x", "SUBJECT KILL_ALL", "y", "SUBJ RECEIVED", "END"},
         {},
         {"5: error: invalid location word 'SUBJ' " + location, "1 error found"},
         4},
        {"invalid criteria word",
         {"C:\\BBS\\GOOD", "x", "ANY EVERYTHING", "END"},
         {},
         {"3: error: invalid criteria word 'EVERYTHING' " + criteria, "1 error found"},
         4},
        {"both words invalid: one line, as a run shows one alert",
         {"C:\\BBS\\GOOD", "x", "SUBJ EVERYTHING", "END"},
         {},
         {"3: error: invalid location word 'SUBJ' " + location, "1 error found"},
         4},
        {"a tab between the words, at its own line, nothing after it",
         {"C:\\BBS\\GOOD", "for sale", "SUBJECT\tKILL_ALL", "END", "GLOBAL", "x", "ANY ANY", "END"},
         {"1 C:\\BBS\\GOOD Good"},
         {"3: error: a tab between words: only a space separates words, so "
          "'SUBJECT?KILL_ALL' is read as one word, and the criteria word is taken from the "
          "next line",
          "1 error found"},
         4},
        {"a tab that swallows the criteria word on its line",
         {"C:\\BBS\\GOOD", "x", "SUBJECT\tKILL_ALL ANY", "END"},
         {},
         {"3: error: a tab between words: only a space separates words, so "
          "'SUBJECT?KILL_ALL' is read as one word",
          "1 error found"},
         4},
        {"a tab after a word that is valid all the same: a warning",
         {"C:\\BBS\\GOOD", "x", "SUBJECT\t KILL_ALL", "END"},
         {},
         {"3: warning: a tab after the word 'SUBJECT?': only a space separates words; the rule "
          "runs as written",
          "1 warning found"},
         0},
        {"out of step to the end of the file: the blocks after it never run",
         {"C:\\BBS\\GOOD", "for sale", "second search", "SUBJECT KILL_ALL", "END", "C:\\BBS\\GOOD",
          "x", "SUBJECT\tKILL_ALL", "END", "C:\\BBS\\GOOD", "y", "ANY ANY"},
         {},
         {"2: error: no word line after this search line: line 3 is read as its words, and "
          "the lines after it out of step",
          "1: note: this block is then read on to the end of the file, so no block after it runs",
          "1 error found"},
         4},
        {"a missing word line: one line, not three",
         {"C:\\BBS\\GOOD", "for sale", "second search", "SUBJECT KILL_ALL", "END"},
         {},
         {"2: error: no word line after this search line: line 3 is read as its words, and "
          "the lines after it out of step",
          "1 error found"},
         4},
        {"a missing word line before END",
         {"C:\\BBS\\GOOD", "x", "SUBJECT KILL_ALL", "y", "END", "C:\\BBS\\GOOD", "z", "ANY ANY",
          "END"},
         {},
         {"4: error: no word line after this search line: the END line below is read as its "
          "words, so the block does not end there",
          "1 error found"},
         4},
        {"a word line without its criteria word before END",
         {"C:\\BBS\\GOOD", "x", "SUBJECT", "END"},
         {},
         {"3: error: word line without its criteria word: the END line below is read as it, so "
          "the block does not end there",
          "1 error found"},
         4},
        {"a search line holding a NUL byte",
         {"C:\\BBS\\GOOD", "wel\0xyz"s, "SUBJECT KILL_ALL", "y", "ANY ANY", "END"},
         {},
         {"2: error: line holds a NUL byte; its rule is passed over and picks nothing",
          "1 error found"},
         4},
        {"a header line holding a NUL byte",
         {"C:\\BBS\\\0GOOD"s, "x", "SUBJECT KILL_ALL", "END"},
         {},
         {"1: error: header line holds a NUL byte; its block is passed over", "1 error found"},
         4},
        {"CHANGE_TO without its replacement",
         {"C:\\BBS\\GOOD", "x", "SUBJECT CHANGE_TO", "END"},
         {},
         {"3: error: CHANGE_TO without the text to change to; the rest of the block is passed "
          "over",
          "1 error found"},
         4},
        {"block without END: a warning",
         {"C:\\BBS\\GOOD", "x", "SUBJECT KILL_ALL"},
         {},
         {"1: warning: block has no END line; the end of the file ends it", "1 warning found"},
         0},
        {"last line without a line end",
         {"C:\\BBS\\GOOD", "x", "SUBJECT KILL_ALL", "END", "C:\\BBS\\GOOD", "x", "ANY ANY",
          "never run"},
         {},
         {"8: error: last line has no line end, so it is never run: 'never run'", "1 error found"},
         4,
         false},
        {"a search line with nothing after it",
         {"C:\\BBS\\GOOD", "x", "SUBJECT KILL_ALL", "never run"},
         {},
         {"4: error: no word line after this search line: the line after it is empty or missing",
          "1 error found"},
         4},
        {"a rule file with no block: a warning",
         {},
         {},
         {"1: warning: the rule file holds no block; a run does nothing", "1 warning found"},
         0},
        {"area whose header file cannot be opened",
         {"C:\\BBS\\GOOD", "x", "ANY ANY", "END", "C:\\BBS\\NONE", "x", "ANY ANY", "END"},
         {},
         {"5: error: header file cannot be opened (No such file or directory): "
          "C:\\BBS\\NONE\\MESSAGE.CTL",
          "1 error found"},
         4},
        {"drive with no mapping",
         {"D:\\BBS\\AREA", "x", "ANY ANY", "END"},
         {},
         {"1: error: drive D: has no mapping (set CULLWARD_DRIVE_D): D:\\BBS\\AREA\\MESSAGE.CTL",
          "1 error found"},
         4},
        {"path too long to use",
         {longPath, "x", "ANY ANY", "END"},
         {},
         {"1: error: area path too long to use (107 characters, at most 99): " + longPath + "\\",
          "1 error found"},
         4},
        {"text after a blank header line is never run",
         {"C:\\BBS\\GOOD", "x", "ANY ANY", "END", "", "C:\\BBS\\GOOD", "y", "ANY ANY", "END"},
         {},
         {"5: error: blank line where a block header belongs; the run ends here and nothing "
          "after it is run",
          "1 error found"},
         4},
        {"a count after KEEP_LAST is no mistake, words after it a comment",
         {"C:\\BBS\\GOOD", " ", "ANY KEEP_LAST 500", "x", "SUBJECT KEEP_LAST  0 old ones", "END"},
         {},
         {"no problems found"},
         0},
        {"KEEP_LAST without a count, or one that is no number, at its word's line",
         {"C:\\BBS\\GOOD", " ", "ANY KEEP_LAST", "x", "ANY KEEP_LAST five", "y", "ANY",
          "KEEP_LAST 70000", "z", "ANY KEEP_LAST -3", "END"},
         {},
         {"3: error: " + keepLastCount(""), "5: error: " + keepLastCount("five"),
          "8: error: " + keepLastCount("70000"), "10: error: " + keepLastCount("-3"),
          "4 errors found"},
         4},
        {"errors and warnings counted apart",
         {"C:\\BBS\\GOOD", "x", "ANY EVERYTHING", "END", "C:\\BBS\\GOOD", "y", "ANY ANY"},
         {},
         {"3: error: invalid criteria word 'EVERYTHING' " + criteria,
          "5: warning: block has no END line; the end of the file ends it",
          "1 error and 1 warning found"},
         4},
        {"GLOBAL: areas of the area directory, with its own file and line",
         {"GLOBAL", "x", "ANY ANY", "END"},
         {". comment", "1 C:\\BBS\\GOOD Good one", "2 #C:\\BBS\\GONE Gone"},
         {"@3: error: header file cannot be opened (No such file or directory): "
          "C:\\BBS\\GONE\\MESSAGE.CTL",
          "1 error found"},
         4},
        {"GLOBAL without an area directory",
         {"GLOBAL", "x", "ANY ANY", "END"},
         {},
         {"1: error: GLOBAL: the area directory cannot be opened: " + dir, "1 error found"},
         4},
    };
    const std::string rules = tmp.file("BBS/TOLVANE/CULLWARD.CNF");
    // The file GLOBAL takes its areas from. A problem with one of those areas is reported against
    // this file, but a directory that cannot be opened is reported against the GLOBAL line of the
    // rule file.
    const std::string areas = tmp.file("BBS/GTMDIR.BBS");
    for (const ProblemCase& c : cases) {
        // All cases share one test, so this adds the case's description to a failure message.
        SCOPED_TRACE(c.what);
        std::string text = crlf(c.rules);
        // Takes off the last CR LF, so that "never run" in its case is ended by the end of the
        // file.
        if (!c.lastLineEnded)
            text.resize(text.size() - 2);
        tmp.write("BBS/TOLVANE/CULLWARD.CNF", text);
        // Clears away the directory of an earlier case, so a case that lists none really has none.
        // Removing a file that is not there is no error.
        std::filesystem::remove(tmp.file("BBS/GTMDIR.BBS"));
        if (!c.areaDirectory.empty())
            tmp.write("BBS/GTMDIR.BBS", crlf(c.areaDirectory));
        // Files have come and gone since the last case, so names looked up then must not be
        // answered from the cache.
        platform::clearNameCache();
        std::string expected;
        // Leaves out the last entry, the summary, which is joined differently below.
        for (std::size_t i = 0; i + 1 < c.lines.size(); ++i) {
            const std::string& line = c.lines[i];
            // "@3: error" becomes the area directory's path followed by ":3: error"; a line
            // without the mark gets the rule file's path.
            expected += line[0] == '@' ? areas + ":" + line.substr(1) : rules + ":" + line;
            expected += "\n";
        }
        // The summary has no line number, so a space follows the colon.
        expected += rules + ": " + c.lines.back() + "\n";
        const Result result = check();
        EXPECT_EQ(result.out, expected);
        EXPECT_EQ(result.code, c.code);
        // Problems in the rules belong to the output stream; the error stream must stay empty even
        // when the code is 4.
        EXPECT_EQ(result.err, "");
    }
}

TEST_F(RuleCheckTest, HeaderFileThatIsNoRegularFileIsNamedSo) {
    tmp.makeDir("BBS/ODD");
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a check
    // that simply opened the file would hang instead of failing.
    ASSERT_EQ(::mkfifo(tmp.file("BBS/ODD/MESSAGE.CTL").c_str(), 0644), 0);
    writeRules({"C:\\BBS\\ODD", "x", "ANY ANY", "END"});
    const Result result = check();
    const std::string rules = tmp.file("BBS/TOLVANE/CULLWARD.CNF");
    EXPECT_EQ(result.out,
              rules + ":1: error: header file is not a regular file: C:\\BBS\\ODD\\MESSAGE.CTL\n" +
                  rules + ": 1 error found\n");
    EXPECT_EQ(result.code, 4);
}

// An area name that reads as two folders (code page 437 ├⌐, and the bytes as
// they stand, é) is an error of its own, not a drive without a mapping.
TEST_F(RuleCheckTest, AreaNameThatReadsAsTwoFoldersIsNamedSo) {
    // Both folders get a header record, so neither can be reported as missing and the error can
    // only come from there being two.
    tmp.write("BBS/\u251C\u2310/MESSAGE.CTL", std::string(128, '\0'));
    tmp.write("BBS/\xC3\xA9/MESSAGE.CTL", std::string(128, '\0'));
    // The rule holds the raw bytes C3 A9. The message must show both host paths, the code page 437
    // reading first, and then the DOS path with the bytes unchanged.
    writeRules({"C:\\BBS\\\xC3\xA9", "x", "ANY ANY", "END"});
    const Result result = check();
    const std::string rules = tmp.file("BBS/TOLVANE/CULLWARD.CNF");
    EXPECT_EQ(result.out, rules + ":1: error: header file cannot be opened (ambiguous name: both " +
                              tmp.file("BBS/\u251C\u2310") + " and " + tmp.file("BBS/\xC3\xA9") +
                              " exist): C:\\BBS\\\xC3\xA9\\MESSAGE.CTL\n" + rules +
                              ": 1 error found\n");
    EXPECT_EQ(result.code, 4);
}

// A read-only mount of the area for root, the file's write bits taken away
// for anyone else. For as long as the object lives.
class UnwritableArea {
  public:
    explicit UnwritableArea(const std::string& dir) : dir_(dir) {
        // Permission bits do not stop root from writing, so root needs a read-only mount instead.
        if (::geteuid() != 0) {
            ::chmod((dir + "/MESSAGE.CTL").c_str(), 0444);
            ready_ = true;
        } else if (::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) == 0) {
            // Recorded before the second mount call, so the destructor undoes the bind mount even
            // when making it read-only fails.
            mounted_ = true;
            // Linux ignores the read-only flag when a bind mount is first made, so it takes this
            // second call, a remount, to apply it.
            ready_ = ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                             nullptr) == 0;
        }
        // Must come straight after the mount calls, before anything else can change errno.
        if (!ready_)
            failure_ = std::strerror(errno);
    }
    // The object is local to the test body, so this runs before the fixture is destroyed and the
    // tree is writable again by then. MNT_DETACH lets the unmount succeed even if something still
    // has the directory in use.
    ~UnwritableArea() {
        if (mounted_)
            ::umount2(dir_.c_str(), MNT_DETACH);
        else
            ::chmod((dir_ + "/MESSAGE.CTL").c_str(), 0644);
    }
    // A copy would undo the same mount or mode change a second time, and too early for the object
    // still in use.
    UnwritableArea(const UnwritableArea&) = delete;
    UnwritableArea& operator=(const UnwritableArea&) = delete;
    bool ready() const { return ready_; }
    const std::string& failure() const { return failure_; }

  private:
    std::string dir_;
    bool mounted_ = false;
    bool ready_ = false;
    std::string failure_;
};

// The check opens header files for reading only, so a tree it may only
// read is checked, not refused; that a run could not write the header file
// is its own error, and a dry run, which writes nothing, has none.
TEST_F(RuleCheckTest, HeaderFileTheRunCannotWriteIsItsOwnError) {
    const UnwritableArea area(tmp.file("BBS/GOOD"));
    // Mounting may be refused even to root, as in many containers, so the test is skipped there
    // instead of reported as failed.
    if (!area.ready())
        GTEST_SKIP() << "cannot make the area read-only here: " << area.failure();
    writeRules({"C:\\BBS\\GOOD", "x", "ANY ANY", "END"});
    const std::string rules = tmp.file("BBS/TOLVANE/CULLWARD.CNF");
    // The two ways of making the area unwritable fail with different system errors, and the
    // message quotes the system's own text.
    const std::string reason = ::geteuid() == 0 ? "Read-only file system" : "Permission denied";
    Result result = check();
    EXPECT_EQ(result.out, rules + ":1: error: header file cannot be written by this run (" +
                              reason + "), so a run leaves the area: C:\\BBS\\GOOD\\MESSAGE.CTL\n" +
                              rules + ": 1 error found\n");
    EXPECT_EQ(result.code, 4);

    // The same tree and the same rules, with only the dry run set, so the error must disappear
    // because of that switch alone.
    RunOptions dry;
    dry.dryRun = true;
    result = check(dry);
    EXPECT_EQ(result.out, rules + ": no problems found\n");
    EXPECT_EQ(result.code, 0);
}

TEST_F(RuleCheckTest, MissingGtpathAndUnopenedRuleFileKeepTheirCodes) {
    RunOptions options;
    // GTPATH is still valid here, so the failure comes from this file alone and gives code 2.
    options.ruleFilePath = "C:\\BBS\\NO-SUCH.CNF";
    Result result = check(options);
    EXPECT_EQ(result.code, 2);
    // With no rule file there is nothing to report on, so even the summary is left out.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "cullward: the rule file cannot be opened: C:\\BBS\\NO-SUCH.CNF\n");

    ::unsetenv("GTPATH");
    // Default options again, now without GTPATH. That has its own code, 1, so a caller can tell it
    // from an unopened rule file.
    result = check();
    EXPECT_EQ(result.code, 1);
    EXPECT_NE(result.err.find("GTPATH is not set"), std::string::npos);
}

TEST_F(RuleCheckTest, ControlBytesOfTheRuleFileNeverReachTheTerminal) {
    // ESC ]0; up to BEL is the sequence that sets a terminal's window title, so printing the word
    // unchanged would act on the user's terminal.
    writeRules({"C:\\BBS\\GOOD", "x", "AN\x1b]0;t\x07Y ANY", "END"});
    const Result result = check();
    EXPECT_EQ(result.out.find('\x1b'), std::string::npos);
    // Each control byte becomes one question mark and the printable characters between them stay,
    // so the word can still be recognised.
    EXPECT_NE(result.out.find("'AN?]0;t?Y'"), std::string::npos) << result.out;
}

// The program itself: the switch in both spellings, nothing drawn, and no
// log or working copy left, even with /LOG given.
TEST_F(RuleCheckTest, ProgramChecksAndChangesNothing) {
    // This rule would delete messages in a real run, so the unchanged header file below shows that
    // the program only checked.
    writeRules({"GLOBAL", "x", "ANY KILL_ALL", "END"});
    tmp.write("BBS/GTMDIR.BBS", crlf({"1 C:\\BBS\\GOOD Good"}));
    const std::string before = tmp.read("BBS/GOOD/MESSAGE.CTL");
    // Each spelling gets its own child process, and all of them share one tree, so anything left
    // behind by one would also show in the next round.
    for (const char* word : {"--check", "/CHECK", "/check", "-check", "-CHECK"}) {
        SCOPED_TRACE(word);
        const std::string outPath = tmp.file("out.txt");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child sends its output to a file before it becomes the program. It leaves
            // through _exit so that it never runs the test program's own exit handlers; 126 marks
            // a failed redirection and 127 a failed start.
            if (std::freopen(outPath.c_str(), "w", stdout) == nullptr)
                ::_exit(126);
            ::execl(CULLWARD_BINARY, CULLWARD_BINARY, word, "/LOG", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child ended by a signal has no exit code, so this must hold before the code is read.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(tmp.read("out.txt"),
                  tmp.file("BBS/TOLVANE/CULLWARD.CNF") + ": no problems found\n");
        // The rule file must be the only entry: a log or a working copy of the area directory
        // would appear here.
        EXPECT_EQ(tmp.list("BBS/TOLVANE"), std::vector<std::string>{"CULLWARD.CNF"});
        EXPECT_EQ(tmp.read("BBS/GOOD/MESSAGE.CTL"), before);
    }
}

// A word one slip from it is refused rather than run for real; a longer one
// is no check.
TEST(CheckSwitch, TheLongOptionInAnyCaseOrTheDosWordItself) {
    struct Word {
        const char* word;
        // Run means the arguments were accepted, not that a real run follows; isCheck tells the
        // two apart.
        SwitchesRead read;
        bool isCheck;
    };
    // "--che" is accepted as a shortened long option, but "/CHEC" is refused: a DOS word must be
    // complete. "/CHECKS" is one letter too long and refused as well, while "/CHECKING" is three
    // letters too long, so it is accepted without turning the check on.
    const Word words[] = {
        {"--check", SwitchesRead::Run, true},      {"--CHECK", SwitchesRead::Run, true},
        {"--che", SwitchesRead::Run, true},        {"/CHECK", SwitchesRead::Run, true},
        {"/check", SwitchesRead::Run, true},       {"-check", SwitchesRead::Run, true},
        {"-CHECK", SwitchesRead::Run, true},       {"/CHECKING", SwitchesRead::Run, false},
        {"/CHECKS", SwitchesRead::Refused, false}, {"/CHEC", SwitchesRead::Refused, false},
    };
    for (const auto& [word, read, isCheck] : words) {
        SCOPED_TRACE(word);
        // argv needs writable characters, so the constant word is copied into a string that
        // outlives the call.
        std::string arg = word;
        char program[] = "cullward";
        char* argv[] = {program, arg.data()};
        RunOptions options;
        EXPECT_EQ(parseSwitches(2, argv, options), read);
        // After a refusal the options are not used, so their contents are not tested.
        if (read == SwitchesRead::Run) {
            EXPECT_EQ(options.check, isCheck);
        }
    }
}

}  // namespace
