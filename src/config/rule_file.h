// The rule file: blocks of rules, each headed by an area's directory or by
// GLOBAL, each ended by an END line. Reading it is all this does; what the
// rules do is up to whoever runs them.
#pragma once

#include <string>
#include <vector>

#include "msgbase/rule.h"

// How a block's list of rules ended.
enum class BlockEnd {
    End,                 // an END line: the next block follows
    MissingReplacement,  // a CHANGE_TO with nothing after it: `unfinished`
                         // holds its texts; the next block follows
    RunOver,             // the file ended: no block follows
};

struct RuleBlock {
    bool isGlobal = false;
    // The header word: areaPath (and overlongAreaPath) as the header gives
    // them; for GLOBAL the word itself as written.
    Rule header;
    // Each rule's texts, the header's area with them, in file order.
    std::vector<Rule> rules;
    BlockEnd end = BlockEnd::RunOver;
    Rule unfinished;
    // Line numbers, from 1, for whoever points at a line: the header's, the
    // word line of each rule, and the line the block ended on (its END line,
    // the unfinished rule's word line, or the file's last line).
    int headerLine = 0;
    std::vector<int> ruleLines;
    int endLine = 0;
};

enum class BlockStatus {
    Found,         // `block` holds it
    NoMoreBlocks,  // the file ends before it, or a blank line stands where its header belongs
    CannotOpen,    // the rule file cannot be opened (or is no regular file)
};

struct BlockRead {
    BlockStatus status = BlockStatus::NoMoreBlocks;
    RuleBlock block;
    // For NoMoreBlocks: the line where the header was looked for, and
    // whether any text stands after it (text the run never reaches).
    int line = 0;
    bool textFollows = false;
};

// Block blockIndex (from 0), found by counting END lines from the start of
// the file, which is opened anew for each block.
BlockRead readRuleBlock(int blockIndex, const std::string& ruleFilePath);
