// What the lines of one rule say to `cullward --check`: one problem per
// mistake, at the line where it stands.
#pragma once

#include <string>

#include "config/rule_file.h"
#include "msgbase/rule.h"
#include "run/check_problems.h"

// Stop: a mistake that puts the lines after it out of step (the run then
// reads a search line as words, or an END line as a word, and goes on from
// there) was said, and nothing more of the block can be trusted.
enum class RuleVerdict { Fine, Said, Stop };

// next: the rule after it in the block, or null.
RuleVerdict checkRuleLines(const Rule& rule, const RuleSource& source, const Rule* next,
                           const std::string& ruleFile, CheckProblems& problems);
