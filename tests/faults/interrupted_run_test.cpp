// A long deleting run stopped by SIGINT, SIGTERM or SIGHUP at a moment picked
// by a seeded generator, with stdout a pipe and in a real terminal. Whenever
// the signal lands (between two records, amid a header write or a purge), the
// run must end as a user abort (SIGINT: exit code 0) or a stop (SIGTERM,
// SIGHUP: 128 + the signal), its summary on stderr, the abort line last in the log,
// the deletions a prefix of the scan with every text file cut to match, no
// record half-written, no temporary file, and the terminal given back. With
// stdout a pipe nobody reads any more, a run still ends as it would have,
// by its own exit code and with its log complete.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <ostream>
#include <random>
#include <sstream>
#include <thread>

#include "e2e/tmux_harness.h"
#include "faults/base_checks.h"
#include "faults/program_process.h"
#include "faults/traced_run.h"
#include "support/expected_log.h"

namespace {

using e2e::BbsFixture;
using e2e::FixtureMessage;
using faults::Launch;

constexpr std::size_t AREA_SIZE = 3000;
constexpr int EXIT_TIMEOUT_MS = 30000;
const std::string ABORT_LINE = expectedlog::abortLine();

struct Interruption {
    int signal;
    const char* name;
    unsigned seed;
};

// Shown by gtest and in the CTest names instead of the record's bytes.
void PrintTo(const Interruption& how, std::ostream* os) {
    *os << how.name << " seed " << how.seed;
}

std::string caseName(const ::testing::TestParamInfo<Interruption>& info) {
    return std::string(info.param.name) + "_" + std::to_string(info.param.seed);
}

class InterruptedRunBase {
  protected:
    void writeBase() {
        messages = faults::largeArea(AREA_SIZE);
        bbs.writeArea("BIG", messages);
        bbs.writeRules({"C:\\BBS\\BIG", "topic", "SUBJECT KILL_ALL", "END"});
    }

    // Lets the run go, system call by system call, until the scan has
    // deleted the seed's record, then a seeded number of calls more, and
    // sends the signal there: it finds the program anywhere in its work on a
    // record, at the same point however busy the machine is. Returns the
    // record waited for, or 0 when the run ended first. A program that is
    // not our child is taken hold of as it waits for `go` to be called.
    std::size_t interrupt(pid_t pid, const Interruption& how, bool seize = false,
                          const std::function<void()>& go = {}) {
        std::mt19937 rng(how.seed);
        const std::size_t target =
            std::uniform_int_distribution<std::size_t>(50, AREA_SIZE / 2)(rng);
        const int extraStops = std::uniform_int_distribution<int>(0, 400)(rng);
        if (!faults::signalAfterRecord(pid, bbs.bbs("BIG/MESSAGE.CTL"), target - 1, extraStops,
                                       how.signal, seize, go))
            return 0;
        return target;
    }

    // A child of ours, traced from its start.
    pid_t launchTraced(faults::Launch launch) {
        launch.traced = true;
        return faults::launchProgram(launch);
    }

    // Returns how many messages the run deleted.
    std::size_t expectCleanAbort(std::size_t target) {
        const std::vector<bool> deleted = faults::deletedRecords(bbs, "BIG", messages);
        const std::size_t prefix = faults::leadingDeleted(deleted);
        EXPECT_GE(prefix, target);
        EXPECT_LT(prefix, AREA_SIZE) << "the run was over before the signal took effect";
        EXPECT_EQ(static_cast<std::size_t>(std::count(deleted.begin(), deleted.end(), true)),
                  prefix)
            << "deleted records must be the first ones scanned";
        faults::expectTextFiles(bbs, "BIG", messages, deleted);
        faults::expectNoTemporaryFiles(bbs, "BIG");

        const std::string log = faults::readLog(bbs);
        EXPECT_GE(log.size(), ABORT_LINE.size());
        if (log.size() >= ABORT_LINE.size()) {
            EXPECT_EQ(log.substr(log.size() - ABORT_LINE.size()), ABORT_LINE)
                << "the abort line must end the log";
        }
        EXPECT_EQ(faults::countOf(log, "\r\n    #"), prefix) << "one log line per deletion";
        EXPECT_EQ(faults::countOf(log, "Messages Deleted From This Area"), 0u)
            << "an aborted area gets no count line";
        return prefix;
    }

    // The whole of stderr: the one summary line, naming the stop.
    void expectSummary(int signal, std::size_t deletedCount) const {
        EXPECT_EQ(stderrText(), "cullward: " + faults::stopOutcome(signal) + ": 1 area, " +
                                    std::to_string(deletedCount) + " messages deleted, 0 alerts\n");
    }

    std::string stderrText() const {
        std::ifstream in(faults::stderrPath(bbs), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    BbsFixture bbs;
    std::vector<FixtureMessage> messages;
};

// stdout a pipe, as under cron: only the final screen comes out.
class InterruptedHeadlessRun : public InterruptedRunBase,
                               public ::testing::TestWithParam<Interruption> {
  protected:
    void SetUp() override { writeBase(); }
};

TEST_P(InterruptedHeadlessRun, EndsByItsSignalWithTheBaseWhole) {
    faults::Pipe out;
    const int err =
        open(faults::stderrPath(bbs).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (!faults::tracingAvailable())
        GTEST_SKIP() << faults::NO_TRACING;
    const Launch launch{{"/LOG"}, faults::programEnvironment(bbs), bbs.root(), out.writeFd, err,
                        -1};
    const pid_t pid = launchTraced(launch);
    out.closeWriteEnd();
    close(err);
    ASSERT_GT(pid, 0);

    const std::size_t target = interrupt(pid, GetParam());
    const std::string screen = faults::readUntilEnd(out.readFd, EXIT_TIMEOUT_MS);
    const int code = faults::exitCodeOf(faults::waitForExit(pid, EXIT_TIMEOUT_MS));
    ASSERT_GT(target, 0u) << "the run ended before it could be interrupted";
    EXPECT_EQ(code, faults::stopExitCode(GetParam().signal)) << stderrText();
    EXPECT_NE(screen.find("Thank You For Using"), std::string::npos)
        << "the exit handler's farewell screen is missing";
    expectSummary(GetParam().signal, expectCleanAbort(target));
}

INSTANTIATE_TEST_SUITE_P(
    Signals, InterruptedHeadlessRun,
    ::testing::Values(Interruption{SIGINT, "SIGINT", 11}, Interruption{SIGINT, "SIGINT", 12},
                      Interruption{SIGTERM, "SIGTERM", 21}, Interruption{SIGTERM, "SIGTERM", 22},
                      Interruption{SIGHUP, "SIGHUP", 31}, Interruption{SIGHUP, "SIGHUP", 32}),
    caseName);

// stdout a pipe whose reader has gone (a cron mailer that died, "| head"):
// the final screen has nowhere to go, and that must change nothing else.
class ReaderGoneRun : public InterruptedRunBase, public ::testing::Test {
  protected:
    void SetUp() override { writeBase(); }

    pid_t launch(const std::vector<std::string>& args, bool traced = false) {
        faults::Pipe out;
        close(out.readFd);
        out.readFd = -1;
        const int err =
            open(faults::stderrPath(bbs).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        faults::Launch how{args, faults::programEnvironment(bbs), bbs.root(), out.writeFd, err, -1};
        how.traced = traced;
        const pid_t pid = faults::launchProgram(how);
        close(err);
        return pid;
    }
};

TEST_F(ReaderGoneRun, TheRunEndsAsUsualWithItsLogComplete) {
    const pid_t pid = launch({"/LOG"});
    ASSERT_GT(pid, 0);
    const std::optional<int> status = faults::waitForExit(pid, EXIT_TIMEOUT_MS);
    ASSERT_TRUE(status.has_value());
    ASSERT_FALSE(WIFSIGNALED(*status)) << "died of signal " << WTERMSIG(*status);
    EXPECT_EQ(faults::exitCodeOf(status), 0) << stderrText();
    EXPECT_EQ(stderrText(), "cullward: done: 1 area, " + std::to_string(AREA_SIZE) +
                                " messages deleted, 0 alerts\n");
    const std::vector<bool> deleted = faults::deletedRecords(bbs, "BIG", messages);
    EXPECT_EQ(faults::leadingDeleted(deleted), AREA_SIZE);
    faults::expectTextFiles(bbs, "BIG", messages, deleted);
    const std::string log = faults::readLog(bbs);
    EXPECT_EQ(faults::countOf(log, "\r\n    #"), AREA_SIZE);
    const std::string countLine =
        expectedlog::count(expectedlog::Mode::Delete, static_cast<int>(AREA_SIZE));
    ASSERT_GE(log.size(), countLine.size());
    EXPECT_EQ(log.substr(log.size() - countLine.size()), countLine);
}

TEST_F(ReaderGoneRun, SigtermStillEndsAsAStop) {
    if (!faults::tracingAvailable())
        GTEST_SKIP() << faults::NO_TRACING;
    const pid_t pid = launch({"/LOG"}, true);
    ASSERT_GT(pid, 0);
    const std::size_t target = interrupt(pid, {SIGTERM, "SIGTERM", 71});
    const std::optional<int> status = faults::waitForExit(pid, EXIT_TIMEOUT_MS);
    ASSERT_GT(target, 0u) << "the run ended before it could be interrupted";
    ASSERT_TRUE(status.has_value());
    ASSERT_FALSE(WIFSIGNALED(*status)) << "died of signal " << WTERMSIG(*status);
    EXPECT_EQ(faults::exitCodeOf(status), 128 + SIGTERM) << stderrText();
    expectSummary(SIGTERM, expectCleanAbort(target));
}

// The help that found no reader is not killed by the broken pipe: it says
// that it could not be written and ends with EX_IOERR, as on a full disk.
TEST_F(ReaderGoneRun, HelpSaysItCouldNotBeWritten) {
    const pid_t pid = launch({"--help"});
    ASSERT_GT(pid, 0);
    const std::optional<int> status = faults::waitForExit(pid, EXIT_TIMEOUT_MS);
    ASSERT_TRUE(status.has_value());
    ASSERT_FALSE(WIFSIGNALED(*status)) << "died of signal " << WTERMSIG(*status);
    EXPECT_EQ(faults::exitCodeOf(status), 74);
    EXPECT_EQ(stderrText(), "cullward: write error: Broken pipe\n");
}

// In a tmux pane: the program draws its screen while it runs, and after the
// signal the terminal must be back in cooked mode with the cursor shown.
class InterruptedTerminalRun : public InterruptedRunBase,
                               public ::testing::TestWithParam<Interruption> {
  protected:
    void SetUp() override {
        if (!e2e::tmuxAvailable())
            GTEST_SKIP() << "tmux is not installed; terminal runs skipped";
        writeBase();
    }

    // The inner shell records its pid and becomes the program; the outer one
    // then records the exit code and the terminal modes, and idles.
    std::string command() const {
        // It waits for the test to take hold of it before it becomes the
        // program, so no record is scanned before the test watches.
        const std::string program =
            "echo $$ > pid.tmp && mv pid.tmp pid && "
            "while [ ! -e go ]; do sleep 0.01; done && exec env " +
            bbs.environment() + " " + CULLWARD_BINARY + " /LOG 2>stderr.txt";
        return "cd " + e2e::shellQuote(bbs.root()) + " && /bin/sh -c " + e2e::shellQuote(program) +
               "; echo $? > rc.tmp; stty -a > stty.txt; mv rc.tmp rc; exec sleep 120";
    }

    pid_t programPid() const {
        pid_t pid = -1;
        faults::pollUntil(
            [&] {
                std::ifstream in(bbs.root() + "/pid");
                return static_cast<bool>(in >> pid);
            },
            EXIT_TIMEOUT_MS, 1000);
        return pid;
    }

    int exitCode() const {
        int rc = -1;
        faults::pollUntil(
            [&] {
                std::ifstream in(bbs.root() + "/rc");
                return static_cast<bool>(in >> rc);
            },
            EXIT_TIMEOUT_MS, 5000);
        return rc;
    }
};

TEST_P(InterruptedTerminalRun, EndsByItsSignalAndGivesTheTerminalBack) {
    if (!faults::tracingAvailable())
        GTEST_SKIP() << faults::NO_TRACING;
    e2e::TmuxSession session(command(), "xterm-256color");
    const pid_t pid = programPid();
    ASSERT_GT(pid, 0) << "the program never started";
    const std::size_t target = interrupt(pid, GetParam(), true, [&] { bbs.dir.write("go", ""); });
    const int code = exitCode();
    ASSERT_GT(target, 0u) << "the run ended before it could be interrupted";
    EXPECT_EQ(code, faults::stopExitCode(GetParam().signal)) << stderrText();

    EXPECT_TRUE(session.waitForText("Thank You For Using"));
    std::ifstream in(bbs.root() + "/stty.txt");
    std::stringstream modes;
    modes << in.rdbuf();
    EXPECT_NE(modes.str().find(" icanon"), std::string::npos) << modes.str();
    EXPECT_EQ(modes.str().find("-icanon"), std::string::npos) << modes.str();
    EXPECT_NE(modes.str().find(" echo "), std::string::npos) << modes.str();
    EXPECT_EQ(modes.str().find("-echo "), std::string::npos) << modes.str();
    EXPECT_EQ(session.display("#{cursor_flag}"), "1") << "the cursor must be shown again";
    // stderr is a file, not the terminal the screen is on: the summary goes there.
    expectSummary(GetParam().signal, expectCleanAbort(target));
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedTerminalRun,
                         ::testing::Values(Interruption{SIGINT, "SIGINT", 41},
                                           Interruption{SIGTERM, "SIGTERM", 51},
                                           Interruption{SIGHUP, "SIGHUP", 61}),
                         caseName);

}  // namespace
