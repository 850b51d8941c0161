// The console's control events as the run's break: Ctrl-C and Ctrl-Break as
// SIGINT, a closed window, a logoff or a shutdown as SIGTERM (a stop from
// outside, which the run ends with 143, as on POSIX systems); and the one
// event a wait watches so that a pause ends at once when any of them comes.
#pragma once

#include <windows.h>

namespace platform {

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
