// The command line: the DOS switches ("/LOG", "-mb", prefixes, a near miss
// of a switch refused, other unknown words ignored but named), the GNU long
// options ("--dry-run", "--config=FILE", unambiguous prefixes, any case),
// and the help and version answers.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "platform/exit_codes.h"
#include "run/run_context.h"

enum class SwitchesRead {
    Run,      // the switches are in the options; ignored words in ignoredSwitches
    Help,     // the usage text was asked for
    Version,  // the version was asked for
    Refused,  // a long option that is no option, or lacks or has an argument
              // wrongly; or a switch mistyped ("/DYR", "/MARKBAGGED")
};

// Reads the arguments after the program name, in order. The first help,
// version or refused word ends the reading; the options then hold
// whatever came before it and must not be used. For Refused, *refusal (when
// given) gets the lines for stderr, the "Try" line included.
SwitchesRead parseSwitches(int argc, char** argv, RunOptions& options,
                           std::string* refusal = nullptr);

// The lines for stderr that refuse a mistyped switch, naming the switches it
// resembles: "cullward: unknown switch '/DYR'; did you mean '/DRY'?", two
// as "'/A' or '/B'", then the "Try" line.
std::string mistypedSwitchLines(std::string_view word, std::span<const std::string> resembled);

// The line said for each ignored word: "cullward: ignored unknown switch 'X'\n",
// control bytes shown as '?'.
std::string ignoredSwitchLines(const RunOptions& options);

// Writes the usage or version text to out and returns the exit code: 0, or
// 74 when it could not be written, said on err (a full disk, a closed pipe).
int printAnswer(SwitchesRead read, std::FILE* out, std::FILE* err);
