// The area directory as GLOBAL blocks read it: which lines name an area,
// with which path and description, and the working copy it is read through.
#include "config/area_directory.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "config/config_fixture.h"
#include "support/file_faults.h"

namespace {

// Tests how an area directory is opened and read: which lines name an area, what path and
// description they give, and how the working copy is made. The fixture writes GTMDIR.BBS into a
// temporary tree; open makes the copy, and next then gives one area at a time until there are no
// more. A parameterized table covers single lines, and the tests after it cover whole files,
// overlong names and copies that fail. Tests that set file faults or a drive mapping must clear
// them again, since both outlast the objects that use them.
const std::string WORKING_COPY = "BBS/TOLVANE/$$CW$$.$$$";
const char* const DIRECTORY = "C:\\BBS\\GTMDIR.BBS";

// Every line of an opened directory that names an area.
std::vector<AreaLine> allLines(AreaDirectory& directory) {
    // Reads until next returns an empty optional, which happens at the end and also for a
    // directory that was never opened.
    std::vector<AreaLine> lines;
    while (const auto line = directory.next())
        lines.push_back(*line);
    return lines;
}

std::vector<std::string> pathsOf(const std::vector<AreaLine>& lines) {
    std::vector<std::string> paths;
    for (const AreaLine& line : lines)
        paths.push_back(line.path);
    return paths;
}

class AreaDirectoryTest : public ConfigTest {
  protected:
    void writeDirectory(const std::string& bytes) { dir.write("BBS/GTMDIR.BBS", bytes); }

    // The lines of GTMDIR.BBS, read as a GLOBAL walk reads them.
    std::vector<AreaLine> readLines() {
        AreaDirectory directory;
        // ASSERT_TRUE cannot be used in a function that returns a value. After a failed open the
        // list simply comes back empty.
        EXPECT_TRUE(directory.open(DIRECTORY, BBS_ROOT));
        return allLines(directory);
    }
};

struct AreaLineCase {
    const char* name;
    std::string line;
    std::string path;  // empty: the line holds no area
    std::string description;
};

// GoogleTest finds this overload by the type's namespace and prints the case's name instead of its
// raw bytes.
void PrintTo(const AreaLineCase& c, std::ostream* os) {
    *os << c.name;
}

class AreaLines : public AreaDirectoryTest, public ::testing::WithParamInterface<AreaLineCase> {};

TEST_P(AreaLines, GiveTheAreaPathAndDescription) {
    const AreaLineCase& c = GetParam();
    writeDirectory(c.line + "\r\n");
    const std::vector<AreaLine> lines = readLines();
    // An empty path stands for a line that is skipped, and a skipped line must give no entry at
    // all rather than one with empty fields.
    if (c.path.empty()) {
        EXPECT_TRUE(lines.empty());
        return;
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].path, c.path);
    EXPECT_EQ(lines[0].description, c.description);
    EXPECT_EQ(lines[0].line, 1);
}

const std::string AREA12 = "C:\\HOST\\AREA12";

// In the second case, "#$" is dropped before the path and ",X" after it. The description loses its
// brackets, ampersand and tildes but keeps the spaces around them, which leaves two between
// "Sales" and "Support".
INSTANTIATE_TEST_SUITE_P(
    Table, AreaLines,
    ::testing::Values(
        AreaLineCase{"PathAndDescription", "12 C:\\HOST\\AREA12 General chat", AREA12,
                     "General chat"},
        AreaLineCase{"PrefixBackslashCommaAndMarkup",
                     "12 #$C:\\HOST\\AREA12\\,X [Sales] & ~Support~", AREA12 + "\\",
                     "Sales  Support"},
        AreaLineCase{"NoDescription", "12 C:\\HOST\\AREA12", AREA12, ""},
        AreaLineCase{"CommaPartIgnored", "12 C:\\HOST\\AREA12,ABC", AREA12, ""},
        AreaLineCase{"OnlySpacesAfterThePath", "12   C:\\HOST\\AREA12     ", AREA12, ""},
        AreaLineCase{"EveryPrefixCharacter", "7 ~^<#$C:\\A Prices in $ and %", "C:\\A",
                     "Prices in  and "},
        AreaLineCase{"CommaPartThenDescription", "7 C:\\A,1,2 The area", "C:\\A", "The area"},
        AreaLineCase{"OneWord", "ONEWORD", "", ""},
        AreaLineCase{"OneWordAndSpaces", "ONEWORD    ", "", ""},
        AreaLineCase{"OnlyPrefixCharacters", "12 #$~", "", ""},
        AreaLineCase{"BeginsWithSpace", " 12 C:\\HOST\\AREA12 General chat", "", ""},
        AreaLineCase{"BeginsWithFullStop", ".12 C:\\HOST\\AREA12 General chat", "", ""},
        AreaLineCase{"TabIsPartOfTheFirstWord", "12\tC:\\HOST\\AREA12", "", ""},
        AreaLineCase{"EmptyLine", "", "", ""}),
    [](const ::testing::TestParamInfo<AreaLineCase>& info) {
        // This becomes part of the test's name, so case names may hold only letters and digits and
        // must differ from one another.
        return std::string(info.param.name);
    });

TEST_F(AreaDirectoryTest, SkippedLinesAmongAreasAndALastLineWithoutLineEnd) {
    writeDirectory(
        "; comment\r\n 1 C:\\NOT\\THIS\r\n.2 C:\\NOR\\THIS\r\n\r\n3 C:\\BBS\\A3 Three\r\n"
        "ALONE\r\n4\tC:\\TAB\\ED\r\n5 C:\\BBS\\A5");
    const std::vector<AreaLine> lines = readLines();
    // "; comment" is an area line too: its second word is the path.
    EXPECT_EQ(pathsOf(lines), (std::vector<std::string>{"comment", "C:\\BBS\\A3", "C:\\BBS\\A5"}));
    // Stops the test before the indexes below could reach past a shorter list.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].line, 1);
    EXPECT_EQ(lines[1].line, 5);
    EXPECT_EQ(lines[1].description, "Three");
    EXPECT_EQ(lines[2].line, 8);
}

TEST_F(AreaDirectoryTest, OneWordAsTheLastLineWithoutLineEndIsSkipped) {
    writeDirectory("1 C:\\BBS\\A1 One\r\nLAST");
    EXPECT_EQ(pathsOf(readLines()), (std::vector<std::string>{"C:\\BBS\\A1"}));
}

TEST_F(AreaDirectoryTest, CtrlZEndsTheDirectory) {
    // The text is split after \x1A because a hex escape takes in every hex digit that follows, and
    // the 2 would become part of it.
    writeDirectory(
        "1 C:\\BBS\\A1 One\r\n\x1A"
        "2 C:\\BBS\\A2 Two\r\n");
    EXPECT_EQ(pathsOf(readLines()), (std::vector<std::string>{"C:\\BBS\\A1"}));
}

TEST_F(AreaDirectoryTest, EmptyDirectoryNamesNoArea) {
    writeDirectory("");
    // readLines also expects open to succeed, so an empty file counts as a directory without
    // areas, not as a missing one.
    EXPECT_TRUE(readLines().empty());
}

// A path longer than a rule's area field is given whole, never cut into the
// name of another area; the description is kept to 99 characters.
TEST_F(AreaDirectoryTest, LongAreaPathIsGivenWhole) {
    const std::string longPath = "C:\\" + std::string(120, 'P');
    // The second line proves that the cut-off part of the long description is not read as a line
    // of its own.
    writeDirectory("7 " + longPath + " " + std::string(150, 'd') + "\r\n8 C:\\A8 Eight\r\n");
    const std::vector<AreaLine> lines = readLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].path, longPath);
    EXPECT_EQ(lines[0].description, std::string(99, 'd'));
    EXPECT_EQ(lines[1].path, "C:\\A8");
}

TEST_F(AreaDirectoryTest, MissingDirectoryCannotBeOpenedAndMakesNoCopy) {
    AreaDirectory directory;
    EXPECT_FALSE(directory.open(DIRECTORY, BBS_ROOT));
    // Asking an unopened directory for a line is allowed and gives nothing.
    EXPECT_FALSE(directory.next().has_value());
    EXPECT_FALSE(dir.exists(WORKING_COPY));
}

// A name cut to fit could open some other file.
TEST_F(AreaDirectoryTest, PathTooLongIsNotOpened) {
    const std::string name = std::string(90, 'H') + "/GTMDIR.BBS";
    // The file really exists, so only the length of its DOS name, 3 + 90 + 1 + 10 = 104
    // characters, can be the reason for the refusal.
    dir.write(name, "1 C:\\A1 One\r\n");
    const std::string dosName = "C:\\" + std::string(90, 'H') + "\\GTMDIR.BBS";
    AreaDirectory directory;
    EXPECT_FALSE(directory.open(dosName, BBS_ROOT));
    EXPECT_FALSE(directory.openInPlace(dosName));
    EXPECT_FALSE(dir.exists(WORKING_COPY));
}

TEST_F(AreaDirectoryTest, OtherDirectoryFileIsReadThroughTheSameCopy) {
    testsupport::TempDir driveD;
    setenv("CULLWARD_DRIVE_D", driveD.path().c_str(), 1);
    driveD.write("HOST/AREAS.DIR", "9 D:\\HOST\\AREA9 Nine\r\n");
    writeDirectory("1 C:\\BBS\\A1 One\r\n");

    AreaDirectory directory;
    EXPECT_TRUE(directory.open("D:\\HOST\\AREAS.DIR", BBS_ROOT));
    const std::vector<AreaLine> lines = allLines(directory);
    // The lines have been collected by now, so the mapping is removed before it can affect another
    // test.
    unsetenv("CULLWARD_DRIVE_D");

    EXPECT_EQ(pathsOf(lines), (std::vector<std::string>{"D:\\HOST\\AREA9"}));
    EXPECT_EQ(driveD.read("HOST/AREAS.DIR"), "9 D:\\HOST\\AREA9 Nine\r\n");
    EXPECT_EQ(dir.read(WORKING_COPY), "9 D:\\HOST\\AREA9 Nine\r\n");
}

TEST_F(AreaDirectoryTest, WorkingCopyIsADosTextCopyMadeAnewEachTime) {
    // Longer than the new copy, so any of the old bytes left in place would show up after it.
    dir.write(WORKING_COPY, std::string(500, 'o'));  // an older, longer copy
    writeDirectory("1 C:\\A1 One\n2 C:\\A2 Two\r\n\x1Ajunk after the end");
    EXPECT_EQ(pathsOf(readLines()), (std::vector<std::string>{"C:\\A1", "C:\\A2"}));
    // The lone LF of the first line has become CR LF, and the Ctrl-Z with all that follows it is
    // left out. The original keeps its bytes.
    EXPECT_EQ(dir.read(WORKING_COPY), "1 C:\\A1 One\r\n2 C:\\A2 Two\r\n");
    EXPECT_EQ(dir.read("BBS/GTMDIR.BBS"), "1 C:\\A1 One\n2 C:\\A2 Two\r\n\x1Ajunk after the end");
}

TEST_F(AreaDirectoryTest, MissingProgramDirectoryIsCreatedForTheCopy) {
    std::filesystem::remove_all(dir.file("BBS/TOLVANE"));
    // The directory was deleted behind the program's back, so a remembered name for it must be
    // forgotten first.
    platform::clearNameCache();
    writeDirectory("1 C:\\A1 One\r\n");
    EXPECT_EQ(pathsOf(readLines()), (std::vector<std::string>{"C:\\A1"}));
    EXPECT_EQ(dir.read(WORKING_COPY), "1 C:\\A1 One\r\n");
}

TEST_F(AreaDirectoryTest, InPlaceReadsTheFileItselfAndMakesNoCopy) {
    writeDirectory("1 C:\\A1 One\r\n");
    AreaDirectory directory;
    ASSERT_TRUE(directory.openInPlace(DIRECTORY));
    EXPECT_EQ(pathsOf(allLines(directory)), (std::vector<std::string>{"C:\\A1"}));
    EXPECT_FALSE(dir.exists(WORKING_COPY));
}

// The walk reads the copy: the host may rewrite its own file meanwhile.
TEST_F(AreaDirectoryTest, TheCopyIsWhatIsRead) {
    writeDirectory("1 C:\\A1 One\r\n2 C:\\A2 Two\r\n");
    AreaDirectory directory;
    ASSERT_TRUE(directory.open(DIRECTORY, BBS_ROOT));
    // Rewritten after open but before the first next, so reading the original would give A3
    // instead.
    writeDirectory("3 C:\\A3 Rewritten by the host\r\n");
    EXPECT_EQ(pathsOf(allLines(directory)), (std::vector<std::string>{"C:\\A1", "C:\\A2"}));
    EXPECT_EQ(workingCopyPath(BBS_ROOT), "C:\\BBS\\TOLVANE\\$$CW$$.$$$");
}

// Where no whole copy could be made, none is left behind and the original
// is read.
TEST_F(AreaDirectoryTest, FailedReadWriteOrCloseDeletesThePartCopy) {
    // 5010 bytes, more than one read buffer, so a read fault strikes part way through the copy and
    // not at its start.
    const std::string lineOne = "1 C:\\A1 " + std::string(5000, 'a') + "\r\n";
    writeDirectory(lineOne + "2 C:\\A2 Two\r\n");
    for (int round = 0; round < 3; ++round) {
        if (round == 0) {
            filefaults::failTextWritesAfterBytes(100);
        } else if (round == 1) {
            filefaults::failNextTextClose();
        } else {
            // The first buffer of the directory is read, the next read fails.
            filefaults::failTextReadsAfterBytes(100);
        }
        AreaDirectory directory;
        // A failed copy does not make open fail, because the original can still be read.
        EXPECT_TRUE(directory.open(DIRECTORY, BBS_ROOT)) << round;
        EXPECT_FALSE(dir.exists(WORKING_COPY)) << round;
        EXPECT_EQ(pathsOf(allLines(directory)), (std::vector<std::string>{"C:\\A1", "C:\\A2"}))
            << round;
        // Clears the fault before the next round or another test can run into it.
        filefaults::reset();
    }
}

// A link left at the copy's name, pointing at a file outside the message
// base: the copy takes the name anew and the link's target is never written.
enum class StaleLink { Symlink, HardLink };

class StaleLinkAtTheCopy : public AreaDirectoryTest,
                           public ::testing::WithParamInterface<StaleLink> {};

TEST_P(StaleLinkAtTheCopy, IsReplacedAndItsTargetLeftAlone) {
    const std::string victim = "precious file outside the message base\r\n";
    dir.write("victim.dat", victim);
    const std::string target = dir.file("victim.dat");
    const std::string name = dir.file(WORKING_COPY);
    // Opening the old name for writing would follow the symlink, or change the file shared by the
    // hard link. Either way the victim's text would be lost.
    if (GetParam() == StaleLink::Symlink) {
        ASSERT_EQ(symlink(target.c_str(), name.c_str()), 0);
    } else {
        ASSERT_EQ(link(target.c_str(), name.c_str()), 0);
    }
    writeDirectory("1 C:\\A1 One\r\n");

    EXPECT_EQ(pathsOf(readLines()), (std::vector<std::string>{"C:\\A1"}));

    EXPECT_EQ(dir.read("victim.dat"), victim);
    struct stat st {};
    // lstat looks at the name itself; stat would follow a symlink and report a regular file even
    // if the link were still there.
    ASSERT_EQ(lstat(name.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // One link shows that the copy no longer shares its file with the victim.
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(dir.read(WORKING_COPY), "1 C:\\A1 One\r\n");
}

INSTANTIATE_TEST_SUITE_P(Links, StaleLinkAtTheCopy,
                         ::testing::Values(StaleLink::Symlink, StaleLink::HardLink),
                         [](const ::testing::TestParamInfo<StaleLink>& info) {
                             return info.param == StaleLink::Symlink ? "Symlink" : "HardLink";
                         });

TEST_F(AreaDirectoryTest, NoCopyPossibleMeansTheOriginalIsRead) {
    dir.write("HOST/GTMDIR.BBS", "1 C:\\A1 One\r\n");
    AreaDirectory directory;
    // TOLVANE cannot be made under a root that does not exist.
    ASSERT_TRUE(directory.open("C:\\HOST\\GTMDIR.BBS", "C:\\NO\\SUCH\\ROOT\\"));
    EXPECT_EQ(pathsOf(allLines(directory)), (std::vector<std::string>{"C:\\A1"}));
    // A missing root must not be built up just to hold the copy.
    EXPECT_FALSE(dir.exists("NO"));
}

// A copy whose name would not fit is not made, though its directory exists.
TEST_F(AreaDirectoryTest, CopyNameTooLongIsNotMade) {
    // The directory's name is 3 + 85 + 8 = 96 characters long, and the copy's own name brings it
    // to 107.
    const std::string root = std::string(85, 'R');
    dir.makeDir(root + "/TOLVANE");
    writeDirectory("1 C:\\A1 One\r\n");
    AreaDirectory directory;
    ASSERT_TRUE(directory.open(DIRECTORY, "C:\\" + root + "\\"));
    EXPECT_EQ(pathsOf(allLines(directory)), (std::vector<std::string>{"C:\\A1"}));
    EXPECT_FALSE(dir.exists(root + "/TOLVANE/$$CW$$.$$$"));
}

}  // namespace
