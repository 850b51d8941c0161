// The rule file: blocks of rules, each block an area or GLOBAL.
#pragma once

#include <string>

// Executes block blockIndex: 0 when the run goes on with the next block,
// 1 when the run is over. Ends the process with code 2 when the file cannot
// be opened.
int readRuleBlock(int blockIndex, const std::string& ruleFilePath);
