// Signal handling, each case in a child process (a death test) so that the
// test program's own signal dispositions stay as they were.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/posix/signal_notices.h"
#include "platform/posix/terminal_modes.h"
#include "platform/runtime.h"

using namespace platform;

namespace {

int gBreakCalls = 0;
int countBreak(BreakCause) {
    ++gBreakCalls;
    return 1;
}

void noCoreFiles() {
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

// SIGINT, SIGTERM and SIGHUP do not end the process; the break handler runs
// at the next poll, once.
TEST(SignalsDeathTest, BreakSignalsOnlyNoteABreak) {
    GTEST_FLAG_SET(death_test_style, "fast");
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        EXPECT_EXIT(
            {
                installSignalHandlers();
                setBreakHandler(countBreak);
                raise(sig);
                raise(sig);
                const bool notYet = gBreakCalls == 0;
                pollBreak();
                pollBreak();
                std::_Exit(notYet && gBreakCalls == 1 ? 42 : 1);
            },
            ::testing::ExitedWithCode(42), "")
            << strsignal(sig);
    }
}

TEST(SignalsDeathTest, IgnoredSignalsStayIgnored) {
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            std::signal(SIGHUP, SIG_IGN);  // as nohup leaves it
            installSignalHandlers();
            struct sigaction sa {};
            sigaction(SIGHUP, nullptr, &sa);
            std::_Exit(sa.sa_handler == SIG_IGN ? 42 : 1);
        },
        ::testing::ExitedWithCode(42), "");
}

class FatalSignalDeathTest : public ::testing::TestWithParam<int> {};

// A fatal signal writes the restore bytes, puts the terminal's modes back
// and then kills the process with the same signal.
TEST_P(FatalSignalDeathTest, FatalSignalRestoresTheTerminalThenDies) {
    GTEST_FLAG_SET(death_test_style, "fast");
    const int sig = GetParam();
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios before{};
    tcgetattr(slave, &before);

    EXPECT_EXIT(
        {
            noCoreFiles();
            installSignalHandlers();
            enterRawInput(slave);
            setRestoreOutputFd(out[1]);
            setRestoreOutputBytes("\x1b[0m\x1b[?25h\x1b[?7h");
            raise(sig);
            std::_Exit(0);
        },
        ::testing::KilledBySignal(sig), "");

    close(out[1]);
    char buf[64] = {};
    const ssize_t n = read(out[0], buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0),
              "\x1b[0m\x1b[?25h\x1b[?7h");
    termios after{};
    tcgetattr(slave, &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    close(out[0]);
    close(slave);
    close(master);
}

INSTANTIATE_TEST_SUITE_P(Fatal, FatalSignalDeathTest,
                         ::testing::Values(SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT));

TEST(SignalsDeathTest, WindowChangeIsNotedOnce) {
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            installSignalHandlers();
            raise(SIGWINCH);
            const bool first = takeWindowResize();
            const bool second = takeWindowResize();
            std::_Exit(first && !second ? 42 : 1);
        },
        ::testing::ExitedWithCode(42), "");
}

}  // namespace
