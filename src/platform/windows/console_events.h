// The console's control events (Ctrl-C, Ctrl-Break, a closed window, a
// logoff, a shutdown) as the run's break, and the one event a wait watches
// so that a pause ends at once when any of them comes.
#pragma once

#include <windows.h>

namespace platform {

// The exit code of a run stopped from outside, as SIGTERM's 128 + 15 on
// POSIX systems: cron-like schedulers and scripts read the same number.
inline constexpr int OUTSIDE_STOP_EXIT_CODE = 143;

// Installs the handler; the console then no longer ends the process on
// Ctrl-C. Called by installSignalHandlers.
void installConsoleControlHandler();

// Set, and left set, once a break or a stop has come: waits end at once.
HANDLE breakArrivedEvent();

// What the handler does with one event, on the thread Windows calls it on:
// TRUE when the event was ours. For a stop from outside it does not return
// (the run's own exit ends the process, or the system does).
BOOL handleConsoleControl(DWORD event);

}  // namespace platform
