// `cullward --check`: the rule file (and, for GLOBAL blocks, the area
// directory) read exactly as a run reads them, every problem a run would meet
// said as one "FILE:LINE: what is wrong" line, and nothing changed: no log,
// no working copy, no screen.
#pragma once

#include <cstdio>

#include "run/run_context.h"

// Exit code of a check made with these switches and GTPATH: 0 when there is
// nothing to report, 4 when there is, 1 without GTPATH, 2 when the rule file
// cannot be opened. Problems and the summary go to out, the reasons for 1
// and 2 to err.
int checkRuleFile(const RunOptions& options, std::FILE* out, std::FILE* err);
