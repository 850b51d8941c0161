// The rule-file reader, driven block by block over rule files on disk, with
// the area scan replaced by a recording stand-in.
#include "config/rule_reader.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "config/config_fixture.h"
#include "platform/runtime.h"

namespace {

// Names the same file that writeRules puts under the fixture's directory as
// BBS/TOLVANE/CULLWARD.CNF. If one of the two spellings changes, the other has to follow, or the
// reader opens a file the test never wrote.
const char* const RULE_FILE = "C:\\BBS\\TOLVANE\\CULLWARD.CNF";

class RuleReaderTest : public ConfigTest {
  protected:
    void writeRules(const std::string& bytes) { dir.write("BBS/TOLVANE/CULLWARD.CNF", bytes); }

    // Every block from 0 on, as the block loop calls them, until the run is over.
    std::vector<int> runBlocks() {
        // The closing 1 is kept in the vector, so the expected lists show where the run stopped.
        // The limit of 20 keeps a reader that never returns 1 from hanging the test; such a run
        // gives 20 entries and fails the comparison.
        std::vector<int> results;
        for (int block = 0; block < 20; ++block) {
            results.push_back(readRuleBlock(block, RULE_FILE));
            if (results.back() == 1)
                break;
        }
        return results;
    }

    // "area|search|location|criteria" of each rule that reached the scan.
    static std::vector<std::string> rulesRun() {
        // Uses the words as they were read from the file, not their codes, so cut or misread words
        // show up. The area path carries the backslash the reader appends: header A1 with search x
        // under SUBJECT ANY gives "A1\|x|SUBJECT|ANY".
        std::vector<std::string> rules;
        for (const auto& call : scanstub::calls) {
            rules.push_back(call.areaPath + "|" + call.searchText + "|" + call.locationWord + "|" +
                            call.criteriaWord);
        }
        return rules;
    }
};

// Four scans come from three rules: the first block has two rules for one area, and the single
// GLOBAL rule runs for both areas of the directory. The third call finds no further block and
// returns 1.
TEST_F(RuleReaderTest, ExampleFileRunsBothBlocksWithTheirCodes) {
    dir.write("BBS/GTMDIR.BBS", "1 C:\\BBS\\AREA1 First\r\n2 C:\\BBS\\AREA2 Second\r\n");
    writeRules(
        "C:\\BBS\\AREA1 sale area\r\nFOR SALE\r\nSUBJECT KILL_ALL\r\nsysop\r\n"
        "RECEIVER CHANGE_TO System Operator\r\nEND\r\nGLOBAL\r\ntest message\r\n"
        "SUBJECT RECEIVED\r\nEND\r\n");
    showRunWindows();

    EXPECT_EQ(runBlocks(), (std::vector<int>{0, 0, 1}));

    ASSERT_EQ(scanstub::calls.size(), 4u);
    const auto& forSale = scanstub::calls[0];
    EXPECT_EQ(forSale.areaPath, "C:\\BBS\\AREA1\\");
    EXPECT_EQ(forSale.searchText, "FOR SALE");
    // Each location and criteria word reaches the scan as a code beside its text. In this test
    // SUBJECT is 1 and RECEIVER is 4, while KILL_ALL is 255, CHANGE_TO is 128 and RECEIVED is 2.
    EXPECT_EQ(forSale.locationCode, 1);
    EXPECT_EQ(forSale.criteriaCode, 255);
    const auto& sysop = scanstub::calls[1];
    EXPECT_EQ(sysop.searchText, "sysop");
    EXPECT_EQ(sysop.locationCode, 4);
    EXPECT_EQ(sysop.criteriaCode, 128);
    EXPECT_EQ(sysop.changeToText, "System Operator");
    // The GLOBAL rule runs once per area of the area directory.
    EXPECT_EQ(scanstub::calls[2].areaPath, "C:\\BBS\\AREA1\\");
    EXPECT_EQ(scanstub::calls[2].panelDescription, "First");
    EXPECT_EQ(scanstub::calls[3].areaPath, "C:\\BBS\\AREA2\\");
    EXPECT_EQ(scanstub::calls[3].searchText, "test message");
    EXPECT_EQ(scanstub::calls[3].criteriaCode, 2);
    // The replacement text stays from the last CHANGE_TO rule.
    EXPECT_EQ(scanstub::calls[3].changeToText, "System Operator");
}

// One rule file with what it must produce: a result for each call up to and including the first 1,
// and the rules in the order they reach the scan.
struct WalkCase {
    const char* name;
    std::string file;
    std::vector<int> results;
    std::vector<std::string> rules;
};

// GoogleTest finds this by argument type and prints the case name in failure messages; without it
// the parameter would be shown as raw bytes.
void PrintTo(const WalkCase& c, std::ostream* os) {
    *os << c.name;
}

class BlockWalk : public RuleReaderTest, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(BlockWalk, RunsTheRulesOfEachBlock) {
    writeRules(GetParam().file);
    EXPECT_EQ(runBlocks(), GetParam().results);
    EXPECT_EQ(rulesRun(), GetParam().rules);
}

// Holds a single block, A2 with one rule. Appended after a first block, it shows whether the
// reader found the next header: A2 among the rules means it did, its absence means the run ended
// earlier.
const std::string TWO_BLOCKS_TAIL = "A2\ny\nSENDER ANY\nEND\n";

// A block closed by an END with its line end returns 0; a block that runs into the end of the
// file, or a missing header, returns 1. In SearchTextBeginningWithEndEndsTheBlock, "ENDING SOON"
// closes block 0, so "SUBJECT KILL_ALL" becomes the header of block 1, which ends at once with no
// rules: 0, 0, 1. In EndInsideALongLineIsNotALineStart, "A1 " and 95 letters make 98 characters,
// which puts END exactly at the start of the second piece read.
INSTANTIATE_TEST_SUITE_P(
    Cases, BlockWalk,
    ::testing::Values(
        WalkCase{"FinalEndThenEndOfFile",
                 "A1\nx\nSUBJECT ANY\nEND\n" + TWO_BLOCKS_TAIL,
                 {0, 0, 1},
                 {"A1\\|x|SUBJECT|ANY", "A2\\|y|SENDER|ANY"}},
        // An END line cut off by the end of the file reads as a last line.
        WalkCase{"FinalEndWithoutLineEnd", "A1\nx\nSUBJECT ANY\nEND", {1}, {"A1\\|x|SUBJECT|ANY"}},
        WalkCase{"EndFormsInAnyCaseWithText",
                 "A1\nx\nSUBJECT ANY\nend of the first block\nA2\ny\nSENDER ANY\nEnd\n",
                 {0, 0, 1},
                 {"A1\\|x|SUBJECT|ANY", "A2\\|y|SENDER|ANY"}},
        WalkCase{"BlankLineWhereHeaderBelongsEndsTheRun",
                 "A1\nx\nSUBJECT ANY\nEND\n\n" + TWO_BLOCKS_TAIL,
                 {0, 1},
                 {"A1\\|x|SUBJECT|ANY"}},
        WalkCase{"LineOfSpacesWhereHeaderBelongsEndsTheRun",
                 "A1\nx\nSUBJECT ANY\nEND\n    \n" + TWO_BLOCKS_TAIL,
                 {0, 1},
                 {"A1\\|x|SUBJECT|ANY"}},
        // An indented END ends its block when run, and counts the same way
        // when the later blocks are looked for.
        WalkCase{"IndentedEndCountedWhilePassingOver",
                 "A1\nx\nSUBJECT ANY\n   END\n" + TWO_BLOCKS_TAIL + "A3\nz\nANY ANY\nEND\n",
                 {0, 0, 0, 1},
                 {"A1\\|x|SUBJECT|ANY", "A2\\|y|SENDER|ANY", "A3\\|z|ANY|ANY"}},
        WalkCase{"SearchTextBeginningWithEndEndsTheBlock",
                 "A1\nx\nSUBJECT ANY\nENDING SOON\nSUBJECT KILL_ALL\nEND\n",
                 {0, 0, 1},
                 {"A1\\|x|SUBJECT|ANY"}},
        WalkCase{"LastBlockWithoutEndRunsAllItsRules",
                 "A1\nx\nSUBJECT ANY\ny\nSENDER ANY\n",
                 {1},
                 {"A1\\|x|SUBJECT|ANY", "A1\\|y|SENDER|ANY"}},
        WalkCase{"LastSearchLineWithoutLineEndDoesNotRun",
                 "A1\nx\nSUBJECT ANY\nlast rule",
                 {1},
                 {"A1\\|x|SUBJECT|ANY"}},
        WalkCase{"WordLineOverTwoLines",
                 "A1\nx\nSUBJECT\nKILL_ALL\ny\nSENDER ANY\nEND\n",
                 {0, 1},
                 {"A1\\|x|SUBJECT|KILL_ALL", "A1\\|y|SENDER|ANY"}},
        WalkCase{
            "LastWordLineWithoutLineEndRuns", "A1\nx\nSUBJECT ANY", {1}, {"A1\\|x|SUBJECT|ANY"}},
        WalkCase{"SpacesAroundWordsAndRestOfWordLineIgnored",
                 "A1\n   two  words  \n  SUBJECT    KILL_ALL  a comment\nEND\n",
                 {0, 1},
                 {"A1\\|two  words  |SUBJECT|KILL_ALL"}},
        WalkCase{"SearchLineOfSpacesIsEmpty",
                 "A1\n      \nSUBJECT ANY\nEND\n",
                 {0, 1},
                 {"A1\\||SUBJECT|ANY"}},
        WalkCase{"HeaderCommentAndExistingBackslash",
                 "  C:\\BBS\\AREA1\\ the sale area\nx\nSUBJECT ANY\nEND\n",
                 {0, 1},
                 {"C:\\BBS\\AREA1\\|x|SUBJECT|ANY"}},
        WalkCase{"DosLineEndsAndCtrlZ",
                 "A1\r\nx\r\nSUBJECT ANY\r\nEND\r\n\x1A" + TWO_BLOCKS_TAIL,
                 {0, 1},
                 {"A1\\|x|SUBJECT|ANY"}},
        // A header line far longer than the working buffer: the piece of it
        // after the first 98 characters is no line of its own.
        WalkCase{"EndInsideALongLineIsNotALineStart",
                 "A1 " + std::string(95, 'c') + "END of nothing\nx\nSUBJECT ANY\nEND\n" +
                     TWO_BLOCKS_TAIL,
                 {0, 0, 1},
                 {"A1\\|x|SUBJECT|ANY", "A2\\|y|SENDER|ANY"}},
        WalkCase{"EmptyFileHasNoBlock", "", {1}, {}}),
    [](const ::testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.name); });

// A scan result of 2 drops the remaining rules of that block only. The block still returns 0 and
// A2 runs, so the reader must move past the skipped rules to the END rather than stop where it is.
TEST_F(RuleReaderTest, ResultTwoPassesOverTheRestOfTheBlock) {
    writeRules("A1\nx\nSUBJECT ANY\nnot run\nSUBJECT ANY\nEND\n" + TWO_BLOCKS_TAIL);
    scanstub::results = {2};
    EXPECT_EQ(runBlocks(), (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(rulesRun(), (std::vector<std::string>{"A1\\|x|SUBJECT|ANY", "A2\\|y|SENDER|ANY"}));
}

// Counterpart to the result 2 case: 1 from the scan does not stop the block, and it must not be
// confused with the 1 that readRuleBlock itself returns at the end of the run.
TEST_F(RuleReaderTest, ResultOneGoesOnWithTheNextRule) {
    writeRules("A1\nx\nSUBJECT ANY\nsecond\nSUBJECT ANY\nEND\n");
    scanstub::results = {1};
    EXPECT_EQ(runBlocks(), (std::vector<int>{0, 1}));
    EXPECT_EQ(rulesRun(),
              (std::vector<std::string>{"A1\\|x|SUBJECT|ANY", "A1\\|second|SUBJECT|ANY"}));
}

// The header counts as global when its first word begins with GLOBAL in any case, after leading
// spaces. GLOBALS and trailing text are therefore accepted, and the scan gets the directory's area
// instead of the header word.
TEST_F(RuleReaderTest, GlobalHeaderFormsWalkTheAreaDirectory) {
    dir.write("BBS/GTMDIR.BBS", "1 C:\\BBS\\AREA1 First\r\n");
    for (const char* header : {"GLOBAL", "global", "Global all areas", "GLOBALS", "  GLOBAL"}) {
        // Recorded calls pile up across runs, so without this the second header would be compared
        // with the rules of the first as well.
        scanstub::reset();
        writeRules(std::string(header) + "\nx\nSUBJECT ANY\nEND\n");
        EXPECT_EQ(runBlocks(), (std::vector<int>{0, 1})) << header;
        EXPECT_EQ(rulesRun(), (std::vector<std::string>{"C:\\BBS\\AREA1\\|x|SUBJECT|ANY"}))
            << header;
    }
}

// GLOBE shares only its first four letters with GLOBAL. The directory lists an area on purpose: if
// the header were taken as global, AREA1 would appear in place of GLOBE.
TEST_F(RuleReaderTest, GlobNoGlobalIsAnAreaPath) {
    dir.write("BBS/GTMDIR.BBS", "1 C:\\BBS\\AREA1 First\r\n");
    writeRules("GLOBE\nx\nSUBJECT ANY\nEND\n");
    runBlocks();
    EXPECT_EQ(rulesRun(), (std::vector<std::string>{"GLOBE\\|x|SUBJECT|ANY"}));
}

// The block returns 0, not 1, so the block loop goes on to A2. Neither of the two GLOBAL rules
// reaches the scan.
TEST_F(RuleReaderTest, GlobalBlockWithUnopenableDirectoryPassesOverTheBlock) {
    runOptions.areaDirectoryPath = "C:\\NOWHERE\\AREAS.DIR";
    writeRules("GLOBAL\nx\nSUBJECT ANY\ny\nSUBJECT ANY\nEND\n" + TWO_BLOCKS_TAIL);
    EXPECT_EQ(runBlocks(), (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(rulesRun(), (std::vector<std::string>{"A2\\|y|SENDER|ANY"}));
}

// The lengths kept are 99 characters for the area path, 30 for the search text, 9 for the location
// word and 11 for the criteria word. Codes survive the cut because extra letters after a known
// word are ignored: "KILL_ALL_EX" still gives 255 and "SUBJECTWW" still gives 1.
TEST_F(RuleReaderTest, FieldsAreCutAndTheExcessDroppedButTheAreaPathIsKeptWhole) {
    const std::string longArea = "C:\\" + std::string(150, 'P');
    const std::string longSearch = std::string(35, 'S') + "12345";
    writeRules(longArea + "\n" + longSearch + "\nSUBJECTXYZAB KILL_ALL_EXTRA_WORD\n" +
               std::string(300, 'q') + "\nSUBJECT" + std::string(200, 'W') + " ANY\nEND\n");
    EXPECT_EQ(runBlocks(), (std::vector<int>{0, 1}));

    ASSERT_EQ(scanstub::calls.size(), 2u);
    const auto& call = scanstub::calls[0];
    // Too long for its field: kept whole, so that the scan refuses it rather
    // than work in whatever area its beginning names.
    EXPECT_EQ(call.overlongAreaPath, longArea + "\\");
    EXPECT_EQ(call.areaPath, longArea.substr(0, 99));
    EXPECT_EQ(call.searchText, std::string(30, 'S'));
    EXPECT_EQ(call.locationWord, "SUBJECTXY");
    EXPECT_EQ(call.criteriaWord, "KILL_ALL_EX");
    EXPECT_EQ(call.criteriaCode, 255);
    // The long search line and word left nothing behind: the criteria word of
    // the second rule was read from its own place.
    const auto& second = scanstub::calls[1];
    EXPECT_EQ(second.searchText, std::string(30, 'q'));
    EXPECT_EQ(second.locationWord, "SUBJECTWW");
    EXPECT_EQ(second.locationCode, 1);
    EXPECT_EQ(second.criteriaWord, "ANY");
}

// An empty area directory means no scan is made, so the header word is checked in CurrentRule
// itself. The word has 156 characters and 99 are kept; the field must be zero-terminated for the
// string to be built from its data pointer.
TEST_F(RuleReaderTest, LongGlobalWordIsCutToTheField) {
    dir.write("BBS/GTMDIR.BBS", "");
    const std::string word = "GLOBAL" + std::string(150, 'X');
    writeRules(word + "\nx\nSUBJECT ANY\nEND\n");
    EXPECT_EQ(readRuleBlock(0, RULE_FILE), 0);
    EXPECT_EQ(std::string(CurrentRule.areaPath.data()), word.substr(0, 99));
}

// One form of the word line and its outcome. The replacement is compared only when runs is true;
// in the other cases it is left empty and not looked at.
struct ChangeCase {
    const char* name;
    std::string wordLine;  // with whatever ends it
    bool runs;
    std::string replacement;
};

void PrintTo(const ChangeCase& c, std::ostream* os) {
    *os << c.name;
}

class ChangeToForms : public RuleReaderTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangeToForms, ReplacementTextOrMissingReplacement) {
    const ChangeCase& c = GetParam();
    // A word line without a line end must be the last thing in the file. Anything appended would
    // join that line and become part of the word or the replacement, so the extra rule and the A2
    // block are added only after a line end.
    const bool endsWithLineEnd = !c.wordLine.empty() && c.wordLine.back() == '\n';
    const std::string rest = endsWithLineEnd ? "after\nSUBJECT ANY\nEND\n" + TWO_BLOCKS_TAIL : "";
    writeRules("A1\nsysop\n" + c.wordLine + rest);
    runBlocks();

    std::vector<std::string> searched;
    for (const auto& call : scanstub::calls)
        searched.push_back(call.searchText);
    if (c.runs) {
        ASSERT_FALSE(scanstub::calls.empty());
        EXPECT_EQ(scanstub::calls[0].searchText, "sysop");
        EXPECT_EQ(scanstub::calls[0].criteriaCode, 128);
        EXPECT_EQ(scanstub::calls[0].changeToText, c.replacement);
        // The pause belongs to the missing replacement message, so no wait at all shows that an
        // empty replacement given on purpose was not reported as missing.
        EXPECT_TRUE(tp.clock.waitsMs.empty());
        // "after" proves that reading the replacement used up exactly its own line, leaving the
        // next rule to start in the right place.
        if (endsWithLineEnd) {
            EXPECT_EQ(searched, (std::vector<std::string>{"sysop", "after", "y"}));
        }
    } else {
        // The rest of the block is passed over; the next block still runs.
        EXPECT_EQ(searched,
                  endsWithLineEnd ? std::vector<std::string>{"y"} : std::vector<std::string>{});
        // Exactly one pause of 4000 ms: the message appears once, and the skipped rest of the
        // block raises no other.
        EXPECT_EQ(tp.clock.waitsMs, (std::vector<int>{4000}));
    }
}

// One character after the criteria word is taken as the separator, and everything up to the line
// end is the replacement. "CHANGE_TO  New Name" with two spaces therefore gives " New Name", and a
// single space before the line end gives a valid empty text. With no separator, because the line
// or the file ends right after the word, the replacement counts as missing.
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

TEST_F(RuleReaderTest, MissingReplacementMessageThenPauseThenPanel) {
    showRunWindows();
    // Cleared once the windows are up, so the frames looked at below come from the call under
    // test.
    recorder.frames.clear();
    writeRules("A1\nsysop\nRECEIVER CHANGE_TO\nEND\n");

    // The block counts as ended normally even though its only rule was refused.
    EXPECT_EQ(readRuleBlock(0, RULE_FILE), 0);

    // At the pause the box holds its text.
    const auto& atPause = frameAtLastPause();
    EXPECT_NE(testhelp::frameRow(atPause, 5, 16, 64).find("You Did Not Tell Me What To"),
              std::string::npos);
    EXPECT_NE(testhelp::frameRow(atPause, 6, 16, 64).find("Change This Entry To"),
              std::string::npos);
    const auto searchAt = testhelp::frameRow(atPause, 7, 16, 64).find("sysop");
    ASSERT_NE(searchAt, std::string::npos);
    // The row helper counts rows and columns from 1, while the frame is a flat array of 80 cells a
    // row counted from 0. Row 7 becomes 6 * 80 and column 16 becomes 15, so a match at offset 0
    // lies in cell 495.
    EXPECT_EQ(atPause[6 * 80 + 15 + searchAt].attr, 0x4E);  // yellow on red
    EXPECT_EQ(tp.clock.waitsMs, (std::vector<int>{4000}));
    EXPECT_TRUE(tp.display.tones.empty() && recorder.tones.empty());
    // After the pause the panel is repainted over the box.
    EXPECT_EQ(tp.rowText(5, 16, 64).find("You Did Not"), std::string::npos);
    EXPECT_NE(tp.rowText(5, 13, 67).find("CULLWARD 3.1"), std::string::npos);
}

// The file is replaced between the two calls. Block 1 exists only in the second version, so it can
// be found only if the reader opens the file again and passes over block 0 from the start instead
// of keeping a handle or position.
TEST_F(RuleReaderTest, RuleFileOpenedAnewForEveryBlock) {
    writeRules("A1\nx\nSUBJECT ANY\nEND\n");
    EXPECT_EQ(readRuleBlock(0, RULE_FILE), 0);
    writeRules("A1\nx\nSUBJECT ANY\nEND\nA2\nchanged meanwhile\nSUBJECT ANY\nEND\n");
    EXPECT_EQ(readRuleBlock(1, RULE_FILE), 0);
    EXPECT_EQ(scanstub::calls.back().searchText, "changed meanwhile");
}

// The reader must accept a path of the host system as well as the DOS form used by the other
// tests.
TEST_F(RuleReaderTest, HostPathWithForwardSlashesWorks) {
    dir.write("rules.txt", "A1\nx\nSUBJECT ANY\nEND\n");
    EXPECT_EQ(readRuleBlock(0, dir.file("rules.txt")), 0);
    EXPECT_EQ(scanstub::calls.size(), 1u);
}

using RuleReaderDeathTest = RuleReaderTest;

// The reader ends the process here instead of returning a result, so the call runs in a child
// process, where the recorded state of this one cannot be inspected. The screen is therefore sent
// to standard error, and the pattern checks the order: message, path, then tones.
TEST_F(RuleReaderDeathTest, UnopenableRuleFileEndsWithCodeTwoAfterItsMessage) {
    // This style starts the test program afresh for the child and runs this test again from its
    // beginning, so the fixture and the screen are set up there too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testhelp::ScreenToStderr screen(tp.clock);
    EXPECT_EXIT(
        {
            testhelp::useDisplay(tp, screen);
            readRuleBlock(0, "C:\\BBS\\TOLVANE\\MISSING.CNF");
        },
        ::testing::ExitedWithCode(2),
        "UNABLE TO OPEN CONFIG FILE.*C:\\\\BBS\\\\TOLVANE\\\\MISSING\\.CNF.*TONES 400 350 0\n");
}

}  // namespace
