// Running the rule file: block by block, rule by rule, each rule over its
// block's area or, for GLOBAL, over every area of the area directory.
#pragma once

#include "run/run_context.h"

enum class RunEnd {
    Finished,          // every block was run, or the file ended a block early
    RuleFileUnopened,  // the rule file cannot be opened (its alert is shown)
    Aborted,           // F3 or a break: the abort line is the caller's to write
};

RunEnd runRuleFile(RunContext& context);
