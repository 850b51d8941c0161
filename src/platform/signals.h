// Signal handling. Ctrl-C, SIGTERM and SIGHUP only note a break, with the
// signal, for the next console, keyboard or wait call; a pause under way
// ends at once. Fatal signals put the terminal back before the process dies
// of them. (On Windows: the console's control events, Ctrl-C and Ctrl-Break
// as SIGINT, a closed window, a logoff or a shutdown as SIGTERM.) The notices
// the POSIX backend takes by signal are in posix/signal_notices.h.
#pragma once

namespace platform {

// The signals a break is noted with, by their POSIX numbers on every system:
// a stop from outside ends the run with 128 + its number. (Windows has no
// SIGHUP; its stops from outside are noted as SIGTERM.)
inline constexpr int INTERRUPT_SIGNAL = 2;   // SIGINT
inline constexpr int TERMINATE_SIGNAL = 15;  // SIGTERM
inline constexpr int HANG_UP_SIGNAL = 1;     // SIGHUP

void installSignalHandlers();

// A reader of stdout that went away (a cron mailer that died, "| head") must
// not end a run halfway through the message base: SIGPIPE is ignored, and a
// write to a pipe with no reader fails like any other refused write, which
// the display ignores. Part of installSignalHandlers; also called first thing
// by main, before anything is printed.
void ignoreBrokenPipes();

}  // namespace platform
