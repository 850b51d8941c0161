// --undo and --undo=N: the run's journal found in TOLVANE\UNDO, checked
// (its owner root or whoever runs this, every area it names under the BBS
// root), and played back by the undo engine (msgbase/undo.h), with its own
// entries added to that journal; what it put back and what it left said on
// stderr (with --dry-run, what it would), and with /LOG its block appended
// to the activity log. Draws no screen.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "run/run_context.h"

// The lines an undo ends with.
std::string undoneLine(uint32_t run, uint32_t headers, uint32_t texts);
std::string incompleteUndoLine(uint32_t run, uint32_t headers, uint32_t texts, std::size_t left);
std::string nothingToPutBackLine(uint32_t run);
inline constexpr char NO_RUN_TO_UNDO[] = "cullward: no run to undo";

// True when the area path (DOS, as a journal names it) lies under the BBS
// root: it begins with the root, in any case, and no component of it is
// "." or "..".
bool areaUnderRoot(const std::string& areaPath, const std::string& bbsRoot);

// The whole of --undo; gives the exit code. out takes the dry run's list;
// err every other line.
int undoKeptRun(RunContext& context, std::FILE* out, std::FILE* err);
