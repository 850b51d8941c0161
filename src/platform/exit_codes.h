// The program's exit codes, as the README and the manual list them: the
// numbers are a promise to scripts, timers and cron mail, so each is named
// here once. The platform's own ends (memory gone, the exit path) use them
// too. From 64 on they are numbered as sysexits.h numbers them.
#pragma once

inline constexpr int EXIT_DONE = 0;           // a normal end, or a user abort
inline constexpr int EXIT_NO_GTPATH = 1;      // GTPATH not set
inline constexpr int EXIT_NO_RULE_FILE = 2;   // the rule file cannot be opened
inline constexpr int EXIT_OUT_OF_MEMORY = 3;  // "Error Mallocing"
inline constexpr int EXIT_CHECK_ERRORS = 4;   // --check found errors
inline constexpr int EXIT_INCOMPLETE = 5;     // asked work the system did not let the run do
inline constexpr int EXIT_USAGE = 64;         // a long option or a mistyped switch refused
inline constexpr int EXIT_CANT_CREATE = 73;   // an output file asked for cannot be made
inline constexpr int EXIT_IO_ERROR = 74;      // help or version could not be written
inline constexpr int EXIT_TEMP_FAILURE = 75;  // another run, undo or listing holds the BBS root
inline constexpr int EXIT_SIGNAL_BASE = 128;  // + the signal of a stop from outside

inline constexpr int exitCodeOfSignal(int signal) {
    return EXIT_SIGNAL_BASE + signal;
}
