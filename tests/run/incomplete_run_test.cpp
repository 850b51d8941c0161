// Whole runs on real files whose asked work the system did not let them do:
// each still goes on as far as it can, then ends incomplete (exit 5), unless
// what stopped it was the host's doing, a stale line of the area directory
// or a word of the rule file. A stop from outside still decides first.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/exit_notes.h"
#include "platform/file_rewrite.h"
#include "platform/files.h"
#include "platform/key_decoder.h"
#include "run/log_lines.h"
#include "run/run_control.h"
#include "run/run_fixture.h"
#include "run/run_report.h"
#include "support/file_faults.h"
#include "support/process_faults.h"

namespace {

std::string headerRecord(uint16_t number, const char* subject) {
    std::string rec(128, '\0');
    rec[1] = static_cast<char>(number & 0xFF);
    rec[2] = static_cast<char>(number >> 8);
    std::memcpy(&rec[3], "John Smith", 10);
    std::memcpy(&rec[34], "All", 3);
    std::memcpy(&rec[65], subject, std::strlen(subject));
    rec[119] = 0x01;
    return rec;
}

std::string textBlock(int slot) {
    return std::string("\x18SOM") + static_cast<char>('0' + slot) + "\r\nText " +
           std::to_string(slot) + "\r\n";
}

bool isRoot() {
    return ::geteuid() == 0;
}

class IncompleteRunTest : public RunTest {
  public:
    // For the cases' set-ups.
    using RunTest::dir;
    void writeRules(const std::string& text) { dir.write("BBS/TOLVANE/CULLWARD.CNF", text); }

  protected:
    void SetUp() override {
        RunTest::SetUp();
        platform::clearExitNotes();
        recorder.drawn = false;
        context.lines = NightLines(
            true, [this](std::string_view line) { said.emplace_back(line); },
            [this](std::string_view line) { summary = line; });
        // AREA1: message 1 is for sale, 2 is not; their texts in 00001.MES.
        dir.write("BBS/AREA1/MESSAGE.CTL",
                  headerRecord(1, "FOR SALE: bike") + headerRecord(2, "Hello"));
        dir.write("BBS/AREA1/GTMSGS/00001.MES", textBlock(0) + textBlock(1));
    }

    void TearDown() override {
        platform::clearExitNotes();
        unsetenv("CULLWARD_DRIVE_Q");
        RunTest::TearDown();
    }

    // The run as cullwardMain makes it, then its exit hook; the exit code.
    int run(std::vector<std::string> words) {
        Arguments args(std::move(words));
        EXPECT_EQ(parseSwitches(args.argc(), args.argv(), context.options), SwitchesRead::Run);
        const int code = runCullward(context);
        onExit(context, code);
        return code;
    }

    std::string outcomeWord() const {
        const std::size_t start = std::string("cullward: ").size();
        const std::size_t colon = summary.find(": ", start);
        return colon == std::string::npos ? summary : summary.substr(start, colon - start);
    }

    std::vector<std::string> said;
    std::string summary;
};

const char* const AREA_BLOCK = "C:\\BBS\\AREA1\r\nfor sale\r\nSUBJECT KILL_ALL\r\nEND\r\n";
const char* const GLOBAL_BLOCK = "GLOBAL\r\nfor sale\r\nSUBJECT KILL_ALL\r\nEND\r\n";

struct ExitCase {
    const char* name;
    std::vector<std::string> switches;
    std::function<void(IncompleteRunTest&)> setUp;
    int code;
    const char* outcome;
    const char* note = nullptr;  // said at exit, when the case leaves a text
};

void PrintTo(const ExitCase& c, std::ostream* os) {
    *os << c.name;
}

class ExitCodeTest : public IncompleteRunTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitCodeTest, EndsAsTheWorkLeftUndoneSays) {
    const ExitCase& c = GetParam();
    c.setUp(*this);
    if (IsSkipped() || HasFatalFailure())
        return;
    EXPECT_EQ(run(c.switches), c.code);
    EXPECT_EQ(outcomeWord(), c.outcome) << summary;
    if (c.note != nullptr) {
        EXPECT_NE(platform::exitNotes().find(c.note), std::string::npos) << platform::exitNotes();
    }
}

// The host keeps appending to the text file each time its copy is about to
// take its place.
void hostKeepsAppending(IncompleteRunTest& t) {
    const std::string path = t.dir.file("BBS/AREA1/GTMSGS/00001.MES");
    filefaults::beforeRewriteReplace([path] {
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "more\r\n", 6), 6);
        ::close(fd);
    });
}

// A text of another owner, whose copy cannot be given that owner.
void ownerCannotBeGiven(IncompleteRunTest& t) {
    if (!isRoot())
        GTEST_SKIP() << "a text of another owner needs root";
    ASSERT_EQ(::chown(t.dir.file("BBS/AREA1/GTMSGS/00001.MES").c_str(), 1234, 5678), 0);
    filefaults::failCopyCalls(filefaults::CopyCall::Owner, EPERM);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExitCodeTest,
    ::testing::Values(
        ExitCase{"AllDone", {}, [](IncompleteRunTest& t) { t.writeRules(AREA_BLOCK); }, 0, "done"},
        ExitCase{"HeaderFileRefused",
                 {},
                 [](IncompleteRunTest& t) {
                     t.writeRules(AREA_BLOCK);
                     filefaults::failRecordOpens(EACCES);
                 },
                 5,
                 "incomplete"},
        ExitCase{"HeaderFileOnReadOnlyMount",
                 {},
                 [](IncompleteRunTest& t) {
                     t.writeRules(AREA_BLOCK);
                     filefaults::failRecordOpens(EROFS);
                 },
                 5,
                 "incomplete"},
        ExitCase{"HeaderFileReadFails",
                 {},
                 [](IncompleteRunTest& t) {
                     t.writeRules(AREA_BLOCK);
                     filefaults::failRecordReads(EIO);
                 },
                 5,
                 "incomplete"},
        ExitCase{"HeaderWriteFails",
                 {},
                 [](IncompleteRunTest& t) {
                     t.writeRules(AREA_BLOCK);
                     filefaults::failNextRecordWrite();
                 },
                 5,
                 "incomplete"},
        ExitCase{"HeaderFileNotFlushedTextLeft",
                 {},
                 [](IncompleteRunTest& t) {
                     t.writeRules(AREA_BLOCK);
                     filefaults::failNextRecordFlush();
                 },
                 5,
                 "incomplete"},
        ExitCase{"TextLeftForAnOwnerNotGiven",
                 {},
                 [](IncompleteRunTest& t) {
                     t.writeRules(AREA_BLOCK);
                     ownerCannotBeGiven(t);
                 },
                 5,
                 "incomplete"},
        ExitCase{"TextTheHostKeptChanging",
                 {},
                 [](IncompleteRunTest& t) {
                     t.writeRules(AREA_BLOCK);
                     hostKeepsAppending(t);
                 },
                 0,
                 "done"},
        ExitCase{"AreaBlockDirectoryMissing",
                 {},
                 [](IncompleteRunTest& t) {
                     t.writeRules("C:\\BBS\\AREA9\r\nx\r\nSUBJECT KILL_ALL\r\nEND\r\n");
                 },
                 5,
                 "incomplete"},
        ExitCase{"AreaBlockOnUnmappedDrive",
                 {},
                 [](IncompleteRunTest& t) {
                     t.writeRules("Q:\\AREA1\r\nx\r\nSUBJECT KILL_ALL\r\nEND\r\n");
                 },
                 5,
                 "incomplete"},
        ExitCase{"StaleAreaDirectoryLine",
                 {},
                 [](IncompleteRunTest& t) {
                     t.dir.write("BBS/GTMDIR.BBS",
                                 "1 C:\\BBS\\AREA1 One\r\n2 C:\\BBS\\GONE Gone\r\n");
                     t.writeRules(GLOBAL_BLOCK);
                 },
                 0,
                 "done"},
        ExitCase{"AreaDirectoryLineOnUnmappedDrive",
                 {},
                 [](IncompleteRunTest& t) {
                     t.dir.write("BBS/GTMDIR.BBS", "1 Q:\\AREA1 Elsewhere\r\n");
                     t.writeRules(GLOBAL_BLOCK);
                 },
                 0,
                 "done"},
        ExitCase{"AreaDirectoryLineRefused",
                 {},
                 [](IncompleteRunTest& t) {
                     t.dir.write("BBS/GTMDIR.BBS", "1 C:\\BBS\\AREA1 One\r\n");
                     t.writeRules(GLOBAL_BLOCK);
                     filefaults::failRecordOpens(EACCES);
                 },
                 5,
                 "incomplete"},
        ExitCase{"InvalidWord",
                 {},
                 [](IncompleteRunTest& t) {
                     t.writeRules("C:\\BBS\\AREA1\r\nx\r\nSUBJECT KIL_ALL\r\nEND\r\n");
                 },
                 0,
                 "done"},
        ExitCase{"DryRunReadFails",
                 {"/DRY"},
                 [](IncompleteRunTest& t) {
                     t.writeRules(AREA_BLOCK);
                     filefaults::failRecordReads(EIO);
                 },
                 5,
                 "incomplete (dry run)"},
        ExitCase{"DryRunHeaderFileRefused",
                 {"/DRY"},
                 [](IncompleteRunTest& t) {
                     t.writeRules(AREA_BLOCK);
                     filefaults::failRecordOpens(EACCES);
                 },
                 5,
                 "incomplete (dry run)"},
        // A dry run writes nothing, so a write that would fail is no matter.
        ExitCase{"DryRunWithAWriteThatWouldFail",
                 {"/DRY"},
                 [](IncompleteRunTest& t) {
                     t.writeRules(AREA_BLOCK);
                     filefaults::failNextRecordWrite();
                     filefaults::failNextRecordFlush();
                 },
                 0,
                 "done (dry run)"}),
    [](const auto& info) { return std::string(info.param.name); });

// The run goes on past the area it could not work on, and says it all: the
// alert as it happened, the note at exit, the summary last.
TEST_F(IncompleteRunTest, GoesOnAndSaysWhatWasLeft) {
    writeRules(std::string("C:\\BBS\\AREA9\r\nx\r\nSUBJECT KILL_ALL\r\nEND\r\n") + AREA_BLOCK);
    EXPECT_EQ(run({}), EXIT_INCOMPLETE);
    EXPECT_EQ(
        said,
        std::vector<std::string>{
            "cullward: " + withReason("Error Opening C:\\BBS\\AREA9\\MESSAGE.CTL", ENOENT) + "\n"});
    EXPECT_EQ(dir.read("BBS/AREA1/GTMSGS/00001.MES"), textBlock(1)) << "the next block ran";
    EXPECT_EQ(summary, "cullward: incomplete: 1 area, 1 message deleted, 1 alert\n");
}

// A text left in place for the system's reason is named at exit; the alerts
// count no alert for it, the summary says incomplete.
TEST_F(IncompleteRunTest, TextLeftInPlaceIsNamedAndMakesTheRunIncomplete) {
    if (!isRoot())
        GTEST_SKIP() << "a text of another owner needs root";
    writeRules(AREA_BLOCK);
    ownerCannotBeGiven(*this);
    EXPECT_EQ(run({}), EXIT_INCOMPLETE);
    EXPECT_EQ(dir.read("BBS/AREA1/GTMSGS/00001.MES"), textBlock(0) + textBlock(1));
    EXPECT_NE(platform::exitNotes().find("C:\\BBS\\AREA1\\GTMSGS\\00001.MES: message text left in "
                                         "place"),
              std::string::npos)
        << platform::exitNotes();
    EXPECT_EQ(summary, "cullward: incomplete: 1 area, 1 message deleted, 0 alerts\n");
}

// A header file whose read fails part-way: the log names the area left,
// with why, in place of its count line.
TEST_F(IncompleteRunTest, ReadErrorLeavesTheAreaInTheLog) {
    writeRules(AREA_BLOCK);
    filefaults::failRecordReads(EIO);
    EXPECT_EQ(run({"/LOG"}), EXIT_INCOMPLETE);
    const std::string log = dir.read("BBS/TOLVANE/CULLWARD.LOG");
    // The area-left line as the log's own writer lays it out.
    dir.write("EXPECTED.LOG", "");
    platform::TextStream expected;
    ASSERT_TRUE(expected.open("C:\\EXPECTED.LOG", platform::TextMode::Append));
    logAreaLeftLine(expected, "C:\\BBS\\AREA1\\", ScanAlert::ReadError);
    expected.close();
    EXPECT_NE(log.find(dir.read("EXPECTED.LOG")), std::string::npos) << log;
    EXPECT_EQ(
        said,
        std::vector<std::string>{
            "cullward: " +
            withReason("An Error Has Occured Reading C:\\BBS\\AREA1\\MESSAGE.CTL", EIO) + "\n"});
    EXPECT_EQ(summary, "cullward: incomplete: 1 area, nothing acted on, 1 alert\n");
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

class StopWithWorkLeftTest : public IncompleteRunTest,
                             public ::testing::WithParamInterface<StopCase> {};

// An area block that cannot be opened, then a stop during its alert's pause
// (at a terminal): a stop from outside decides the exit code over the work
// left undone, which decides it over a user abort.
TEST_P(StopWithWorkLeftTest, TheFirstOfSignalIncompleteAbortDecides) {
    recorder.drawn = true;
    writeRules(std::string("C:\\BBS\\AREA9\r\nx\r\nSUBJECT KILL_ALL\r\nEND\r\n") + AREA_BLOCK);
    const int signal = GetParam().signal;
    tp.clock.at(1000, [this, signal] {
        if (signal != 0)
            processfaults::raiseBreak(signal);
        else
            tp.keys.push(platform::KEY_F3);
    });
    EXPECT_EQ(run({}), GetParam().code);
    EXPECT_EQ(summary, std::string("cullward: ") + GetParam().outcome +
                           ": 0 areas, nothing acted on, 1 alert\n");
}

INSTANTIATE_TEST_SUITE_P(Stops, StopWithWorkLeftTest,
                         ::testing::Values(StopCase{"SIGTERM", SIGTERM, 143, "stopped by SIGTERM"},
                                           StopCase{"SIGHUP", SIGHUP, 129, "stopped by SIGHUP"},
                                           StopCase{"SIGINT", SIGINT, EXIT_INCOMPLETE,
                                                    "incomplete"},
                                           StopCase{"F3", 0, EXIT_INCOMPLETE, "incomplete"}),
                         [](const auto& info) { return std::string(info.param.name); });

class DryRunStopTest : public IncompleteRunTest, public ::testing::WithParamInterface<StopCase> {};

// A dry run that would delete in its first block is stopped during the
// pause of the next rule's invalid word: its summary says it was a dry
// run, and counts what it would have done.
TEST_P(DryRunStopTest, SummarySaysDryRunAndCountsWhatWouldHaveBeenDone) {
    recorder.drawn = true;
    writeRules(std::string(AREA_BLOCK) + "C:\\BBS\\AREA1\r\nx\r\nSUBJECT KIL_ALL\r\nEND\r\n");
    const std::string before = dir.read("BBS/AREA1/MESSAGE.CTL");
    const int signal = GetParam().signal;
    tp.clock.at(1000, [this, signal] {
        if (signal != 0)
            processfaults::raiseBreak(signal);
        else
            tp.keys.push(platform::KEY_F3);
    });
    EXPECT_EQ(run({"/DRY"}), GetParam().code);
    EXPECT_EQ(dir.read("BBS/AREA1/MESSAGE.CTL"), before);
    EXPECT_EQ(summary, std::string("cullward: ") + GetParam().outcome +
                           " (dry run): 1 area, 1 message deleted, 1 alert\n");
}

INSTANTIATE_TEST_SUITE_P(Stops, DryRunStopTest,
                         ::testing::Values(StopCase{"SIGTERM", SIGTERM, 143, "stopped by SIGTERM"},
                                           StopCase{"SIGHUP", SIGHUP, 129, "stopped by SIGHUP"},
                                           StopCase{"SIGINT", SIGINT, 0, "aborted"},
                                           StopCase{"F3", 0, 0, "aborted"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
