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

// Where a rule stands in the file, lines counted from 1, and what its lines
// hold that the rule's texts cannot show, for whoever points at a line.
struct RuleSource {
    int searchLine = 0;
    int wordLine = 0;      // where the location word stands
    int criteriaLine = 0;  // where the criteria word stands: a later line
                           // when the word line held one word or none
    // A word of the word line holding a tab, which is no separator: the
    // line of that word and the word whole, or 0 and "".
    int tabLine = 0;
    std::string tabWord;
    // The first of the rule's lines holding a NUL byte, or 0. Such a rule
    // never runs: its texts as stored stop at the NUL and would pick more
    // than the line says.
    int nulLine = 0;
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
    // lines of each rule, and the line the block ended on (its END line,
    // the unfinished rule's word line, or the file's last line).
    int headerLine = 0;
    std::vector<RuleSource> sources;
    int endLine = 0;
    // The header line holds a NUL byte: none of the block's rules may run,
    // since the area path as stored stops at the NUL, often at its parent.
    bool headerHoldsNul = false;
    // For RunOver: the text of a last line that has no line end (never run),
    // or "" when the file ended after a line end.
    std::string unendedText;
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
