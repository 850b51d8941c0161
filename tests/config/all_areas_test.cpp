// The walk over the area directory for GLOBAL blocks, and its working copy.
#include "config/all_areas.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "config/config_fixture.h"

namespace {

// Tests enumerateAllAreas(), which applies the rule in CurrentRule to the areas named in the area
// directory, and makeWorkingCopy(), which supplies the copy that the walk reads. A test writes a
// directory below the temporary drive C:, runs the walk and compares what scanstub::calls
// recorded; scanstub::results scripts what the scans give back. The walk itself returns 0 when it
// went through the directory, 1 when this rule is finished early and 2 when the directory could
// not be opened. CurrentRule, runOptions and scanstub are shared state, so a test sets what it
// needs before it starts the walk.
const std::string WORKING_COPY = "BBS/TOLVANE/$$CW$$.$$$";

class AllAreasTest : public ConfigTest {
  protected:
    void SetUp() override {
        ConfigTest::SetUp();
        showRunWindows();
        // The rule gets words that decode, so that the walk gets as far as the scan; the test of
        // an invalid word overwrites one of them.
        storeField(CurrentRule.searchText, "x");
        storeField(CurrentRule.locationWord, "SUBJECT");
        storeField(CurrentRule.criteriaWord, "ANY");
    }

    void writeDirectory(const std::string& bytes) { dir.write("BBS/GTMDIR.BBS", bytes); }

    // The paths handed to the scan in call order, so that one comparison shows which areas were
    // reached, in what order, and where the walk stopped.
    static std::vector<std::string> areasScanned() {
        std::vector<std::string> paths;
        for (const auto& call : scanstub::calls)
            paths.push_back(call.areaPath);
        return paths;
    }
};

struct AreaLineCase {
    const char* name;
    std::string line;
    std::string areaPath;  // empty: the line holds no area
    // The panel text: the description without its markup characters, or the area path itself where
    // the line has no description.
    std::string shown;
};

// GoogleTest finds this function by argument-dependent lookup and prints the case name for a
// failed case instead of the bytes of the struct.
void PrintTo(const AreaLineCase& c, std::ostream* os) {
    *os << c.name;
}

class AreaLines : public AllAreasTest, public ::testing::WithParamInterface<AreaLineCase> {};

TEST_P(AreaLines, GiveTheAreaPathAndDescription) {
    const AreaLineCase& c = GetParam();
    writeDirectory(c.line + "\r\n");
    EXPECT_EQ(enumerateAllAreas(), 0);
    if (c.areaPath.empty()) {
        EXPECT_TRUE(scanstub::calls.empty());
        return;
    }
    // An ASSERT, because the lines below index calls[0], which does not exist if nothing was
    // scanned.
    ASSERT_EQ(scanstub::calls.size(), 1u);
    EXPECT_EQ(scanstub::calls[0].areaPath, c.areaPath);
    EXPECT_EQ(scanstub::calls[0].panelDescription, c.shown);
    EXPECT_EQ(scanstub::calls[0].overlongAreaPath, "");
    // Only the area path is written; the rule's own fields stay.
    EXPECT_EQ(scanstub::calls[0].searchText, "x");
    EXPECT_EQ(scanstub::calls[0].locationWord, "SUBJECT");
}

// The walk ends an area path with one backslash: the cases write this path with and without it and
// expect the same form from both.
const std::string AREA12 = "C:\\HOST\\AREA12\\";

// In the row with "12 #$C:\HOST\AREA12\,X [Sales] & ~Support~" the first word is passed over, #$
// before the path and everything from the comma to the next space are dropped, and the description
// loses [ ] & and ~. The two spaces that stood around the & stay, hence "Sales  Support". Spaces
// left at the end do go: "Prices in $ and %" is shown as "Prices in  and".
INSTANTIATE_TEST_SUITE_P(
    Table, AreaLines,
    ::testing::Values(
        AreaLineCase{"PathAndDescription", "12 C:\\HOST\\AREA12 General chat", AREA12,
                     "General chat"},
        AreaLineCase{"PrefixBackslashCommaAndMarkup",
                     "12 #$C:\\HOST\\AREA12\\,X [Sales] & ~Support~", AREA12, "Sales  Support"},
        AreaLineCase{"NoDescriptionShowsThePath", "12 C:\\HOST\\AREA12", AREA12, AREA12},
        AreaLineCase{"CommaPartIgnored", "12 C:\\HOST\\AREA12,ABC", AREA12, AREA12},
        AreaLineCase{"OnlySpacesAfterThePath", "12   C:\\HOST\\AREA12     ", AREA12, AREA12},
        AreaLineCase{"EveryPrefixCharacter", "7 ~^<#$C:\\A Prices in $ and %", "C:\\A\\",
                     "Prices in  and"},
        AreaLineCase{"CommaPartThenDescription", "7 C:\\A,1,2 The area", "C:\\A\\", "The area"},
        AreaLineCase{"OneWord", "ONEWORD", "", ""},
        AreaLineCase{"OneWordAndSpaces", "ONEWORD    ", "", ""},
        AreaLineCase{"OnlyPrefixCharacters", "12 #$~", "", ""},
        AreaLineCase{"BeginsWithSpace", " 12 C:\\HOST\\AREA12 General chat", "", ""},
        AreaLineCase{"BeginsWithFullStop", ".12 C:\\HOST\\AREA12 General chat", "", ""},
        AreaLineCase{"TabIsPartOfTheFirstWord", "12\tC:\\HOST\\AREA12", "", ""},
        AreaLineCase{"EmptyLine", "", "", ""}),
    [](const ::testing::TestParamInfo<AreaLineCase>& info) {
        return std::string(info.param.name);
    });

TEST_F(AllAreasTest, SkippedLinesAmongAreasAndALastLineWithoutLineEnd) {
    writeDirectory(
        "; comment\r\n 1 C:\\NOT\\THIS\r\n.2 C:\\NOR\\THIS\r\n\r\n3 C:\\BBS\\A3 Three\r\n"
        "ALONE\r\n4\tC:\\TAB\\ED\r\n5 C:\\BBS\\A5");
    EXPECT_EQ(enumerateAllAreas(), 0);
    // "; comment" is an area line too: its second word is the path.
    EXPECT_EQ(areasScanned(),
              (std::vector<std::string>{"comment\\", "C:\\BBS\\A3\\", "C:\\BBS\\A5\\"}));
}

TEST_F(AllAreasTest, OneWordAsTheLastLineWithoutLineEndIsSkipped) {
    writeDirectory("1 C:\\BBS\\A1 One\r\nLAST");
    EXPECT_EQ(enumerateAllAreas(), 0);
    EXPECT_EQ(areasScanned(), (std::vector<std::string>{"C:\\BBS\\A1\\"}));
}

TEST_F(AllAreasTest, CtrlZEndsTheDirectory) {
    // The literal is split after \x1A because a hex escape takes in all hex digits that follow it:
    // \x1A2 would be a single escape, not Ctrl-Z and the digit 2.
    writeDirectory(
        "1 C:\\BBS\\A1 One\r\n\x1A"
        "2 C:\\BBS\\A2 Two\r\n");
    EXPECT_EQ(enumerateAllAreas(), 0);
    EXPECT_EQ(areasScanned(), (std::vector<std::string>{"C:\\BBS\\A1\\"}));
}

TEST_F(AllAreasTest, EmptyDirectoryScansNothing) {
    writeDirectory("");
    EXPECT_EQ(enumerateAllAreas(), 0);
    EXPECT_TRUE(scanstub::calls.empty());
}

const std::string FIVE_AREAS =
    "1 C:\\A1 One\r\n2 C:\\A2 Two\r\n3 C:\\A3 Three\r\n4 C:\\A4 Four\r\n5 C:\\A5 Five\r\n";

TEST_F(AllAreasTest, ResultOneEndsTheWalkForThisRule) {
    writeDirectory(FIVE_AREAS);
    // The third scan answers 1, so areas 4 and 5 must not be reached and the walk passes the 1 on
    // to its caller.
    scanstub::results = {0, 0, 1};
    EXPECT_EQ(enumerateAllAreas(), 1);
    EXPECT_EQ(areasScanned(), (std::vector<std::string>{"C:\\A1\\", "C:\\A2\\", "C:\\A3\\"}));
    // The next rule starts again with the first area.
    scanstub::calls.clear();
    EXPECT_EQ(enumerateAllAreas(), 0);
    EXPECT_EQ(areasScanned().size(), 5u);
}

TEST_F(AllAreasTest, ResultTwoGoesOnWithTheNextArea) {
    writeDirectory(FIVE_AREAS);
    // A 2 from a scan concerns that one area: the walk goes on, and its own result is 0, not the 2
    // that stands for a directory that cannot be opened.
    scanstub::results = {0, 0, 2};
    EXPECT_EQ(enumerateAllAreas(), 0);
    EXPECT_EQ(areasScanned().size(), 5u);
}

TEST_F(AllAreasTest, InvalidWordIsReportedOnceAndEndsTheWalk) {
    writeDirectory(FIVE_AREAS);
    storeField(CurrentRule.locationWord, "NOWHERE");
    EXPECT_EQ(enumerateAllAreas(), 1);
    EXPECT_TRUE(scanstub::calls.empty());
    // One pause of 4000 ms for five areas: the walk stops at the first report instead of repeating
    // it for areas 2 to 5.
    EXPECT_EQ(std::count(tp.clock.waitsMs.begin(), tp.clock.waitsMs.end(), 4000), 1);
    // It was found in the first area.
    EXPECT_STREQ(CurrentRule.areaPath.data(), "C:\\A1\\");
}

// A path longer than its field is kept whole for the scan to refuse, never
// cut into the name of another area; the next area's path clears it.
TEST_F(AllAreasTest, LongAreaPathIsKeptWholeNotCut) {
    // 3 + 120 = 123 characters, and 124 with the backslash that the walk adds, against the 99 that
    // the area field can hold.
    const std::string longPath = "C:\\" + std::string(120, 'P');
    writeDirectory("7 " + longPath + " " + std::string(150, 'd') + "\r\n8 C:\\A8 Eight\r\n");
    EXPECT_EQ(enumerateAllAreas(), 0);
    ASSERT_EQ(scanstub::calls.size(), 2u);
    EXPECT_EQ(scanstub::calls[0].overlongAreaPath, longPath + "\\");
    EXPECT_EQ(scanstub::calls[0].areaPath, longPath.substr(0, 99));
    // The panel takes 55 characters of the description, fewer than the 150 written here.
    EXPECT_EQ(scanstub::calls[0].panelDescription, std::string(55, 'd'));
    EXPECT_EQ(scanstub::calls[1].overlongAreaPath, "");
    EXPECT_EQ(scanstub::calls[1].areaPath, "C:\\A8\\");
}

TEST_F(AllAreasTest, MissingDirectoryGivesTwoAndShowsNothing) {
    EXPECT_EQ(enumerateAllAreas(), 2);
    EXPECT_TRUE(scanstub::calls.empty());
    // No pause was recorded, so the missing directory is reported through the result alone.
    EXPECT_TRUE(tp.clock.waitsMs.empty());
    EXPECT_FALSE(dir.exists(WORKING_COPY));
}

TEST_F(AllAreasTest, AreaDirectorySwitchNamesTheFileRead) {
    testsupport::TempDir driveD;
    // This variable maps drive D: to a second temporary directory, as the fixture does for C:.
    setenv("CULLWARD_DRIVE_D", driveD.path().c_str(), 1);
    driveD.write("HOST/AREAS.DIR", "9 D:\\HOST\\AREA9 Nine\r\n");
    writeDirectory("1 C:\\BBS\\A1 One\r\n");
    runOptions.areaDirectoryPath = "D:\\HOST\\AREAS.DIR";

    EXPECT_EQ(enumerateAllAreas(), 0);
    // TearDown() clears the variable for C: but not this one, so it is removed here, ahead of the
    // checks, and cannot leak into later tests.
    unsetenv("CULLWARD_DRIVE_D");

    EXPECT_EQ(areasScanned(), (std::vector<std::string>{"D:\\HOST\\AREA9\\"}));
    EXPECT_EQ(driveD.read("HOST/AREAS.DIR"), "9 D:\\HOST\\AREA9 Nine\r\n");
    // The copy holds the bytes of the file named by the switch, though GTMDIR.BBS exists too: the
    // switch replaces that directory, it does not add to it.
    EXPECT_EQ(dir.read(WORKING_COPY), "9 D:\\HOST\\AREA9 Nine\r\n");
}

TEST_F(AllAreasTest, WorkingCopyIsADosTextCopyMadeAnewEachTime) {
    // 500 bytes are more than the new text, so any remainder of the old copy would show up behind
    // it.
    dir.write(WORKING_COPY, std::string(500, 'o'));  // an older, longer copy
    writeDirectory("1 C:\\A1 One\n2 C:\\A2 Two\r\n\x1Ajunk after the end");
    EXPECT_EQ(enumerateAllAreas(), 0);
    // The bare LF after One has become CR LF, and both the Ctrl-Z and the text behind it are left
    // out.
    EXPECT_EQ(dir.read(WORKING_COPY), "1 C:\\A1 One\r\n2 C:\\A2 Two\r\n");
    EXPECT_EQ(dir.read("BBS/GTMDIR.BBS"), "1 C:\\A1 One\n2 C:\\A2 Two\r\n\x1Ajunk after the end");
}

TEST_F(AllAreasTest, MissingProgramDirectoryIsCreatedForTheCopy) {
    std::filesystem::remove_all(dir.file("BBS/TOLVANE"));
    // SetUp() made the directory that was just removed, so names already looked up must be
    // forgotten before the walk starts.
    platform::clearNameCache();
    writeDirectory("1 C:\\A1 One\r\n");
    EXPECT_EQ(enumerateAllAreas(), 0);
    EXPECT_EQ(dir.read(WORKING_COPY), "1 C:\\A1 One\r\n");
}

class WorkingCopyTest : public ConfigTest {
  protected:
    // makeWorkingCopy() takes the source path from this array and puts the name of the copy in its
    // place, so each call needs a freshly filled buffer.
    std::array<char, 100> bufferFor(const std::string& path) {
        std::array<char, 100> buffer{};
        storeField(buffer, path);
        return buffer;
    }
};

TEST_F(WorkingCopyTest, SuccessNamesTheCopy) {
    dir.write("BBS/GTMDIR.BBS", "1 C:\\A1 One\r\n");
    auto buffer = bufferFor("C:\\BBS\\GTMDIR.BBS");
    makeWorkingCopy(buffer);
    EXPECT_STREQ(buffer.data(), "C:\\BBS\\TOLVANE\\$$CW$$.$$$");
    EXPECT_STREQ(workingCopyPath().c_str(), "C:\\BBS\\TOLVANE\\$$CW$$.$$$");
}

TEST_F(WorkingCopyTest, MissingSourceLeavesTheBufferAndMakesNoCopy) {
    auto buffer = bufferFor("C:\\BBS\\GTMDIR.BBS");
    makeWorkingCopy(buffer);
    // With the buffer unchanged, the caller can open whatever name it holds, whether or not a copy
    // was made.
    EXPECT_STREQ(buffer.data(), "C:\\BBS\\GTMDIR.BBS");
    EXPECT_FALSE(dir.exists(WORKING_COPY));
}

TEST_F(WorkingCopyTest, FailedWriteOrCloseDeletesThePartCopy) {
    // 5002 bytes, well past the 100 after which the first round makes writing fail, so the copy
    // breaks off part way.
    dir.write("BBS/GTMDIR.BBS", std::string(5000, 'a') + "\r\n");
    for (int round = 0; round < 2; ++round) {
        if (round == 0) {
            platform::faults::failTextWritesAfterBytes(100);
        } else {
            platform::faults::failNextTextClose();
        }
        auto buffer = bufferFor("C:\\BBS\\GTMDIR.BBS");
        makeWorkingCopy(buffer);
        EXPECT_STREQ(buffer.data(), "C:\\BBS\\GTMDIR.BBS") << round;
        EXPECT_FALSE(dir.exists(WORKING_COPY)) << round;
        // The fault of one round must not reach into the next, which tests a failing close on its
        // own.
        platform::faults::reset();
    }
}

// A link left at the copy's name, pointing at a file outside the message
// base: the copy takes the name anew and the link's target is never written.
enum class StaleLink { Symlink, HardLink };

class StaleLinkAtTheCopy : public WorkingCopyTest,
                           public ::testing::WithParamInterface<StaleLink> {};

TEST_P(StaleLinkAtTheCopy, IsReplacedAndItsTargetLeftAlone) {
    const std::string victim = "precious file outside the message base\r\n";
    dir.write("victim.dat", victim);
    const std::string target = dir.file("victim.dat");
    const std::string name = dir.file(WORKING_COPY);
    if (GetParam() == StaleLink::Symlink) {
        ASSERT_EQ(symlink(target.c_str(), name.c_str()), 0);
    } else {
        ASSERT_EQ(link(target.c_str(), name.c_str()), 0);
    }
    dir.write("BBS/GTMDIR.BBS", "1 C:\\A1 One\r\n");
    auto buffer = bufferFor("C:\\BBS\\GTMDIR.BBS");

    makeWorkingCopy(buffer);

    EXPECT_STREQ(buffer.data(), "C:\\BBS\\TOLVANE\\$$CW$$.$$$");
    EXPECT_EQ(dir.read("victim.dat"), victim);
    struct stat st {};
    // lstat() looks at the name itself; stat() would follow a symbolic link and report a regular
    // file even if the link were still there.
    ASSERT_EQ(lstat(name.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // A hard link left in place would count 2 here, the copy's name and victim.dat, and S_ISREG
    // alone would not notice it.
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(dir.read(WORKING_COPY), "1 C:\\A1 One\r\n");
}

INSTANTIATE_TEST_SUITE_P(Links, StaleLinkAtTheCopy,
                         ::testing::Values(StaleLink::Symlink, StaleLink::HardLink),
                         [](const ::testing::TestParamInfo<StaleLink>& info) {
                             return info.param == StaleLink::Symlink ? "Symlink" : "HardLink";
                         });

TEST_F(WorkingCopyTest, NoCopyPossibleMeansTheOriginalIsRead) {
    BbsRoot = "C:\\NO\\SUCH\\ROOT\\";  // TOLVANE cannot be made under it
    dir.write("HOST/GTMDIR.BBS", "1 C:\\A1 One\r\n");
    runOptions.areaDirectoryPath = "C:\\HOST\\GTMDIR.BBS";
    // WorkingCopyTest does not fill in the rule as AllAreasTest does, and a word that does not
    // decode would end the walk before the scan.
    storeField(CurrentRule.locationWord, "SUBJECT");
    storeField(CurrentRule.criteriaWord, "ANY");
    EXPECT_EQ(enumerateAllAreas(), 0);
    ASSERT_EQ(scanstub::calls.size(), 1u);
    EXPECT_EQ(scanstub::calls[0].areaPath, "C:\\A1\\");
}

TEST_F(WorkingCopyTest, CopyNameTooLongForItsBufferIsNotMade) {
    BbsRoot = "C:\\" + std::string(85, 'R') + "\\";
    dir.write("BBS/GTMDIR.BBS", "1 C:\\A1 One\r\n");
    auto buffer = bufferFor("C:\\BBS\\GTMDIR.BBS");
    makeWorkingCopy(buffer);
    EXPECT_STREQ(buffer.data(), "C:\\BBS\\GTMDIR.BBS");
}

}  // namespace
