// The activity log, bbsRoot + "TOLVANE\CULLWARD.LOG", appended in text mode.
#pragma once

#include "run/run_context.h"

// Opens the log and writes the run's header line; when it cannot be opened,
// says so and switches logging off for the run.
void openActivityLog(RunContext& context);
