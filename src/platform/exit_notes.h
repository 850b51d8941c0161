// Lines said on standard error at exit, after the final screen: things the
// screen and the log cannot say (a drive with no mapping, a message text that
// could not be cut out), which a sysop reading cron mail must still learn.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// One line, without its line end. The same line given twice is said once.
void addExitNote(std::string_view line);
// Every note so far, each ending in "\n", in the order given; "" when none.
std::string exitNotes();
// The line said last of all, after every note (the run's summary), without
// its line end; a later one replaces it, "" says none.
void setClosingNote(std::string_view line);
// It with its "\n", or "" when there is none.
std::string closingNote();
// For tests.
void clearExitNotes();

}  // namespace platform
