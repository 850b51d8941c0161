// Starting the real program as a child process with an environment of the
// test's choosing (fork and execve, so the test holds its pid for signals),
// reading what it writes, and waiting for it within a time limit.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "e2e/bbs_fixture.h"

namespace faults {

struct Launch {
    std::vector<std::string> args;  // after the program name
    std::vector<std::string> env;   // the whole environment
    std::string cwd;
    int stdoutFd = -1;  // -1: /dev/null
    int stderrFd = -1;  // -1: /dev/null
    // A terminal (the slave side of a pseudo-terminal) that becomes the
    // child's controlling terminal and all three standard descriptors, but
    // stderr when stderrFd is given too.
    int terminalFd = -1;
    // Descriptors closed in the child just before exec, as a careless
    // wrapper leaves them (0, 1 or 2 for a run started with "<&-", ">&-").
    std::vector<int> closedFds = {};
    // The child asks to be traced and stops at its exec, for traceUntil.
    bool traced = false;
};

// The child's pid, or -1 when it could not be started.
pid_t launchProgram(const Launch& launch);

// What a run of the program over the fixture's tree needs: GTPATH, the drive
// mapping, a plain PATH, the locale (LANG), and the sanitizer options of the
// test, if any.
std::vector<std::string> programEnvironment(const e2e::BbsFixture& bbs,
                                            const std::string& term = "dumb",
                                            const std::string& locale = "C.UTF-8");

// The wait status once the child has ended; nothing when it was still
// running after timeoutMs (it is then killed and reaped).
std::optional<int> waitForExit(pid_t pid, int timeoutMs);

// The exit code of a normal exit, -1 for a death by signal or a timeout.
int exitCodeOf(const std::optional<int>& status);

// Everything read from fd until end of file (or EIO, the end of a
// pseudo-terminal) or until timeoutMs have passed.
std::string readUntilEnd(int fd, int timeoutMs);

// Polls the condition every pollUs microseconds; false once timeoutMs passed.
bool pollUntil(const std::function<bool()>& condition, int timeoutMs, int pollUs = 200);

// A pipe whose both ends close on exec, so no other child keeps it open.
struct Pipe {
    Pipe();
    ~Pipe();
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void closeWriteEnd();
    int readFd = -1;
    int writeFd = -1;
};

// The standard output of a finished run, through a pipe, and its exit code.
struct HeadlessRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};
HeadlessRun runHeadless(const e2e::BbsFixture& bbs, const std::vector<std::string>& args,
                        int timeoutMs = 60000);

// The stderr file a run leaves in the fixture's root, for failure messages.
std::string stderrPath(const e2e::BbsFixture& bbs);

}  // namespace faults
