// Signal handling. Ctrl-C, SIGTERM and SIGHUP only note a break for the next
// console, keyboard or wait call. Fatal signals put the terminal back before
// the process dies of them. (On Windows: the console's control events.) The
// notices the POSIX backend takes by signal are in posix/signal_notices.h.
#pragma once

namespace platform {

void installSignalHandlers();

// A reader of stdout that went away (a cron mailer that died, "| head") must
// not end a run halfway through the message base: SIGPIPE is ignored, and a
// write to a pipe with no reader fails like any other refused write, which
// the display ignores. Part of installSignalHandlers; also called first thing
// by main, before anything is printed.
void ignoreBrokenPipes();

}  // namespace platform
