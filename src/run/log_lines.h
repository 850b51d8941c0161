// The lines of the activity log, each laid out here and nowhere else, each
// written in one piece. Every line starts with its own line break, so the
// next run's header lands on a fresh line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "msgbase/scan_report.h"
#include "platform/files.h"
#include "platform/runtime.h"

void logProcessingLine(platform::TextStream& log, ActionMode mode, const std::string& areaPath);
// A deleted or marked message, or a changed header.
void logMessageLine(platform::TextStream& log, const ActedMessage& message);
void logCountLine(platform::TextStream& log, ActionMode mode, int hits);
// The scan left the area: its header file changed under it, or could not
// be read (why is FileChanged or ReadError).
void logAreaLeftLine(platform::TextStream& log, const std::string& areaPath, ScanAlert why);
void logAbortLine(platform::TextStream& log);
// The texts a stopped run left in one area and this run cut for it: the
// area's line naming that run, then the count.
void logRecutLines(platform::TextStream& log, uint32_t run, const std::string& areaPath,
                   uint32_t texts);
// An undo's block: its header line, in the run header's form, naming the
// run it undid, then its counts (the things left only when there are some).
void logUndoLines(platform::TextStream& log, const platform::LocalTime& now, uint32_t run,
                  uint32_t headers, uint32_t texts, std::size_t left, bool dryRun);
