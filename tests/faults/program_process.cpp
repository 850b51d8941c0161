/*
 * Forks and execs the program with descriptors, directory and signal state set up in the child,
 * then gathers its output and wait status under deadlines. A Launch goes through launchProgram,
 * which readies all memory before the fork; the pid it returns must later be reaped, normally by
 * waitForExit. runHeadless joins the steps: stdout through a Pipe, stderr into a file, drain,
 * reap, read the file back. Descriptors opened here close on exec, so the program keeps just the
 * copies placed on 0, 1 and 2.
 */
#include "faults/program_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace faults {
namespace {

using Clock = std::chrono::steady_clock;

// The pointers lead into the strings' own storage, so words must stay alive and unchanged until
// exec; the closing null is how execve finds the end.
std::vector<char*> cStrings(std::vector<std::string>& words) {
    std::vector<char*> out;
    for (auto& word : words)
        out.push_back(word.data());
    out.push_back(nullptr);
    return out;
}

// Only async-signal-safe calls between fork and exec: the test may have
// threads of its own running.
[[noreturn]] void becomeProgram(const Launch& launch, int devNull, char** argv, char** envp) {
    int in = devNull, out = devNull, err = devNull;
    if (launch.terminalFd >= 0) {
        // A terminal can become the controlling one only for a session leader that has none yet,
        // so setsid comes before TIOCSCTTY.
        setsid();
        ioctl(launch.terminalFd, TIOCSCTTY, 0);
        in = out = err = launch.terminalFd;
        if (launch.stderrFd >= 0)
            err = launch.stderrFd;
    } else {
        if (launch.stdoutFd >= 0)
            out = launch.stdoutFd;
        if (launch.stderrFd >= 0)
            err = launch.stderrFd;
    }
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    if (!launch.cwd.empty() && chdir(launch.cwd.c_str()) != 0)
        _exit(126);
    // Has to follow the dup2 calls, which would otherwise open 0, 1 or 2 again.
    for (const int fd : launch.closedFds)
        close(fd);
    // The break signals as a fresh process has them, whatever the test
    // runner ignores or blocks.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT})
        sigaction(sig, &dfl, nullptr);
    // Exec resets handlers but keeps ignored signals and the blocked mask, so both are cleared by
    // hand.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (launch.traced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
        _exit(125);
    execve(argv[0], argv, envp);
    // Setup failures show up as exit codes: 125 for tracing, 126 for the directory, 127 for exec.
    // _exit skips the exit handlers and stdio buffers copied from the test.
    _exit(127);
}

}  // namespace

pid_t launchProgram(const Launch& launch) {
    std::vector<std::string> argWords{CULLWARD_BINARY};
    argWords.insert(argWords.end(), launch.args.begin(), launch.args.end());
    std::vector<std::string> envWords = launch.env;
    std::vector<char*> argv = cStrings(argWords);
    std::vector<char*> envp = cStrings(envWords);
    const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0)
        return -1;
    // A failed fork returns -1, but a failed exec still yields a valid pid whose exit code is 127.
    const pid_t pid = fork();
    if (pid == 0)
        becomeProgram(launch, devNull, argv.data(), envp.data());
    close(devNull);
    return pid;
}

std::vector<std::string> programEnvironment(const e2e::BbsFixture& bbs, const std::string& term,
                                            const std::string& locale) {
    std::vector<std::string> env{"PATH=/usr/bin:/bin", "TERM=" + term,
                                 "GTPATH=C:\\BBS",     "CULLWARD_DRIVE_C=" + bbs.root(),
                                 "HOME=" + bbs.root(), "LANG=" + locale};
    // A sanitizer build of the program reads these; they change nothing else.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name))
            env.push_back(std::string(name) + "=" + value);
    }
    return env;
}

std::optional<int> waitForExit(pid_t pid, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        // waitpid also reports the stops of a traced child, so a traced run must be detached or
        // ended before it is waited for here.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return status;
        if (done < 0 && errno != EINTR)
            return std::nullopt;
        if (Clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    return std::nullopt;
}

int exitCodeOf(const std::optional<int>& status) {
    if (!status || !WIFEXITED(*status))
        return -1;
    return WEXITSTATUS(*status);
}

std::string readUntilEnd(int fd, int timeoutMs) {
    std::string out;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[8192];
    for (;;) {
        // Recomputed each round, so output that trickles in cannot stretch the limit.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;  // end of file, or EIO once the terminal's last user left
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

bool pollUntil(const std::function<bool()>& condition, int timeoutMs, int pollUs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::microseconds(pollUs));
    }
    // One last look after the deadline: a condition met during the final sleep still counts, and a
    // zero timeout tests once.
    return condition();
}

Pipe::Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) == 0) {
        readFd = fds[0];
        writeFd = fds[1];
    }
}

Pipe::~Pipe() {
    closeWriteEnd();
    if (readFd >= 0)
        close(readFd);
}

void Pipe::closeWriteEnd() {
    if (writeFd >= 0)
        close(writeFd);
    // Makes a second call, such as the destructor's, harmless; the old number might by then belong
    // to another descriptor.
    writeFd = -1;
}

std::string stderrPath(const e2e::BbsFixture& bbs) {
    return bbs.root() + "/stderr.txt";
}

// The limit applies to reading and to waiting separately, so a run may take up to about twice
// timeoutMs.
HeadlessRun runHeadless(const e2e::BbsFixture& bbs, const std::vector<std::string>& args,
                        int timeoutMs) {
    HeadlessRun run;
    Pipe out;
    const int err = open(stderrPath(bbs).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Launch launch{args, programEnvironment(bbs), bbs.root(), out.writeFd, err, -1};
    const pid_t pid = launchProgram(launch);
    // While the parent held its own write end, the reader would never see end of file.
    out.closeWriteEnd();
    if (err >= 0)
        close(err);
    if (pid < 0)
        return run;
    // Drained before waiting, since a program blocked on a full pipe could not exit.
    run.out = readUntilEnd(out.readFd, timeoutMs);
    run.exitCode = exitCodeOf(waitForExit(pid, timeoutMs));
    std::ifstream in(stderrPath(bbs), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    run.err = text.str();
    return run;
}

}  // namespace faults
