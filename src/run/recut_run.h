// A later run finishing what killed runs left half done (msgbase/recut.h):
// before its own first scan, a run that may write looks at the kept
// journals of runs that were killed (a RunStart and no RunEnd) and not
// undone, and cuts again the texts of the messages whose headers they wrote
// deleted, journaled into the killed run's own journal so that its undo
// stays exact. Said on stderr and, with /LOG, in the log.
#pragma once

#include <string>

#include "run/run_context.h"

// What stderr says after "cullward: " once a stopped run is finished.
std::string finishedRunLine(uint32_t run, uint32_t texts);

// Once per run, after its journal was started and before its first scan.
// Nothing for a run that may not write, one that went on as a dry run (its
// own journal failed), or one without the lock.
void finishStoppedRuns(RunContext& context);
