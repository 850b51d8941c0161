// Where the lines for an unwatched run go: stdout and stderr one terminal
// (the screen says it all) or not, and what a line may hold.
#include "run/night_lines.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// A pseudo-terminal's slave side, opened as often as asked.
struct Terminal {
    Terminal() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master >= 0 && (grantpt(master) != 0 || unlockpt(master) != 0)) {
            close(master);
            master = -1;
        }
    }
    ~Terminal() {
        for (const int fd : opened)
            close(fd);
        if (master >= 0)
            close(master);
    }
    int openSlave() {
        const int fd = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        opened.push_back(fd);
        return fd;
    }
    int master = -1;
    std::vector<int> opened;
};

TEST(NightLines, SameTerminalOnlyForOneTerminalOnBothSides) {
    Terminal one;
    Terminal other;
    if (one.master < 0 || other.master < 0)
        GTEST_SKIP() << "no pseudo-terminal can be opened here";
    const int screen = one.openSlave();
    EXPECT_TRUE(sameTerminal(screen, one.openSlave())) << "two opens of one terminal";
    EXPECT_FALSE(sameTerminal(screen, other.openSlave())) << "another terminal";
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    EXPECT_FALSE(sameTerminal(screen, pipeFds[1]));
    EXPECT_FALSE(sameTerminal(pipeFds[1], screen));
    close(pipeFds[0]);
    close(pipeFds[1]);
}

TEST(NightLines, ControlBytesShowAsQuestionMarks) {
    std::vector<std::string> said;
    const NightLines lines(true, [&](std::string_view line) { said.emplace_back(line); }, {});
    lines.say("ignored unknown switch '-\x1b[2J\x7f'");
    EXPECT_EQ(said, std::vector<std::string>{"cullward: ignored unknown switch '-?[2J?'\n"});
    EXPECT_EQ(dosText("\x82t\xE9\n"), "\xC3\xA9t\xCE\x98?");
}

}  // namespace
