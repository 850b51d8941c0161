// The run's report (--report=FILE) from its start to its end: made before
// anything is opened, fed by the run's report of each message acted on,
// finished once the run ends, however it ends.
#pragma once

#include "run/run_context.h"

// Makes the report's new file when one was asked for; true when none was.
// When it cannot be made, stderr names FILE and why, and the caller ends
// the process with EXIT_CANT_CREATE before anything else is opened.
bool openRunReport(RunContext& context);

// Puts the report in FILE's place (once; later calls change nothing) and
// gives the exit code the run ends with. A report that could not be
// written leaves FILE as it was, says so at exit, and turns a run's
// success or an incomplete night into EXIT_CANT_CREATE; a stop from
// outside, out of memory and
// the run's own fatal ends keep their codes.
int finishRunReport(RunContext& context, int exitCode);
