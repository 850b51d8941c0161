// Runs the program under ptrace, system call by system call, so that a test
// acts at an exact point of its work (a signal once a given record is
// written and so many calls later, a host's write between two calls) however
// busy the machine is: the program takes no step while the test looks.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace faults {

// Whether this system lets a test trace its own child: not where ptrace is
// forbidden (a container's seccomp profile) or emulated away (qemu-user).
bool tracingAvailable();
// The reason tests give when they skip for want of it.
inline constexpr const char* NO_TRACING =
    "tracing a child (ptrace) is not possible here, so no signal can be placed at an exact "
    "point of the run";

// What the tracer does at each stop: return true to let go of the program.
// Called at the entry and at the exit of each of its system calls.
using AtStop = std::function<bool()>;

// Traces `pid`, a child launched with Launch::traced (stopped at its exec),
// or, with `seize`, any process of ours such as a program started in a
// terminal, until `atStop` says so; then lets it run untraced. False when the
// program ended first (its exit status is then still there to be waited for)
// or could not be traced.
// `whenTraced`, if given, is called once the tracing holds (to let a
// program that waits for it go on).
bool traceUntil(pid_t pid, const AtStop& atStop, bool seize = false,
                const std::function<void()>& whenTraced = {});

// Whether record `index` (from 0) of the header file at `hostPath` is marked
// deleted now.
bool recordDeleted(const std::string& hostPath, std::size_t index);

// Lets the program run until record `index` of the header file is deleted,
// then `extraStops` stops more, and sends `signal` there. False when the run
// ended first.
bool signalAfterRecord(pid_t pid, const std::string& headerPath, std::size_t index, int extraStops,
                       int signal, bool seize = false,
                       const std::function<void()>& whenTraced = {});

}  // namespace faults
