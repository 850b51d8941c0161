// A FIFO, a directory or a symlink to a FIFO planted at the name of a file
// the program opens. Nothing may wait on it (a FIFO with no writer would hold
// the run forever) and nothing may read a directory as an empty file: each
// is a file that cannot be opened, with that file's own outcome. The runs
// are bounded by the process harness's time limit, so a hang fails the test.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "faults/base_checks.h"
#include "faults/program_process.h"

namespace {

using e2e::BbsFixture;
using e2e::FixtureMessage;

constexpr int RUN_TIMEOUT_MS = 15000;

enum class Planted { Fifo, Directory, SymlinkToFifo };
enum class Name { RuleFile, AreaDirectory, HeaderFile, WorkingCopy };

struct NotRegular {
    const char* name;
    Name at;
    Planted what;
};

void PrintTo(const NotRegular& c, std::ostream* os) {
    *os << c.name;
}

std::string caseName(const ::testing::TestParamInfo<NotRegular>& info) {
    return info.param.name;
}

bool isFifo(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class NotRegularFiles : public ::testing::TestWithParam<NotRegular> {
  protected:
    void SetUp() override {
        messages = {{"John Smith", "All", "For sale: bike"}, {"Mary Jones", "Sysop", "Bike?"}};
        bbs.writeArea("AREA1", messages);
        bbs.writeAreaDirectory({"1 C:\\BBS\\AREA1 First area"});
        if (GetParam().at == Name::AreaDirectory) {
            // A second rule that runs only when the walk gives anything but 2.
            bbs.writeRules(
                {"GLOBAL", "FIRST RULE", "SUBJECT ANY", "SECOND RULE", "SUBJECT ANY", "END"});
        } else if (GetParam().at == Name::WorkingCopy) {
            bbs.writeRules({"GLOBAL", "bike", "SUBJECT KILL_ALL", "END"});
        } else {
            bbs.writeRules({"C:\\BBS\\AREA1", "bike", "SUBJECT KILL_ALL", "END"});
        }
    }

    std::string plantedPath() const {
        switch (GetParam().at) {
            case Name::RuleFile:
                return bbs.bbs("TOLVANE/CULLWARD.CNF");
            case Name::AreaDirectory:
                return bbs.bbs("GTMDIR.BBS");
            case Name::HeaderFile:
                return bbs.bbs("AREA1/MESSAGE.CTL");
            case Name::WorkingCopy:
                break;
        }
        return bbs.bbs("TOLVANE/$$CW$$.$$$");
    }

    void plant() const {
        const std::string path = plantedPath();
        unlink(path.c_str());
        switch (GetParam().what) {
            case Planted::Fifo:
                ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
                return;
            case Planted::Directory:
                ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
                return;
            case Planted::SymlinkToFifo:
                ASSERT_EQ(mkfifo(outsideFifo().c_str(), 0600), 0);
                ASSERT_EQ(symlink(outsideFifo().c_str(), path.c_str()), 0);
                return;
        }
    }

    std::string outsideFifo() const { return bbs.root() + "/outside.fifo"; }

    void expectAllDeleted() const {
        const std::vector<bool> deleted = faults::deletedRecords(bbs, "AREA1", messages);
        EXPECT_TRUE(std::all_of(deleted.begin(), deleted.end(), [](bool d) { return d; }))
            << "the area was not worked on";
    }

    BbsFixture bbs;
    std::vector<FixtureMessage> messages;
};

TEST_P(NotRegularFiles, RunEndsWithTheOutcomeOfAFileThatCannotBeOpened) {
    plant();
    const faults::HeadlessRun run = faults::runHeadless(bbs, {}, RUN_TIMEOUT_MS);
    const bool alertShown = run.out.find("Error Opening") != std::string::npos;
    switch (GetParam().at) {
        case Name::RuleFile:
            EXPECT_EQ(run.exitCode, 2);
            EXPECT_NE(run.out.find("UNABLE TO OPEN CONFIG FILE"), std::string::npos);
            break;
        case Name::AreaDirectory:
            // Result 2: nothing shown, the rest of the block passed over;
            // the areas it lists were not worked on.
            EXPECT_EQ(run.exitCode, 5);
            EXPECT_NE(run.out.find("FIRST RULE"), std::string::npos);
            EXPECT_EQ(run.out.find("SECOND RULE"), std::string::npos);
            EXPECT_FALSE(alertShown);
            break;
        case Name::HeaderFile:
            EXPECT_EQ(run.exitCode, 5);
            EXPECT_TRUE(alertShown);
            EXPECT_NE(run.out.find("C:\\BBS\\AREA1\\MESSAGE.CTL"), std::string::npos);
            break;
        case Name::WorkingCopy:
            // A stale entry is removed and the copy made anew; a directory is
            // left alone and the area directory itself is read.
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_FALSE(alertShown);
            expectAllDeleted();
            if (GetParam().what == Planted::Directory) {
                EXPECT_TRUE(isDirectory(plantedPath()));
            }
            break;
    }
    if (GetParam().what == Planted::SymlinkToFifo) {
        EXPECT_TRUE(isFifo(outsideFifo())) << "the link's target was touched";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, NotRegularFiles,
    ::testing::Values(
        NotRegular{"RuleFileFifo", Name::RuleFile, Planted::Fifo},
        NotRegular{"RuleFileDirectory", Name::RuleFile, Planted::Directory},
        NotRegular{"RuleFileSymlinkToFifo", Name::RuleFile, Planted::SymlinkToFifo},
        NotRegular{"AreaDirectoryFifo", Name::AreaDirectory, Planted::Fifo},
        NotRegular{"AreaDirectoryDirectory", Name::AreaDirectory, Planted::Directory},
        NotRegular{"AreaDirectorySymlinkToFifo", Name::AreaDirectory, Planted::SymlinkToFifo},
        NotRegular{"HeaderFileFifo", Name::HeaderFile, Planted::Fifo},
        NotRegular{"HeaderFileDirectory", Name::HeaderFile, Planted::Directory},
        NotRegular{"HeaderFileSymlinkToFifo", Name::HeaderFile, Planted::SymlinkToFifo},
        NotRegular{"WorkingCopyFifo", Name::WorkingCopy, Planted::Fifo},
        NotRegular{"WorkingCopyDirectory", Name::WorkingCopy, Planted::Directory},
        NotRegular{"WorkingCopySymlinkToFifo", Name::WorkingCopy, Planted::SymlinkToFifo}),
    caseName);

}  // namespace
