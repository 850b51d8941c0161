// What the program sets up about its own process before it opens anything:
// each closed standard descriptor is /dev/null afterwards (fd 2 included,
// where the notes at exit go), and the input signal of a terminal is sent to
// this process even where the terminal names its foreground group as owner
// the moment O_ASYNC goes on. Each runs in a child, which may close its
// descriptors and take a controlling terminal of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/posix/input_signal.h"
#include "platform/standard_fds.h"

namespace {

// The child's exit code: 0 when all held, else the number of what failed.
int inChild(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

bool isDevNull(int fd) {
    struct stat st {};
    struct stat null {};
    return ::fstat(fd, &st) == 0 && ::stat("/dev/null", &null) == 0 && S_ISCHR(st.st_mode) &&
           st.st_rdev == null.st_rdev;
}

TEST(ProcessSetup, EachClosedStandardDescriptorIsDevNullAfterwards) {
    struct Case {
        const char* what;
        std::vector<int> closed;
    };
    const Case cases[] = {
        {"stderr alone", {2}},
        {"stdin alone", {0}},
        {"stdout and stderr", {1, 2}},
        {"all three", {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int failed = inChild([&c] {
            for (const int fd : c.closed)
                ::close(fd);
            if (!platform::openMissingStandardDescriptors())
                return 1;
            for (const int fd : c.closed) {
                if (!isDevNull(fd))
                    return 10 + fd;
            }
            // The next file opened takes a number above them.
            const int next = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            return next > STDERR_FILENO ? 0 : 2;
        });
        EXPECT_EQ(failed, 0) << "1: refused; 2: a later open took 0-2; 1N: fd N is not /dev/null";
    }
}

TEST(ProcessSetup, TheInputSignalOfAControllingTerminalIsOurs) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        if (master >= 0)
            ::close(master);
        GTEST_SKIP() << "no pseudo-terminal to be had here";
    }
    const std::string slave = ::ptsname(master);
    const int failed = inChild([&slave] {
        // A session of our own, whose controlling terminal the pty becomes.
        if (::setsid() < 0)
            return 1;
        const int fd = ::open(slave.c_str(), O_RDWR);
        if (fd < 0)
            return 2;
        const platform::InputSignal notice(fd);
        if (!notice.armed())
            return 3;
        // A positive owner is a process; a negative one a process group.
        return ::fcntl(fd, F_GETOWN) == ::getpid() ? 0 : 4;
    });
    ::close(master);
    EXPECT_EQ(failed, 0) << "1: setsid; 2: open; 3: not armed; 4: the owner is not this process";
}

}  // namespace
