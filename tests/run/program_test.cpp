// The built program run as cron would run it: stdout a pipe (so the final
// screen comes out as 25 lines of text), stdin empty, the environment and
// the current directory chosen by the test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "support/test_platform.h"

namespace {

// What one run of the program left behind: its exit code and the bytes it wrote to stdout. The
// code stays -1 when the pipe could not be made or a signal ended the child, so no expected exit
// code can match by accident.
struct ProgramRun {
    int exitCode = -1;
    std::string out;
    // Splits at each newline; a final newline adds no empty line, while an unterminated tail
    // counts as one. Both "a\nb\n" and "a\nb" give two lines, so the check for 25 rows holds
    // either way.
    std::vector<std::string> lines() const {
        std::vector<std::string> result;
        std::size_t start = 0;
        while (start < out.size()) {
            const std::size_t end = out.find('\n', start);
            if (end == std::string::npos) {
                result.push_back(out.substr(start));
                break;
            }
            result.push_back(out.substr(start, end - start));
            start = end + 1;
        }
        return result;
    }
    // The first line holding the text, or -1.
    int lineOf(const std::string& text) const {
        const auto all = lines();
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (all[i].find(text) != std::string::npos)
                return static_cast<int>(i);
        }
        return -1;
    }
};

// Forks and executes the program, collects its stdout until end of file or a 60 second limit, then
// reaps it. Output read before a timeout is kept for the failure message.
ProgramRun runProgram(const std::vector<std::string>& args, const std::vector<std::string>& env,
                      const std::string& cwd) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<std::string> argWords{CULLWARD_BINARY};
        argWords.insert(argWords.end(), args.begin(), args.end());
        // The pointers are taken only once the word list is complete: growing it later could move
        // the strings and leave argv dangling. The same holds for envp below.
        std::vector<char*> argv;
        for (auto& word : argWords)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        std::vector<std::string> envWords = env;
        std::vector<char*> envp;
        for (auto& word : envWords)
            envp.push_back(word.data());
        envp.push_back(nullptr);
        // One descriptor serves both ends: reading it gives end of file at once, and what is
        // written to stderr is dropped.
        const int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, STDIN_FILENO);
        dup2(pipeFds[1], STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        close(pipeFds[0]);
        // _exit skips the exit handlers and stdio buffers copied from the test process. Codes 120
        // and 121 tell a failed chdir from a failed execve.
        if (chdir(cwd.c_str()) != 0)
            _exit(120);
        execve(argv[0], argv.data(), envp.data());
        _exit(121);
    }
    // The parent must drop its own write end, or read would never see end of file and every run
    // would last until the deadline.
    close(pipeFds[1]);
    ProgramRun result;
    // One deadline covers the whole run, so a child that keeps writing small pieces cannot extend
    // it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    char buffer[4096];
    for (;;) {
        pollfd fd{pipeFds[0], POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        // The check on the remaining time comes first because a negative timeout would make poll
        // wait forever. A poll that times out or fails kills the child, which then reports -1.
        if (left <= 0 || poll(&fd, 1, static_cast<int>(left)) <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        result.out.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

class ProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root.makeDir("BBS/TOLVANE");
        root.makeDir("cwd");
    }

    // The complete environment of the child; nothing is inherited from the test process. Drive C
    // is the temporary directory, so C:\BBS is the BBS directory made in SetUp.
    std::vector<std::string> environment(bool withGtpath = true) const {
        std::vector<std::string> env{"PATH=/usr/bin:/bin", "TERM=dumb",
                                     "CULLWARD_DRIVE_C=" + root.path()};
        if (withGtpath)
            env.push_back("GTPATH=C:\\BBS");
        return env;
    }

    ProgramRun run(const std::vector<std::string>& args, bool withGtpath = true) const {
        return runProgram(args, environment(withGtpath), root.file("cwd"));
    }

    testsupport::TempDir root;
};

TEST_F(ProgramTest, MissingGtpathEndsWithCodeOneShowingTheMessageAboveTheBanner) {
    const ProgramRun r = run({}, false);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.lines().size(), 25u) << r.out;
    const int message = r.lineOf("GTPATH Environment Variable");
    const int cannot = r.lineOf("Cannot Be Found");
    const int banner = r.lineOf("Thank You For Using");
    EXPECT_GE(message, 0) << r.out;
    // The two texts must be on adjacent rows. Were both missing, -1 would be compared with 0 and
    // still fail.
    EXPECT_EQ(cannot, message + 1) << r.out;
    EXPECT_GT(banner, cannot) << r.out;
    EXPECT_GE(r.lineOf("From TOLvane"), banner) << r.out;
}

// SetUp makes the directory but no CULLWARD.CNF, so opening the rules fails.
TEST_F(ProgramTest, UnopenableRuleFileEndsWithCodeTwo) {
    const ProgramRun r = run({});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_GE(r.lineOf("UNABLE TO OPEN CONFIG FILE"), 0) << r.out;
    EXPECT_GE(r.lineOf("C:\\BBS\\TOLVANE\\CULLWARD.CNF"), 0) << r.out;
    EXPECT_GE(r.lineOf("Thank You For Using"), 0) << r.out;
}

TEST_F(ProgramTest, RuleFileWithoutBlockEndsWithCodeZero) {
    root.write("BBS/TOLVANE/CULLWARD.CNF", "\r\n");
    const ProgramRun r = run({});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_GE(r.lineOf("Thank You For Using"), 0) << r.out;
}

TEST_F(ProgramTest, HelpExitsZeroAndTouchesNoFile) {
    for (const char* word : {"--help", "/?", "-h", "-H", "/help", "-HELP"}) {
        // /LOG comes first to show that a help word wins over it: the directory listings below
        // would reveal a log.
        const ProgramRun r = run({"/LOG", word});
        EXPECT_EQ(r.exitCode, 0) << word;
        EXPECT_EQ(r.out.rfind("CULLWARD 3.1 - ", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("Usage:"), std::string::npos);
        EXPECT_EQ(r.lineOf("Thank You For Using"), -1) << "no screen";
        EXPECT_TRUE(root.list("cwd").empty());
        EXPECT_EQ(root.list("BBS/TOLVANE"), std::vector<std::string>{});
        EXPECT_EQ(root.list("BBS"), std::vector<std::string>{"TOLVANE"});
    }
}

TEST_F(ProgramTest, VersionPrintsTheGnuFirstLine) {
    // Run without GTPATH, which ends an ordinary run with code 1; the version is printed all the
    // same.
    const ProgramRun r = run({"--version"}, false);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.rfind("cullward 3.1\n", 0), 0u) << r.out;
}

// DOS-like words close to a help or version word but not one: ignored, and
// the run goes on with the other switches (here the log).
TEST_F(ProgramTest, WordsBeginningWithHelpOrVersionAreIgnoredAndTheRunGoesOn) {
    root.write("BBS/TOLVANE/CULLWARD.CNF", "\r\n");
    for (const char* word : {"-hourly", "-versions"}) {
        const ProgramRun r = run({word, "/LOG"});
        EXPECT_EQ(r.exitCode, 0) << word;
        EXPECT_EQ(r.out.find("Usage:"), std::string::npos) << r.out;
        EXPECT_GE(r.lineOf("Thank You For Using"), 0) << r.out;
        // The run's lock beside the log; no journal, since no area was
        // scanned.
        EXPECT_EQ(root.list("BBS/TOLVANE"),
                  (std::vector<std::string>{"CULLWARD.CNF", "CULLWARD.LCK", "CULLWARD.LOG"}))
            << word;
        // Removed so that the next word's listing shows a log made by its own run.
        std::remove(root.file("BBS/TOLVANE/CULLWARD.LOG").c_str());
    }
}

}  // namespace
