// The real program as cron, systemd and an SSH session see it: a stop during
// a walk over stale areas ends at once with 128 + the signal, a run without
// a terminal has no pauses however many alerts it meets, and the lines on
// stderr go there only when stderr is not the terminal the screen is on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "faults/base_checks.h"
#include "faults/program_process.h"

namespace {

using e2e::BbsFixture;

// Far above what the runs below take on a loaded machine, far below the
// pauses they would make if they paused: 3.5 s and a tone for each alert.
constexpr int RUN_BOUND_MS = 60000;

// A pseudo-terminal of 80x25, its master side read to the end on a thread
// of its own, so the program never waits for its screen to be read.
class PseudoTerminal {
  public:
    PseudoTerminal() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return;
        fcntl(master, F_SETFD, FD_CLOEXEC);
        winsize size{};
        size.ws_col = 80;
        size.ws_row = 25;
        ioctl(master, TIOCSWINSZ, &size);
        slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~PseudoTerminal() {
        closeSlave();
        if (reader_.joinable())
            reader_.join();
        if (master >= 0)
            close(master);
    }
    // Once the child holds the slave side.
    void startReading() {
        closeSlave();
        reader_ = std::thread([this] { output_ = faults::readUntilEnd(master, RUN_BOUND_MS); });
    }
    // Everything the program drew, once it has ended.
    std::string output() {
        if (reader_.joinable())
            reader_.join();
        return output_;
    }
    void closeSlave() {
        if (slave >= 0)
            close(slave);
        slave = -1;
    }
    int master = -1;
    int slave = -1;

  private:
    std::thread reader_;
    std::string output_;
};

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int openStderrFile(const BbsFixture& bbs) {
    return open(faults::stderrPath(bbs).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

void writeRemovedAreas(BbsFixture& bbs, int count) {
    std::vector<std::string> lines;
    for (int i = 1; i <= count; ++i)
        lines.push_back(std::to_string(i) + " C:\\BBS\\GONE" + std::to_string(i) + " Gone");
    bbs.writeAreaDirectory(lines);
    bbs.writeRules({"GLOBAL", "x", "SUBJECT KILL_ALL", "END"});
}

std::string openError(int area) {
    return "cullward: Error Opening C:\\BBS\\GONE" + std::to_string(area) +
           "\\MESSAGE.CTL: No such file or directory\n";
}

// Nothing is drawn: hundreds of alerts, none of them a pause.
TEST(UnwatchedProcess, HeadlessWalkOverHundredsOfRemovedAreasEndsWithoutPausing) {
    constexpr int AREAS = 500;
    BbsFixture bbs;
    writeRemovedAreas(bbs, AREAS);
    const faults::HeadlessRun run = faults::runHeadless(bbs, {"/LOG"}, RUN_BOUND_MS);
    ASSERT_EQ(run.exitCode, 0) << "the run did not end within its bound";
    std::string expected;
    for (int i = 1; i <= AREAS; ++i)
        expected += openError(i);
    expected += "cullward: done: 0 areas, nothing acted on, 500 alerts\n";
    EXPECT_TRUE(run.err == expected) << run.err.substr(0, 2000);
}

// At a terminal the alerts pause; SIGTERM during the walk ends the pause
// under way and the walk: no area is tried after it.
TEST(UnwatchedProcess, TerminalStopDuringAStaleWalkEndsAtOnce) {
    constexpr int AREAS = 39;
    BbsFixture bbs;
    writeRemovedAreas(bbs, AREAS);
    PseudoTerminal pty;
    if (pty.slave < 0)
        GTEST_SKIP() << "no pseudo-terminal can be opened here";
    const int err = openStderrFile(bbs);
    faults::Launch launch{{"/LOG"},   faults::programEnvironment(bbs, "xterm-256color"),
                          bbs.root(), -1,
                          err,        pty.slave};
    const pid_t pid = faults::launchProgram(launch);
    close(err);
    ASSERT_GT(pid, 0);
    pty.startReading();
    const bool alerted = faults::pollUntil(
        [&] {
            return fileText(faults::stderrPath(bbs)).find("Error Opening") != std::string::npos;
        },
        RUN_BOUND_MS, 1000);
    kill(pid, SIGTERM);
    const int code = faults::exitCodeOf(faults::waitForExit(pid, RUN_BOUND_MS));
    ASSERT_TRUE(alerted) << "no alert was said";
    EXPECT_EQ(code, 128 + SIGTERM);

    const std::string lines = fileText(faults::stderrPath(bbs));
    const std::size_t alerts = faults::countOf(lines, "cullward: Error Opening");
    EXPECT_GE(alerts, 1u);
    EXPECT_LT(alerts, static_cast<std::size_t>(AREAS)) << "the walk went on after the stop";
    std::string expected;
    for (std::size_t i = 1; i <= alerts; ++i)
        expected += openError(static_cast<int>(i));
    expected += "cullward: stopped by SIGTERM: 0 areas, nothing acted on, " +
                std::to_string(alerts) + (alerts == 1 ? " alert\n" : " alerts\n");
    EXPECT_EQ(lines, expected);
    EXPECT_NE(faults::readLog(bbs).find("Aborted At User Request"), std::string::npos);
    EXPECT_NE(pty.output().find("Thank You For Using"), std::string::npos);
}

// stderr the screen's own terminal: the screen said it all, nothing more is
// written there. stderr elsewhere: the summary goes there.
TEST(UnwatchedProcess, LinesGoToStderrOnlyWhenItIsNotTheScreensTerminal) {
    BbsFixture bbs;
    bbs.writeArea("AREA1", faults::largeArea(3));
    bbs.writeRules({"C:\\BBS\\AREA1", "no such subject", "SUBJECT ANY", "END"});
    const std::string summary = "cullward: done: 1 area, nothing acted on, 0 alerts";
    {
        PseudoTerminal pty;
        if (pty.slave < 0)
            GTEST_SKIP() << "no pseudo-terminal can be opened here";
        const faults::Launch launch{
            {}, faults::programEnvironment(bbs, "xterm-256color"), bbs.root(), -1, -1, pty.slave};
        const pid_t pid = faults::launchProgram(launch);
        ASSERT_GT(pid, 0);
        pty.startReading();
        EXPECT_EQ(faults::exitCodeOf(faults::waitForExit(pid, RUN_BOUND_MS)), 0);
        const std::string screen = pty.output();
        EXPECT_NE(screen.find("Thank You For Using"), std::string::npos);
        EXPECT_EQ(screen.find("cullward: done"), std::string::npos) << "said on the screen";
    }
    {
        PseudoTerminal pty;
        const int err = openStderrFile(bbs);
        const faults::Launch launch{
            {}, faults::programEnvironment(bbs, "xterm-256color"), bbs.root(), -1, err, pty.slave};
        const pid_t pid = faults::launchProgram(launch);
        close(err);
        ASSERT_GT(pid, 0);
        pty.startReading();
        EXPECT_EQ(faults::exitCodeOf(faults::waitForExit(pid, RUN_BOUND_MS)), 0);
        EXPECT_EQ(pty.output().find("cullward: done"), std::string::npos);
        EXPECT_EQ(fileText(faults::stderrPath(bbs)), summary + "\n");
    }
}

// The fatal ends say why, and say it before the exit.
TEST(UnwatchedProcess, FatalEndsSayTheirLine) {
    BbsFixture bbs;
    const faults::HeadlessRun noRules = faults::runHeadless(bbs, {}, RUN_BOUND_MS);
    EXPECT_EQ(noRules.exitCode, 2);
    EXPECT_EQ(noRules.err,
              "cullward: UNABLE TO OPEN CONFIG FILE C:\\BBS\\TOLVANE\\CULLWARD.CNF: No such file "
              "or directory\n");

    std::vector<std::string> env = faults::programEnvironment(bbs);
    std::erase_if(env, [](const std::string& word) { return word.rfind("GTPATH=", 0) == 0; });
    faults::Pipe out;
    const int err = openStderrFile(bbs);
    const pid_t pid = faults::launchProgram({{}, env, bbs.root(), out.writeFd, err, -1});
    out.closeWriteEnd();
    close(err);
    ASSERT_GT(pid, 0);
    faults::readUntilEnd(out.readFd, RUN_BOUND_MS);
    EXPECT_EQ(faults::exitCodeOf(faults::waitForExit(pid, RUN_BOUND_MS)), 1);
    EXPECT_EQ(fileText(faults::stderrPath(bbs)),
              "cullward: GTPATH Environment Variable Cannot Be Found. This Must Be Set Before "
              "CULLWARD 3.1 Can Be Executed\n");
}

}  // namespace
