// The console's control events. Windows calls the handler on a thread of its
// own, so the handler only notes the event, as a POSIX signal handler does.
// Ctrl-C and Ctrl-Break are the run's break. A closed console window, a
// logoff or a shutdown is a stop from outside: the process has about five
// seconds before the system ends it, and returning from the handler would
// end it at once, so the handler waits while the run carries out the stop
// (the abort line, the clean-up, the exit code) and ends the process itself.
#include "platform/signals.h"

#include <windows.h>

#include <csignal>

#include "platform/break_signal.h"
#include "platform/windows/console_events.h"

namespace platform {
namespace {

// Longer than the system's grace: the process always ends by the run's own
// exit (or by the system), never by this handler's return.
constexpr DWORD STOP_GRACE_WAIT_MS = 30000;

BOOL WINAPI onConsoleControl(DWORD event) {
    return handleConsoleControl(event);
}

}  // namespace

BOOL handleConsoleControl(DWORD event) {
    const HANDLE arrived = breakArrivedEvent();
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            noteBreakSignal(SIGINT);
            ::SetEvent(arrived);
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            noteBreakSignal(SIGTERM);
            ::SetEvent(arrived);
            ::Sleep(STOP_GRACE_WAIT_MS);
            return TRUE;
        default:
            return FALSE;
    }
}

// Made at the first ask, whichever thread asks first: the handler's thread
// and the run's may ask at once, and must get the same event.
HANDLE breakArrivedEvent() {
    static const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

void installConsoleControlHandler() {
    breakArrivedEvent();
    ::SetConsoleCtrlHandler(nullptr, FALSE);  // Ctrl-C back on, if a parent turned it off
    ::SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

void installSignalHandlers() {
    installConsoleControlHandler();
}

// A write to a pipe with no reader fails with an error on Windows, never with
// a signal: there is nothing to ignore.
void ignoreBrokenPipes() {}

}  // namespace platform
