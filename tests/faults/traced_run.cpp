#include "faults/traced_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace faults {
namespace {

constexpr int SYSCALL_STOP = SIGTRAP | 0x80;

bool probeTracing() {
    const pid_t pid = fork();
    if (pid == 0) {
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            _exit(1);
        raise(SIGSTOP);
        _exit(0);
    }
    if (pid < 0)
        return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return false;
    const bool stopped = WIFSTOPPED(status);
    if (stopped)
        ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    waitpid(pid, &status, 0);
    return stopped && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Waits for the tracee's next stop; false once it has ended, leaving its
// exit status to be collected by the test's own wait.
bool nextStop(pid_t pid, int& status) {
    for (;;) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WSTOPPED | WNOWAIT | __WALL) !=
            0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (info.si_code == CLD_EXITED || info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED)
            return false;
        // A stop: take it off the queue (an exit stays there for the test).
        if (waitpid(pid, &status, __WALL) == pid)
            return true;
    }
}

}  // namespace

bool tracingAvailable() {
    static const bool available = probeTracing();
    return available;
}

bool traceUntil(pid_t pid, const AtStop& atStop, bool seize,
                const std::function<void()>& whenTraced) {
    int status = 0;
    if (seize) {
        if (ptrace(PTRACE_SEIZE, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0 ||
            ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) != 0)
            return false;
    }
    if (!nextStop(pid, status))
        return false;
    if (!seize &&
        ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0)
        return false;
    if (whenTraced)
        whenTraced();
    int pass = 0;  // a signal the program was sent, handed on
    for (;;) {
        if (ptrace(PTRACE_SYSCALL, pid, nullptr, pass) != 0)
            return false;
        pass = 0;
        if (!nextStop(pid, status))
            return false;
        const int sig = WSTOPSIG(status);
        const bool eventStop = (status >> 16) != 0;
        if (sig == SYSCALL_STOP) {
            if (atStop()) {
                ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
                return true;
            }
        } else if (!eventStop && sig != SIGTRAP) {
            pass = sig;  // the program's own notices and whatever else it is sent
        }
    }
}

bool recordDeleted(const std::string& hostPath, std::size_t index) {
    const int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char flag = 0;
    const bool deleted = pread(fd, &flag, 1, static_cast<off_t>(index * 128)) == 1 && flag == 1;
    close(fd);
    return deleted;
}

bool signalAfterRecord(pid_t pid, const std::string& headerPath, std::size_t index, int extraStops,
                       int signal, bool seize, const std::function<void()>& whenTraced) {
    bool reached = false;
    int after = 0;
    return traceUntil(
        pid,
        [&] {
            if (!reached) {
                reached = recordDeleted(headerPath, index);
                return false;
            }
            if (after++ < extraStops)
                return false;
            // Sent while the program stands still, taken when it goes on.
            kill(pid, signal);
            return true;
        },
        seize, whenTraced);
}

}  // namespace faults
