// The rule-file reader, driven block by block over rule files on disk: which
// blocks it finds, which rules each holds with which texts, and how and on
// which line each block ends. What running the rules does is the rule
// runner's, tested with it.
#include "config/rule_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "config/config_fixture.h"
#include "msgbase/rule_words.h"

namespace {

// Tests readRuleBlock(), which is given an index and a file name, opens the rule file, passes over
// the earlier blocks by their END lines and returns the block at that index. A BlockRead carries a
// status and, when a block was found, its header, its rules, their source lines and the way it
// ended. The tests write small rule files and either ask for single blocks or let walk() ask for
// index after index, as a run does. No state is carried from one call to the next, so a file
// changed between two calls is seen as changed.
const char* const RULE_FILE = "C:\\BBS\\TOLVANE\\CULLWARD.CNF";

const char* endName(BlockEnd end) {
    // There is no default, so that a compiler's switch warning can point out a new BlockEnd value
    // that has no name here; RunOver leaves the switch for the return below it.
    switch (end) {
        case BlockEnd::End:
            return "End";
        case BlockEnd::MissingReplacement:
            return "MissingReplacement";
        case BlockEnd::RunOver:
            break;
    }
    return "RunOver";
}

// "area|search|location|criteria" of a rule.
std::string ruleText(const Rule& rule) {
    // The four fields that walks compare. The change-to text is left out, since it stays in the
    // fields of later rules and has tests of its own.
    return fieldText(rule.areaPath) + "|" + fieldText(rule.searchText) + "|" +
           fieldText(rule.locationWord) + "|" + fieldText(rule.criteriaWord);
}

// The blocks as the run meets them, from block 0 until no block follows.
struct Walk {
    // "<header> <how it ended>" of each block found, then "NoMoreBlocks"
    // when the file gave no further block.
    std::vector<std::string> blocks;
    // ruleText() of each rule of each block, in file order.
    std::vector<std::string> rules;
    // The search texts alone, for tests that ask which rules were reached and not what else they
    // hold.
    std::vector<std::string> searchTexts;
};

class RuleFileTest : public ConfigTest {
  protected:
    void writeRules(const std::string& bytes) { dir.write("BBS/TOLVANE/CULLWARD.CNF", bytes); }

    // Each call reads the file anew from disk, so a test may rewrite it between two blocks.
    static BlockRead block(int index) { return readRuleBlock(index, RULE_FILE); }

    static Walk walk() {
        Walk walk;
        // The limit keeps a reader that never reports the end from looping for ever; such a walk
        // would lack the closing "NoMoreBlocks" and fail its comparison.
        for (int index = 0; index < 20; ++index) {
            const BlockRead read = block(index);
            if (read.status != BlockStatus::Found) {
                walk.blocks.push_back(read.status == BlockStatus::NoMoreBlocks ? "NoMoreBlocks"
                                                                               : "CannotOpen");
                // Without a block there are no rules to collect, and no later index to ask for.
                break;
            }
            for (const Rule& rule : read.block.rules) {
                walk.rules.push_back(ruleText(rule));
                walk.searchTexts.push_back(fieldText(rule.searchText));
            }
            walk.blocks.push_back(fieldText(read.block.header.areaPath) + " " +
                                  endName(read.block.end));
            // The file ended inside this block, so no further index is asked for. That is why the
            // expected lists with "RunOver" have no "NoMoreBlocks" after it, while a
            // MissingReplacement lets the walk go on.
            if (read.block.end == BlockEnd::RunOver)
                break;
        }
        return walk;
    }
};

TEST_F(RuleFileTest, ExampleFileGivesBothBlocksWithTheirRules) {
    writeRules(
        "C:\\BBS\\AREA1 sale area\r\nFOR SALE\r\nSUBJECT KILL_ALL\r\nsysop\r\n"
        "RECEIVER CHANGE_TO System Operator\r\nEND\r\nGLOBAL\r\ntest message\r\n"
        "SUBJECT RECEIVED\r\nEND\r\n");

    const BlockRead first = block(0);
    ASSERT_EQ(first.status, BlockStatus::Found);
    EXPECT_FALSE(first.block.isGlobal);
    // The words "sale area" after the path are a comment and are dropped, and the missing
    // backslash is added.
    EXPECT_EQ(fieldText(first.block.header.areaPath), "C:\\BBS\\AREA1\\");
    EXPECT_EQ(first.block.end, BlockEnd::End);
    ASSERT_EQ(first.block.rules.size(), 2u);
    const Rule& forSale = first.block.rules[0];
    // A rule carries the area path of its block itself, so it can be used without the header.
    EXPECT_EQ(fieldText(forSale.areaPath), "C:\\BBS\\AREA1\\");
    EXPECT_EQ(fieldText(forSale.searchText), "FOR SALE");
    EXPECT_EQ(decodeLocationWord(forSale.locationWord.data()), LOCATION_SUBJECT);
    EXPECT_EQ(decodeCriteriaWord(forSale.criteriaWord.data()), CRITERIA_KILL_ALL);
    const Rule& sysop = first.block.rules[1];
    EXPECT_EQ(fieldText(sysop.areaPath), "C:\\BBS\\AREA1\\");
    EXPECT_EQ(fieldText(sysop.searchText), "sysop");
    EXPECT_EQ(decodeLocationWord(sysop.locationWord.data()), LOCATION_RECEIVER);
    EXPECT_EQ(decodeCriteriaWord(sysop.criteriaWord.data()), CRITERIA_CHANGE_TO);
    EXPECT_EQ(fieldText(sysop.changeToText), "System Operator");

    const BlockRead second = block(1);
    ASSERT_EQ(second.status, BlockStatus::Found);
    EXPECT_TRUE(second.block.isGlobal);
    // The word GLOBAL is kept as it stands and gets no backslash, because it is no path.
    EXPECT_EQ(fieldText(second.block.header.areaPath), "GLOBAL");
    ASSERT_EQ(second.block.rules.size(), 1u);
    const Rule& test = second.block.rules[0];
    EXPECT_EQ(fieldText(test.searchText), "test message");
    EXPECT_EQ(decodeLocationWord(test.locationWord.data()), LOCATION_SUBJECT);
    EXPECT_EQ(decodeCriteriaWord(test.criteriaWord.data()), CRITERIA_RECEIVED);

    // Two blocks end in END and nothing follows, so index 2 finds the end of the file where a
    // header would stand.
    EXPECT_EQ(block(2).status, BlockStatus::NoMoreBlocks);
}

struct WalkCase {
    const char* name;
    std::string file;
    std::vector<std::string> blocks;
    std::vector<std::string> rules;
};

void PrintTo(const WalkCase& c, std::ostream* os) {
    *os << c.name;
}

// Runs one walk over each file of the table and compares its blocks and its rules separately, so a
// failure shows which of the two went wrong.
class BlockWalk : public RuleFileTest, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(BlockWalk, GivesTheRulesOfEachBlock) {
    writeRules(GetParam().file);
    const Walk found = walk();
    EXPECT_EQ(found.blocks, GetParam().blocks);
    EXPECT_EQ(found.rules, GetParam().rules);
}

const std::string TWO_BLOCKS_TAIL = "A2\ny\nSENDER ANY\nEND\n";

// What a missing last line end means depends on the line. A search line cut off by the end of the
// file gives no rule, while a word line cut off there still does. A word line with a single word
// takes its criteria from the next line, so "SUBJECT" above "KILL_ALL" is one rule, and what
// follows the second word is ignored. Spaces before a search text are dropped, those after it are
// kept: "   two  words  " is stored as "two  words  ".
INSTANTIATE_TEST_SUITE_P(
    Cases, BlockWalk,
    ::testing::Values(
        WalkCase{"FinalEndThenEndOfFile",
                 "A1\nx\nSUBJECT ANY\nEND\n" + TWO_BLOCKS_TAIL,
                 {"A1\\ End", "A2\\ End", "NoMoreBlocks"},
                 {"A1\\|x|SUBJECT|ANY", "A2\\|y|SENDER|ANY"}},
        // An END line cut off by the end of the file reads as a last line.
        WalkCase{"FinalEndWithoutLineEnd",
                 "A1\nx\nSUBJECT ANY\nEND",
                 {"A1\\ RunOver"},
                 {"A1\\|x|SUBJECT|ANY"}},
        WalkCase{"EndFormsInAnyCaseWithText",
                 "A1\nx\nSUBJECT ANY\nend of the first block\nA2\ny\nSENDER ANY\nEnd\n",
                 {"A1\\ End", "A2\\ End", "NoMoreBlocks"},
                 {"A1\\|x|SUBJECT|ANY", "A2\\|y|SENDER|ANY"}},
        WalkCase{"BlankLineWhereHeaderBelongsEndsTheRun",
                 "A1\nx\nSUBJECT ANY\nEND\n\n" + TWO_BLOCKS_TAIL,
                 {"A1\\ End", "NoMoreBlocks"},
                 {"A1\\|x|SUBJECT|ANY"}},
        WalkCase{"LineOfSpacesWhereHeaderBelongsEndsTheRun",
                 "A1\nx\nSUBJECT ANY\nEND\n    \n" + TWO_BLOCKS_TAIL,
                 {"A1\\ End", "NoMoreBlocks"},
                 {"A1\\|x|SUBJECT|ANY"}},
        // An indented END ends its block, and counts the same way when the
        // later blocks are looked for.
        WalkCase{"IndentedEndCountedWhilePassingOver",
                 "A1\nx\nSUBJECT ANY\n   END\n" + TWO_BLOCKS_TAIL + "A3\nz\nANY ANY\nEND\n",
                 {"A1\\ End", "A2\\ End", "A3\\ End", "NoMoreBlocks"},
                 {"A1\\|x|SUBJECT|ANY", "A2\\|y|SENDER|ANY", "A3\\|z|ANY|ANY"}},
        // The search line ends the block; the word line after it heads the
        // next one, which its own "END" line ends at once.
        WalkCase{"SearchTextBeginningWithEndEndsTheBlock",
                 "A1\nx\nSUBJECT ANY\nENDING SOON\nSUBJECT KILL_ALL\nEND\n",
                 {"A1\\ End", "SUBJECT\\ End", "NoMoreBlocks"},
                 {"A1\\|x|SUBJECT|ANY"}},
        WalkCase{"LastBlockWithoutEndGivesAllItsRules",
                 "A1\nx\nSUBJECT ANY\ny\nSENDER ANY\n",
                 {"A1\\ RunOver"},
                 {"A1\\|x|SUBJECT|ANY", "A1\\|y|SENDER|ANY"}},
        WalkCase{"LastSearchLineWithoutLineEndIsNoRule",
                 "A1\nx\nSUBJECT ANY\nlast rule",
                 {"A1\\ RunOver"},
                 {"A1\\|x|SUBJECT|ANY"}},
        WalkCase{"WordLineOverTwoLines",
                 "A1\nx\nSUBJECT\nKILL_ALL\ny\nSENDER ANY\nEND\n",
                 {"A1\\ End", "NoMoreBlocks"},
                 {"A1\\|x|SUBJECT|KILL_ALL", "A1\\|y|SENDER|ANY"}},
        WalkCase{"LastWordLineWithoutLineEndIsARule",
                 "A1\nx\nSUBJECT ANY",
                 {"A1\\ RunOver"},
                 {"A1\\|x|SUBJECT|ANY"}},
        WalkCase{"SpacesAroundWordsAndRestOfWordLineIgnored",
                 "A1\n   two  words  \n  SUBJECT    KILL_ALL  a comment\nEND\n",
                 {"A1\\ End", "NoMoreBlocks"},
                 {"A1\\|two  words  |SUBJECT|KILL_ALL"}},
        WalkCase{"SearchLineOfSpacesIsEmpty",
                 "A1\n      \nSUBJECT ANY\nEND\n",
                 {"A1\\ End", "NoMoreBlocks"},
                 {"A1\\||SUBJECT|ANY"}},
        WalkCase{"HeaderCommentAndExistingBackslash",
                 "  C:\\BBS\\AREA1\\ the sale area\nx\nSUBJECT ANY\nEND\n",
                 {"C:\\BBS\\AREA1\\ End", "NoMoreBlocks"},
                 {"C:\\BBS\\AREA1\\|x|SUBJECT|ANY"}},
        WalkCase{"DosLineEndsAndCtrlZ",
                 "A1\r\nx\r\nSUBJECT ANY\r\nEND\r\n\x1A" + TWO_BLOCKS_TAIL,
                 {"A1\\ End", "NoMoreBlocks"},
                 {"A1\\|x|SUBJECT|ANY"}},
        // A header line far longer than the working buffer: the piece of it
        // after the first 98 characters is no line of its own.
        WalkCase{"EndInsideALongLineIsNotALineStart",
                 "A1 " + std::string(95, 'c') + "END of nothing\nx\nSUBJECT ANY\nEND\n" +
                     TWO_BLOCKS_TAIL,
                 {"A1\\ End", "A2\\ End", "NoMoreBlocks"},
                 {"A1\\|x|SUBJECT|ANY", "A2\\|y|SENDER|ANY"}},
        WalkCase{"EmptyFileHasNoBlock", "", {"NoMoreBlocks"}, {}}),
    [](const ::testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.name); });

// The line of the location word of each rule, in file order; its length also tells how many rules
// have a source entry.
std::vector<int> wordLines(const RuleBlock& block) {
    std::vector<int> lines;
    for (const RuleSource& source : block.sources)
        lines.push_back(source.wordLine);
    return lines;
}

// The lines a block points at, counted from 1 over DOS line ends.
TEST_F(RuleFileTest, LineNumbersOfHeaderRulesAndEnd) {
    writeRules(
        "A1 comment\r\nx\r\nSUBJECT ANY\r\n  y\r\n  SENDER\r\nANY\r\nEND\r\n"
        "A2\r\nz\r\nSUBJECT CHANGE_TO\r\n"
        "A3\r\nw\r\nANY ANY\r\n");
    const BlockRead first = block(0);
    ASSERT_EQ(first.status, BlockStatus::Found);
    EXPECT_EQ(first.block.headerLine, 1);
    EXPECT_EQ(wordLines(first.block), (std::vector<int>{3, 5}));
    ASSERT_EQ(first.block.sources.size(), 2u);
    EXPECT_EQ(first.block.sources[1].searchLine, 4);
    EXPECT_EQ(first.block.sources[1].criteriaLine, 6);  // SENDER alone, ANY below it
    EXPECT_EQ(first.block.endLine, 7);

    // A CHANGE_TO without its text ends the block on its word line, and the
    // block after it is found by the END lines alone: A3 is no block of its own.
    const BlockRead second = block(1);
    ASSERT_EQ(second.status, BlockStatus::Found);
    EXPECT_EQ(second.block.headerLine, 8);
    // The rule that failed is not in the lists; what was read of it is in unfinished, whose search
    // text is checked below.
    EXPECT_TRUE(second.block.sources.empty());
    EXPECT_EQ(second.block.end, BlockEnd::MissingReplacement);
    EXPECT_EQ(second.block.endLine, 10);
    EXPECT_EQ(fieldText(second.block.unfinished.searchText), "z");
    EXPECT_EQ(block(2).status, BlockStatus::NoMoreBlocks);

    writeRules("A1\nx\nSUBJECT ANY\ny\nSENDER ANY");
    const BlockRead runOver = block(0);
    EXPECT_EQ(runOver.block.end, BlockEnd::RunOver);
    EXPECT_EQ(wordLines(runOver.block), (std::vector<int>{3, 5}));
    EXPECT_EQ(runOver.block.endLine, 5);
    EXPECT_EQ(runOver.block.unendedText, "");

    writeRules("A1\nx\nSUBJECT ANY\n  y y");
    const BlockRead unended = block(0);
    EXPECT_EQ(unended.block.end, BlockEnd::RunOver);
    EXPECT_EQ(unended.block.endLine, 4);
    EXPECT_EQ(unended.block.unendedText, "y y");
}

struct LineByteCase {
    const char* name;
    std::string file;
    // The header belongs to no rule, so a NUL in its line is noted once for the block and not in
    // nulLines.
    bool headerHoldsNul;
    // Lines count from 1, so 0 can stand for a rule without such a byte; tabLines works the same
    // way.
    std::vector<int> nulLines;  // per rule
    std::vector<int> tabLines;  // per rule
};

void PrintTo(const LineByteCase& c, std::ostream* os) {
    *os << c.name;
}

class LineBytes : public RuleFileTest, public ::testing::WithParamInterface<LineByteCase> {};

// A NUL byte anywhere in a rule's lines is noted at its line, however far
// into the line it stands; a tab in a word, at the word's line.
TEST_P(LineBytes, AreNotedAtTheirLines) {
    writeRules(GetParam().file);
    const BlockRead read = block(0);
    // An ASSERT, since the lists below mean nothing if no block was found.
    ASSERT_EQ(read.status, BlockStatus::Found);
    EXPECT_EQ(read.block.headerHoldsNul, GetParam().headerHoldsNul);
    std::vector<int> nulLines, tabLines;
    for (const RuleSource& source : read.block.sources) {
        nulLines.push_back(source.nulLine);
        tabLines.push_back(source.tabLine);
    }
    // Whole lists are compared, so the number of rules is checked along with the lines.
    EXPECT_EQ(nulLines, GetParam().nulLines);
    EXPECT_EQ(tabLines, GetParam().tabLines);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Table, LineBytes,
    ::testing::Values(
        LineByteCase{"NoneInPlainLines", "A1\r\nwel\r\nSUBJECT ANY\r\nEND\r\n", false, {0}, {0}},
        LineByteCase{"NulInTheSearchLine",
                     "A1\r\nx\r\nANY ANY\r\nwel\0xyz\r\nSUBJECT ANY\r\nEND\r\n"s,
                     false,
                     {0, 4},
                     {0, 0}},
        LineByteCase{"NulInTheWordLine", "A1\r\nwel\r\nSUBJECT\0 ANY\r\nEND\r\n"s, false, {3}, {0}},
        LineByteCase{"NulInTheReplacement",
                     "A1\r\nwel\r\nSUBJECT CHANGE_TO new\0evil\r\nEND\r\n"s,
                     false,
                     {3},
                     {0}},
        LineByteCase{"NulInTheIgnoredRestOfTheWordLine",
                     "A1\r\nwel\r\nSUBJECT ANY note\0\r\nEND\r\n"s,
                     false,
                     {3},
                     {0}},
        LineByteCase{"NulBeyondTheWorkingBuffer",
                     "A1\r\n"s + std::string(120, 'w') + "\0\r\nSUBJECT ANY\r\nEND\r\n"s,
                     false,
                     {2},
                     {0}},
        LineByteCase{"NulInTheHeaderLine",
                     "C:\\BBS\\\0AREA1\r\nwel\r\nSUBJECT ANY\r\nEND\r\n"s,
                     true,
                     {0},
                     {0}},
        LineByteCase{"TabBetweenTheWords",
                     "A1\r\nwel\r\nSUBJECT\tKILL_ALL\r\nx\r\nEND\r\n",
                     false,
                     {0},
                     {3}},
        LineByteCase{
            "TabInTheCriteriaWord", "A1\r\nwel\r\nSUBJECT ANY\tx\r\nEND\r\n", false, {0}, {3}}),
    [](const ::testing::TestParamInfo<LineByteCase>& info) {
        return std::string(info.param.name);
    });

// Where no header stands, the reader says where it looked and whether the
// file holds text the run will never reach.
TEST_F(RuleFileTest, NoMoreBlocksSaysWhereAndWhetherTextFollows) {
    writeRules("A1\nx\nSUBJECT ANY\nEND\n\n" + TWO_BLOCKS_TAIL);
    const BlockRead afterBlank = block(1);
    EXPECT_EQ(afterBlank.status, BlockStatus::NoMoreBlocks);
    EXPECT_EQ(afterBlank.line, 5);
    // The block A2 behind the blank line is never reached, and this flag is what tells a caller
    // so.
    EXPECT_TRUE(afterBlank.textFollows);

    writeRules("A1\nx\nSUBJECT ANY\nEND\n   \n\r\n\n");
    const BlockRead onlyBlanks = block(1);
    EXPECT_EQ(onlyBlanks.status, BlockStatus::NoMoreBlocks);
    EXPECT_EQ(onlyBlanks.line, 5);
    // Lines of spaces and bare line ends do not count as text, so nothing is being missed here.
    EXPECT_FALSE(onlyBlanks.textFollows);
}

TEST_F(RuleFileTest, GlobalHeaderForms) {
    // Case, leading spaces and the rest of the line do not matter, and neither does a longer word:
    // GLOBALS begins with GLOBAL and counts as it.
    for (const char* header : {"GLOBAL", "global", "Global all areas", "GLOBALS", "  GLOBAL"}) {
        writeRules(std::string(header) + "\nx\nSUBJECT ANY\nEND\n");
        const BlockRead read = block(0);
        ASSERT_EQ(read.status, BlockStatus::Found) << header;
        EXPECT_TRUE(read.block.isGlobal) << header;
        EXPECT_EQ(read.block.rules.size(), 1u) << header;
    }
}

TEST_F(RuleFileTest, GlobNoGlobalIsAnAreaPath) {
    // Shares four letters with GLOBAL but does not begin with the whole word, so it is taken as a
    // path and gets its backslash.
    writeRules("GLOBE\nx\nSUBJECT ANY\nEND\n");
    const BlockRead read = block(0);
    EXPECT_FALSE(read.block.isGlobal);
    EXPECT_EQ(walk().rules, (std::vector<std::string>{"GLOBE\\|x|SUBJECT|ANY"}));
}

TEST_F(RuleFileTest, FieldsAreCutAndTheExcessDroppedButTheAreaPathIsKeptWhole) {
    // 3 + 150 = 153 characters, and 154 with the added backslash, while the field holds 99.
    const std::string longArea = "C:\\" + std::string(150, 'P');
    const std::string longSearch = std::string(35, 'S') + "12345";
    writeRules(longArea + "\n" + longSearch + "\nSUBJECTXYZAB KILL_ALL_EXTRA_WORD\n" +
               std::string(300, 'q') + "\nSUBJECT" + std::string(200, 'W') + " ANY\nEND\n");
    const BlockRead read = block(0);
    ASSERT_EQ(read.status, BlockStatus::Found);
    EXPECT_EQ(read.block.end, BlockEnd::End);

    ASSERT_EQ(read.block.rules.size(), 2u);
    const Rule& rule = read.block.rules[0];
    // Too long for its field: kept whole, so that the scan refuses it rather
    // than work in whatever area its beginning names.
    EXPECT_EQ(rule.overlongAreaPath, longArea + "\\");
    EXPECT_EQ(fieldText(rule.areaPath), longArea.substr(0, 99));
    // Gives the path kept whole where there is one, so a caller need not look at both fields
    // itself.
    EXPECT_EQ(wholeAreaPath(rule), longArea + "\\");
    // The 35 S are cut to 30, so neither the last five of them nor 12345 gets into the field.
    EXPECT_EQ(fieldText(rule.searchText), std::string(30, 'S'));
    // The location field holds 9 characters: SUBJECTXYZAB loses its last three.
    EXPECT_EQ(fieldText(rule.locationWord), "SUBJECTXY");
    EXPECT_EQ(fieldText(rule.criteriaWord), "KILL_ALL_EX");
    // The criteria field holds 11 characters, and the stored KILL_ALL_EX still decodes because the
    // word is recognised by its beginning.
    EXPECT_EQ(decodeCriteriaWord(rule.criteriaWord.data()), CRITERIA_KILL_ALL);
    // The long search line and word left nothing behind: the criteria word of
    // the second rule was read from its own place.
    const Rule& second = read.block.rules[1];
    EXPECT_EQ(second.overlongAreaPath, longArea + "\\");
    EXPECT_EQ(fieldText(second.searchText), std::string(30, 'q'));
    EXPECT_EQ(fieldText(second.locationWord), "SUBJECTWW");
    EXPECT_EQ(decodeLocationWord(second.locationWord.data()), LOCATION_SUBJECT);
    // The ANY stands after 207 characters of location word. Had the cut-off rest been left in the
    // input, it would have been read as the criteria word.
    EXPECT_EQ(fieldText(second.criteriaWord), "ANY");
}

TEST_F(RuleFileTest, LongGlobalWordIsCutToTheField) {
    const std::string word = "GLOBAL" + std::string(150, 'X');
    writeRules(word + "\nx\nSUBJECT ANY\nEND\n");
    const BlockRead read = block(0);
    ASSERT_EQ(read.status, BlockStatus::Found);
    EXPECT_TRUE(read.block.isGlobal);
    // 6 + 150 = 156 characters, cut to the 99 of the field.
    EXPECT_EQ(fieldText(read.block.header.areaPath), word.substr(0, 99));
    // The whole text is kept for area paths that are too long; a GLOBAL word names no area, so it
    // may simply be cut.
    EXPECT_EQ(read.block.header.overlongAreaPath, "");
}

// Each line's texts overwrite the last ones': a change-to text stays with
// the rules after its CHANGE_TO until another gives a new one.
TEST_F(RuleFileTest, ChangeToTextStaysForTheRestOfTheBlock) {
    writeRules("A1\nsysop\nRECEIVER CHANGE_TO System Operator\nx\nSUBJECT ANY\nEND\n");
    const BlockRead read = block(0);
    ASSERT_EQ(read.block.rules.size(), 2u);
    // This rule is SUBJECT ANY and gives no text of its own, so it still holds the one from the
    // rule before it.
    EXPECT_EQ(fieldText(read.block.rules[1].changeToText), "System Operator");
}

struct ChangeCase {
    const char* name;
    std::string wordLine;  // with whatever ends it
    // Tells an empty replacement, which is a valid rule, from a missing one; replacement is empty
    // in both cases.
    bool isRule;           // false: the CHANGE_TO has no replacement
    std::string replacement;
};

void PrintTo(const ChangeCase& c, std::ostream* os) {
    *os << c.name;
}

class ChangeToForms : public RuleFileTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangeToForms, ReplacementTextOrMissingReplacement) {
    const ChangeCase& c = GetParam();
    const bool endsWithLineEnd = !c.wordLine.empty() && c.wordLine.back() == '\n';
    // Further lines are added just where the word line is complete. Behind a line without a line
    // end they would run into its last word, and the cases for the end of the file would test
    // something else.
    const std::string rest = endsWithLineEnd ? "after\nSUBJECT ANY\nEND\n" + TWO_BLOCKS_TAIL : "";
    writeRules("A1\nsysop\n" + c.wordLine + rest);

    const BlockRead read = block(0);
    ASSERT_EQ(read.status, BlockStatus::Found);
    // Reads the file once more from block 0, to show what later rules and blocks are still
    // reached.
    const std::vector<std::string> searched = walk().searchTexts;
    if (c.isRule) {
        ASSERT_FALSE(read.block.rules.empty());
        const Rule& rule = read.block.rules[0];
        EXPECT_EQ(fieldText(rule.searchText), "sysop");
        EXPECT_EQ(decodeCriteriaWord(rule.criteriaWord.data()), CRITERIA_CHANGE_TO);
        EXPECT_EQ(fieldText(rule.changeToText), c.replacement);
        // Not compared with one value, as the end depends on the case: END when the rest of the
        // block was added, RunOver when the word line is the last of the file.
        EXPECT_NE(read.block.end, BlockEnd::MissingReplacement);
        if (endsWithLineEnd) {
            // The rule after the CHANGE_TO and the one in block A2 are both found, so the
            // replacement took no more than its own line.
            EXPECT_EQ(searched, (std::vector<std::string>{"sysop", "after", "y"}));
        }
    } else {
        // The rest of the block is passed over; the next block still follows.
        EXPECT_TRUE(read.block.rules.empty());
        EXPECT_EQ(read.block.end, BlockEnd::MissingReplacement);
        // The rule without its replacement is kept apart from the finished ones, so that a message
        // can name it.
        EXPECT_EQ(fieldText(read.block.unfinished.searchText), "sysop");
        // "after" is missing because it stands in the same block, before its END; y is the search
        // text of A2. Without a line end there is no second block, so nothing is found.
        EXPECT_EQ(searched,
                  endsWithLineEnd ? std::vector<std::string>{"y"} : std::vector<std::string>{});
    }
}

// One space after the criteria word is the separator, and the replacement is what follows it up to
// the line end. Two spaces therefore give " New Name", and a single space with nothing behind it
// gives an empty text that still makes a rule. If the line or file ends right after CHANGE_TO
// there is no separator, and the replacement is missing. In "change_toward New" the word runs up
// to the space, so the text is "New".
INSTANTIATE_TEST_SUITE_P(
    Cases, ChangeToForms,
    ::testing::Values(
        ChangeCase{"PlainText", "RECEIVER CHANGE_TO System Operator\n", true, "System Operator"},
        ChangeCase{"TwoSpacesKeepOne", "RECEIVER CHANGE_TO  New Name\n", true, " New Name"},
        ChangeCase{"TrailingSpacesKept", "RECEIVER CHANGE_TO New Name   \n", true, "New Name   "},
        ChangeCase{"OneSpaceEmptiesOnPurpose", "RECEIVER CHANGE_TO \n", true, ""},
        ChangeCase{"OneSpaceAtEndOfFile", "RECEIVER CHANGE_TO ", true, ""},
        ChangeCase{"TextAtEndOfFile", "RECEIVER CHANGE_TO last text", true, "last text"},
        ChangeCase{"LowerCaseAndLongerWord", "receiver change_toward New\n", true, "New"},
        ChangeCase{"ReplacementCutTo30", "SUBJECT CHANGE_TO " + std::string(45, 'r') + "\n", true,
                   std::string(30, 'r')},
        ChangeCase{"LineEndRightAfterWord", "RECEIVER CHANGE_TO\n", false, ""},
        ChangeCase{"DosLineEndRightAfterWord", "RECEIVER CHANGE_TO\r\n", false, ""},
        ChangeCase{"WordOnItsOwnLine", "RECEIVER\nCHANGE_TO\n", false, ""},
        ChangeCase{"WordIsTheLastOfTheFile", "RECEIVER CHANGE_TO", false, ""}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

TEST_F(RuleFileTest, RuleFileOpenedAnewForEveryBlock) {
    writeRules("A1\nx\nSUBJECT ANY\nEND\n");
    EXPECT_EQ(block(0).status, BlockStatus::Found);
    // The file had one block when block 0 was read; index 1 exists only in this new version.
    writeRules("A1\nx\nSUBJECT ANY\nEND\nA2\nchanged meanwhile\nSUBJECT ANY\nEND\n");
    const BlockRead second = block(1);
    ASSERT_EQ(second.status, BlockStatus::Found);
    ASSERT_EQ(second.block.rules.size(), 1u);
    EXPECT_EQ(fieldText(second.block.rules[0].searchText), "changed meanwhile");
}

// KEEP_LAST's count is the next word on its own line, after any spaces; the
// rest of the line is a comment. A line that ends right after the word has
// no count, and the line after it is the next search line all the same.
TEST_F(RuleFileTest, KeepLastTakesTheNextWordOfItsLineAsItsCount) {
    struct Row {
        const char* name;
        std::string wordLine;  // the rule's second line, its line end included
        const char* countText;
        int count;  // -1: no count
    };
    const std::string longWord(40, '7');
    const Row rows[] = {
        {"a count", "ANY KEEP_LAST 500\n", "500", 500},
        {"two spaces before it and words after it", "ANY KEEP_LAST  500 old stuff\n", "500", 500},
        {"any case, a longer word", "any keep_lasting 0\n", "0", 0},
        {"the largest", "ANY KEEP_LAST 65535\n", "65535", 65535},
        {"a line end right after the word", "ANY KEEP_LAST\n", "", -1},
        {"spaces and then the line end", "ANY KEEP_LAST   \n", "", -1},
        {"no number", "ANY KEEP_LAST five\n", "five", -1},
        {"a sign", "ANY KEEP_LAST -3\n", "-3", -1},
        {"too big", "ANY KEEP_LAST 70000\n", "70000", -1},
        {"DOS line ends", "ANY KEEP_LAST 12\r\n", "12", 12},
        {"a word longer than the field, cut", "ANY KEEP_LAST " + longWord + " x\n",
         "777777777777777777777777777777", -1},
        {"the words on two lines, the count on the second", "ANY\nKEEP_LAST 8\n", "8", 8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The count line's next line is read as the next rule's search line.
        writeRules("A1\n \n" + row.wordLine + "500\nSUBJECT KILL_ALL\nnext\nANY ANY\nEND\n");
        const BlockRead read = block(0);
        ASSERT_EQ(read.status, BlockStatus::Found);
        ASSERT_EQ(read.block.rules.size(), 3u);
        const Rule& rule = read.block.rules[0];
        EXPECT_EQ(fieldText(rule.searchText), "");
        EXPECT_EQ(decodeCriteriaWord(rule.criteriaWord.data()), CRITERIA_KEEP_LAST);
        EXPECT_EQ(fieldText(rule.countText), row.countText);
        if (row.count < 0)
            EXPECT_FALSE(rule.count.has_value());
        else
            EXPECT_EQ(rule.count, std::optional<uint16_t>(static_cast<uint16_t>(row.count)));
        EXPECT_EQ(fieldText(read.block.rules[1].searchText), "500");
        EXPECT_EQ(fieldText(read.block.rules[2].searchText), "next");
    }
}

// The word as the last characters of the file: no count, and the rule is
// read (the runner refuses it).
TEST_F(RuleFileTest, KeepLastAtTheEndOfTheFileHasNoCount) {
    writeRules("A1\nx\nANY KEEP_LAST");
    const BlockRead read = block(0);
    ASSERT_EQ(read.status, BlockStatus::Found);
    ASSERT_EQ(read.block.rules.size(), 1u);
    EXPECT_FALSE(read.block.rules[0].count.has_value());
    EXPECT_EQ(fieldText(read.block.rules[0].countText), "");
}

TEST_F(RuleFileTest, HostPathWithForwardSlashesWorks) {
    dir.write("rules.txt", "A1\nx\nSUBJECT ANY\nEND\n");
    // A path of the host system without a drive letter, handed over as it is instead of the DOS
    // form of RULE_FILE.
    const BlockRead read = readRuleBlock(0, dir.file("rules.txt"));
    ASSERT_EQ(read.status, BlockStatus::Found);
    EXPECT_EQ(read.block.rules.size(), 1u);
}

TEST_F(RuleFileTest, UnopenableRuleFileIsSaidSo) {
    EXPECT_EQ(readRuleBlock(0, "C:\\BBS\\TOLVANE\\MISSING.CNF").status, BlockStatus::CannotOpen);
    // A directory at the file's name is a case of its own: on Linux it can be opened for reading,
    // and the failure shows only at the first read.
    dir.makeDir("BBS/TOLVANE/ADIR.CNF");
    EXPECT_EQ(readRuleBlock(0, "C:\\BBS\\TOLVANE\\ADIR.CNF").status, BlockStatus::CannotOpen);
}

}  // namespace
