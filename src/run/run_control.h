// Program entry, switches, the BBS root, and the break and exit handlers.
// Only run control ends the process, with the documented exit codes.
#pragma once

#include "run/run_context.h"
#include "run/switches.h"

// The whole program; never returns (ends through platform::exitProcess).
[[noreturn]] void cullwardMain(int argc, char** argv);
// The run itself on the platform already installed, the switches already in
// context.options: handlers, screen, the BBS root, the log, the rule-file
// path, the run's windows, the block loop. Returns the exit code: 0 (also
// after a user abort by F3, Ctrl-Break or SIGINT, its log line written),
// EXIT_INCOMPLETE when the system did not let it do some of the work asked
// (abort or not), 128 + the signal after a stop by SIGTERM or SIGHUP (its
// log line written as well, whatever else was left), 1 without GTPATH, 2
// when the rule file cannot be opened. The
// handlers it installs read the context, so it must outlive the process's
// exit.
int runCullward(RunContext& context);

// Sets context.bbsRoot from GTPATH; false (after its alert) when it is unset.
bool determineBbsRoot(RunContext& context);
int onBreak(RunContext& context, platform::BreakCause cause);
// At every exit, given its code: the working copy removed, the summary (or
// the kit's fatal end) said, the status panel redrawn after an abort, the
// farewell banner.
void onExit(RunContext& context, int exitCode);
