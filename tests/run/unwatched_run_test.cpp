// Whole runs on the in-memory platform as cron and systemd see them: the
// exit code of a stop, the lines said for each alert and fatal end, the
// summary, a stop acted on at once (during a pause, before the next rule or
// area), and no pause at all when nothing is drawn.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file_test_helpers.h"
#include "platform/key_decoder.h"
#include "run/journal_run.h"
#include "run/run_control.h"
#include "run/run_fixture.h"
#include "run/run_report.h"
#include "support/expected_log.h"
#include "support/process_faults.h"

namespace {

std::string headerRecord(uint16_t number, const char* sender, const char* receiver,
                         const char* subject) {
    std::string rec(128, '\0');
    rec[1] = static_cast<char>(number & 0xFF);
    rec[2] = static_cast<char>(number >> 8);
    std::memcpy(&rec[3], sender, std::strlen(sender));
    std::memcpy(&rec[34], receiver, std::strlen(receiver));
    std::memcpy(&rec[65], subject, std::strlen(subject));
    rec[119] = 0x01;
    return rec;
}

const std::string ABORT_LINE = expectedlog::abortLine();

class UnwatchedRunTest : public RunTest {
  protected:
    void SetUp() override {
        RunTest::SetUp();
        context.lines = NightLines(
            true, [this](std::string_view line) { said.emplace_back(line); },
            [this](std::string_view line) { summary = line; });
    }

    void writeRules(const std::string& text) { dir.write("BBS/TOLVANE/CULLWARD.CNF", text); }

    void writeArea() {
        dir.write("BBS/AREA1/MESSAGE.CTL", headerRecord(1, "John Smith", "All", "FOR SALE: bike") +
                                               headerRecord(2, "Jane Doe", "Sysop", "Hello") +
                                               headerRecord(3, "Bob", "Sysop", "Hi"));
    }

    // A GLOBAL block over an area directory listing `count` areas that are
    // gone from the disk.
    void writeRemovedAreas(int count) {
        std::string lines;
        for (int i = 1; i <= count; ++i)
            lines += std::to_string(i) + " C:\\BBS\\GONE" + std::to_string(i) + " Gone\r\n";
        dir.write("BBS/GTMDIR.BBS", lines);
        writeRules("GLOBAL\r\nx\r\nSUBJECT KILL_ALL\r\nEND\r\n");
    }

    // The run as cullwardMain makes it, then its exit hook, as the process
    // end would run it; the exit code.
    int run(std::vector<std::string> words) {
        Arguments args(std::move(words));
        EXPECT_EQ(parseSwitches(args.argc(), args.argv(), context.options), SwitchesRead::Run);
        const int code = runCullward(context);
        onExit(context, code);
        return code;
    }

    static std::string openError(int area) {
        return "cullward: Error Opening C:\\BBS\\GONE" + std::to_string(area) +
               "\\MESSAGE.CTL: No such file or directory\n";
    }

    std::vector<std::string> said;
    std::string summary;
};

// Without a terminal no one reads the alerts on screen: hundreds of them
// pass without one pause or tone, each said as its own line.
TEST_F(UnwatchedRunTest, NothingDrawnMeansAWalkOverRemovedAreasNeverWaits) {
    constexpr int AREAS = 300;
    recorder.drawn = false;
    writeRemovedAreas(AREAS);
    EXPECT_EQ(run({}), 0);
    EXPECT_TRUE(tp.clock.waitsMs.empty());
    EXPECT_EQ(tp.clock.nowMs, 0);
    EXPECT_EQ(std::count_if(recorder.tones.begin(), recorder.tones.end(),
                            [](const platform::ToneEvent& tone) { return tone.hz != 0; }),
              0)
        << "no tone is started";
    ASSERT_EQ(said.size(), static_cast<std::size_t>(AREAS));
    EXPECT_EQ(said.front(), openError(1));
    EXPECT_EQ(said.back(), openError(AREAS));
    EXPECT_EQ(summary, "cullward: done: 0 areas, nothing acted on, 300 alerts\n");
}

struct StopCase {
    const char* name;
    int signal;  // 0: F3 typed instead
    int code;
    const char* outcome;
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class StopDuringPauseTest : public UnwatchedRunTest,
                            public ::testing::WithParamInterface<StopCase> {
  protected:
    void stopAt(int64_t atMs) {
        const int signal = GetParam().signal;
        tp.clock.at(atMs, [this, signal] {
            if (signal != 0)
                processfaults::raiseBreak(signal);
            else
                tp.keys.push(platform::KEY_F3);
        });
    }
};

// At a terminal: the stop comes during the first area's pause (its tone
// takes 750 ms, its pause 3500 ms). The pause ends there, no other area is
// started, and the run ends as its signal says.
TEST_P(StopDuringPauseTest, EndsThePauseAndTheWalkAtOnce) {
    writeRemovedAreas(39);
    stopAt(1000);
    EXPECT_EQ(run({"/LOG"}), GetParam().code);
    EXPECT_EQ(tp.clock.nowMs, 1000) << "no pause after the stop";
    EXPECT_EQ(said, std::vector<std::string>{openError(1)});
    EXPECT_EQ(summary, std::string("cullward: ") + GetParam().outcome +
                           ": 0 areas, nothing acted on, 1 alert\n");
    const std::string log = dir.read("BBS/TOLVANE/CULLWARD.LOG");
    EXPECT_NE(log.find(ABORT_LINE), std::string::npos) << log;
}

// The stop comes during the pause of the first rule's invalid word: the
// second rule, which would delete, is never started.
TEST_P(StopDuringPauseTest, TheNextRuleIsNotStarted) {
    writeArea();
    writeRules("C:\\BBS\\AREA1\r\nx\r\nSUBJECT KIL_ALL\r\nfor sale\r\nSUBJECT KILL_ALL\r\nEND\r\n");
    const std::string before = dir.read("BBS/AREA1/MESSAGE.CTL");
    stopAt(1000);
    EXPECT_EQ(run({}), GetParam().code);
    EXPECT_EQ(dir.read("BBS/AREA1/MESSAGE.CTL"), before);
    EXPECT_EQ(said, std::vector<std::string>{"cullward: invalid criteria word 'KIL_ALL' "
                                             "(C:\\BBS\\TOLVANE\\CULLWARD.CNF line 3)\n"});
    EXPECT_EQ(summary, std::string("cullward: ") + GetParam().outcome +
                           ": 0 areas, nothing acted on, 1 alert\n");
}

INSTANTIATE_TEST_SUITE_P(Stops, StopDuringPauseTest,
                         ::testing::Values(StopCase{"SIGTERM", SIGTERM, 143, "stopped by SIGTERM"},
                                           StopCase{"SIGHUP", SIGHUP, 129, "stopped by SIGHUP"},
                                           StopCase{"SIGINT", SIGINT, 0, "aborted"},
                                           StopCase{"F3", 0, 0, "aborted"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct CountCase {
    const char* name;
    std::vector<std::string> switches;
    const char* summary;
};

void PrintTo(const CountCase& c, std::ostream* os) {
    *os << c.name;
}

class SummaryCountTest : public UnwatchedRunTest,
                         public ::testing::WithParamInterface<CountCase> {};

// One area, two rules on it: one message picked for deleting (or marking),
// two headers for changing. A dry run counts what it would have done.
TEST_P(SummaryCountTest, CountsWhatWasActedOn) {
    writeArea();
    writeRules(
        "C:\\BBS\\AREA1\r\nfor sale\r\nSUBJECT KILL_ALL\r\nsysop\r\nRECEIVER CHANGE_TO "
        "System Operator\r\nEND\r\n");
    EXPECT_EQ(run(GetParam().switches), 0);
    EXPECT_TRUE(said.empty());
    EXPECT_EQ(summary, GetParam().summary);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, SummaryCountTest,
    ::testing::Values(
        CountCase{
            "Real", {}, "cullward: done: 1 area, 1 message deleted, 2 headers changed, 0 alerts\n"},
        CountCase{"DryRun",
                  {"/DRY"},
                  "cullward: done (dry run): 1 area, 1 message deleted, 2 headers changed, 0 "
                  "alerts\n"},
        CountCase{"MarkBagged",
                  {"/MB"},
                  "cullward: done: 1 area, 1 message marked, 2 headers changed, 0 alerts\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A fatal end says its line and no summary: the rule file was never run.
TEST_F(UnwatchedRunTest, MissingGtpathSaysItsLineAndNoSummary) {
    unsetenv("GTPATH");
    EXPECT_EQ(run({}), 1);
    EXPECT_EQ(said, std::vector<std::string>{"cullward: GTPATH Environment Variable Cannot Be "
                                             "Found. This Must Be Set Before CULLWARD 3.1 Can "
                                             "Be Executed\n"});
    EXPECT_EQ(summary, "");
}

TEST_F(UnwatchedRunTest, MissingRuleFileSaysItsLineWithTheReason) {
    EXPECT_EQ(run({}), 2);
    EXPECT_EQ(said, std::vector<std::string>{"cullward: UNABLE TO OPEN CONFIG FILE "
                                             "C:\\BBS\\TOLVANE\\CULLWARD.CNF: No such file or "
                                             "directory\n"});
    EXPECT_EQ(summary, "");
}

// Bytes from the rule file reach stderr printable: control bytes as '?',
// code page 437 as UTF-8.
TEST_F(UnwatchedRunTest, RuleFileBytesAreShownPrintable) {
    writeArea();
    writeRules("C:\\BBS\\AREA1\r\nx\r\nSUBJECT K\x1b[2J\x82\r\nEND\r\n");
    recorder.drawn = false;
    EXPECT_EQ(run({}), 0);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0],
              "cullward: invalid criteria word 'K?[2J\xC3\xA9' (C:\\BBS\\TOLVANE\\CULLWARD.CNF "
              "line 3)\n");
}

TEST_F(UnwatchedRunTest, LogThatCannotBeOpenedIsAnAlertLine) {
    writeRules("");
    dir.makeDir("BBS/TOLVANE/CULLWARD.LOG");  // a directory where the log belongs
    recorder.drawn = false;
    EXPECT_EQ(run({"/LOG"}), 0);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].rfind("cullward: Unable To Open C:\\BBS\\TOLVANE\\CULLWARD.LOG (No Logging "
                            "Will Be Provided This Session): ",
                            0),
              0u)
        << said[0];
    EXPECT_EQ(summary, "cullward: done: 0 areas, nothing acted on, 1 alert\n");
}

const std::string SANDBOX_HINT =
    " (under systemd the unit's sandbox may refuse it: name its directory in "
    "ReadWritePaths=, and for /home set ProtectHome=read-only; see the README)";

// Under systemd (INVOCATION_ID set) a path refused as read-only or denied
// is most often the unit's sandbox: the line says where to look. Any other
// reason, or a run not under systemd, says the reason alone.
TEST(OpenReason, UnderSystemdADeniedOrReadOnlyPathPointsAtTheSandbox) {
    struct Row {
        bool underSystemd;
        int err;
        std::string said;
    };
    const Row rows[] = {
        {true, EROFS, "Error Opening X: Read-only file system" + SANDBOX_HINT},
        {true, EACCES, "Error Opening X: Permission denied" + SANDBOX_HINT},
        {true, ENOENT, "Error Opening X: No such file or directory"},
        {true, 0, "Error Opening X"},
        {false, EROFS, "Error Opening X: Read-only file system"},
        {false, EACCES, "Error Opening X: Permission denied"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.said);
        RunContext context;
        context.underSystemd = row.underSystemd;
        EXPECT_EQ(withOpenReason(context, "Error Opening X", row.err), row.said);
    }
}

// A whole run as an account that may not open what it needs (nobody, when
// the tests run as root): the log, and the rule file or an area's
// MESSAGE.CTL. With INVOCATION_ID set, as systemd sets it, each line names the
// sandbox; without, it does not.
using UnwatchedRunDeathTest = UnwatchedRunTest;

TEST_F(UnwatchedRunDeathTest, ARefusedPathUnderSystemdPointsAtTheSandbox) {
    GTEST_FLAG_SET(death_test_style, "fast");
    const std::string denied = ": Permission denied";
    const std::string noLog =
        "cullward: Unable To Open C:\\BBS\\TOLVANE\\CULLWARD.LOG (No Logging Will Be "
        "Provided This Session)" +
        denied;
    // Said once the first area is scanned.
    const std::string noJournal = "cullward: " + std::string(NO_JOURNAL_LINE);
    struct Row {
        const char* what;
        bool ruleFileRefused;
        std::vector<std::string> said;  // each without its hint
    };
    const Row rows[] = {
        {"the log and the rule file",
         true,
         {noLog, "cullward: UNABLE TO OPEN CONFIG FILE C:\\BBS\\TOLVANE\\CULLWARD.CNF" + denied}},
        {"the log and an area",
         false,
         {noLog, noJournal, "cullward: Error Opening C:\\BBS\\AREA1\\MESSAGE.CTL" + denied}},
    };
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(dir.file("BBS").c_str(), 0755), 0);
    writeArea();
    writeRules("C:\\BBS\\AREA1\r\nx\r\nSUBJECT KILL_ALL\r\nEND\r\n");
    ASSERT_EQ(::chmod(dir.file("BBS/AREA1/MESSAGE.CTL").c_str(), 0444), 0);
    ASSERT_EQ(::chmod(dir.file("BBS/TOLVANE").c_str(), 0555), 0);
    recorder.drawn = false;
    for (const Row& row : rows) {
        ASSERT_EQ(
            ::chmod(dir.file("BBS/TOLVANE/CULLWARD.CNF").c_str(), row.ruleFileRefused ? 0 : 0444),
            0);
        for (const bool underSystemd : {true, false}) {
            SCOPED_TRACE(std::string(row.what) + (underSystemd ? ", under systemd" : ""));
            filetest::ScopedEnv invocation("INVOCATION_ID",
                                           underSystemd ? "0123456789abcdef" : nullptr);
            // Without a journal, which could not be made in the read-only
            // TOLVANE either: the refusals looked at are the log's, the
            // rule file's and the area's, as a run that may write meets them.
            std::vector<std::string> expected;
            for (const std::string& line : row.said)
                expected.push_back(line + (underSystemd && line != noJournal ? SANDBOX_HINT : "") +
                                   "\n");
            EXPECT_EXIT(
                {
                    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                        ::_exit(90);
                    run({"/LOG", "--no-journal"});
                    if (said == expected)
                        ::_exit(0);
                    for (const std::string& line : said)
                        std::fputs(line.c_str(), stderr);
                    ::_exit(1);
                },
                ::testing::ExitedWithCode(0), "");
        }
    }
    ::chmod(dir.file("BBS/TOLVANE").c_str(), 0755);
}

// The lines are not said at all when they have nowhere to go but the screen.
TEST_F(UnwatchedRunTest, LinesNotSentSayNothing) {
    context.lines = NightLines(
        false, [this](std::string_view line) { said.emplace_back(line); },
        [this](std::string_view line) { summary = line; });
    writeRemovedAreas(2);
    recorder.drawn = false;
    EXPECT_EQ(run({}), 0);
    EXPECT_TRUE(said.empty());
    EXPECT_EQ(summary, "");
    EXPECT_EQ(context.tally.alerts, 2);
}

}  // namespace

namespace {

struct SummaryCase {
    RunOutcome outcome;
    bool dryRun;
    std::vector<std::string> areas;
    long deleted, marked, changed, alerts;
    const char* text;
};

// Each count in its place, singular for 1, left out at 0.
TEST(SummaryText, CountsInOrderSingularForOne) {
    const SummaryCase cases[] = {
        {RunOutcome::Done, false, {}, 0, 0, 0, 0, "done: 0 areas, nothing acted on, 0 alerts"},
        {RunOutcome::Done,
         true,
         {"A"},
         1,
         1,
         1,
         1,
         "done (dry run): 1 area, 1 message deleted, 1 message marked, 1 header changed, 1 alert"},
        {RunOutcome::Aborted,
         true,
         {"A", "B"},
         0,
         7,
         0,
         2,
         "aborted (dry run): 2 areas, 7 messages marked, 2 alerts"},
        {RunOutcome::StoppedByTerminate,
         true,
         {"A"},
         5,
         0,
         0,
         0,
         "stopped by SIGTERM (dry run): 1 area, 5 messages deleted, 0 alerts"},
        {RunOutcome::StoppedByHangUp,
         true,
         {},
         0,
         0,
         0,
         0,
         "stopped by SIGHUP (dry run): 0 areas, nothing acted on, 0 alerts"},
        {RunOutcome::Incomplete,
         false,
         {"A"},
         1,
         0,
         0,
         1,
         "incomplete: 1 area, 1 message deleted, 1 alert"},
        {RunOutcome::Incomplete,
         true,
         {},
         0,
         0,
         0,
         3,
         "incomplete (dry run): 0 areas, nothing acted on, 3 alerts"},
        {RunOutcome::StoppedByTerminate,
         false,
         {"A"},
         120,
         0,
         2,
         0,
         "stopped by SIGTERM: 1 area, 120 messages deleted, 2 headers changed, 0 alerts"},
        {RunOutcome::StoppedByHangUp,
         false,
         {"A", "B", "C"},
         0,
         0,
         5,
         1,
         "stopped by SIGHUP: 3 areas, 5 headers changed, 1 alert"},
    };
    for (const SummaryCase& c : cases) {
        RunTally tally;
        tally.areas.insert(c.areas.begin(), c.areas.end());
        tally.deleted = c.deleted;
        tally.marked = c.marked;
        tally.changed = c.changed;
        tally.alerts = c.alerts;
        EXPECT_EQ(summaryText(tally, c.outcome, c.dryRun), c.text);
    }
}

}  // namespace
