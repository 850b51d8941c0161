#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "file_test_helpers.h"
#include "support/file_faults.h"

namespace {

using Names = std::vector<std::string>;

class FileOps : public filetest::DriveTest {};

enum class Finish { Replace, RemoveThenRename };

// What one purge does to the names of C:\\AREA\\GTMSGS: read text file n, write
// its temporary copy, and put the copy in its place.
void purgeRound(int n, Finish finish) {
    char mes[64];
    char tmpName[64];
    std::snprintf(mes, sizeof mes, "C:\\AREA\\GTMSGS\\%05d.MES", n);
    std::snprintf(tmpName, sizeof tmpName, "C:\\AREA\\GTMSGS\\%05d.$$$", n);
    platform::TextStream in;
    ASSERT_TRUE(in.open(mes, platform::TextMode::Read));
    ASSERT_TRUE(in.close());
    platform::TextStream out;
    ASSERT_TRUE(out.open(tmpName, platform::TextMode::Write));
    ASSERT_TRUE(out.putString("new\n"));
    ASSERT_TRUE(out.close());
    if (finish == Finish::Replace) {
        ASSERT_TRUE(platform::replaceFile(tmpName, mes));
    } else {
        ASSERT_TRUE(platform::removeFile(mes));
        ASSERT_TRUE(platform::renameFile(tmpName, mes));
    }
}

TEST_F(FileOps, RenameRefusesATargetThatExistsInAnyCase) {
    tmp.write("Msgs/00003.$$$", "new");
    tmp.write("Msgs/00003.mes", "old");
    EXPECT_FALSE(platform::renameFile("C:\\MSGS\\00003.$$$", "C:\\MSGS\\00003.MES"));
    EXPECT_FALSE(platform::renameFile("C:\\MSGS\\00003.$$$", "C:\\MSGS\\00003.mes"));
    EXPECT_EQ(tmp.read("Msgs/00003.$$$"), "new");
    EXPECT_EQ(tmp.read("Msgs/00003.mes"), "old");
    EXPECT_FALSE(platform::renameFile("C:\\MSGS\\GONE.$$$", "C:\\MSGS\\GONE.MES"));
    EXPECT_EQ(tmp.list("Msgs"), (Names{"00003.$$$", "00003.mes"}));
}

TEST_F(FileOps, RenameToANewName) {
    tmp.write("Msgs/00003.$$$", "new");
    ASSERT_TRUE(platform::renameFile("C:\\MSGS\\00003.$$$", "C:\\MSGS\\00004.MES"));
    EXPECT_EQ(tmp.list("Msgs"), (Names{"00004.MES"}));
    EXPECT_EQ(tmp.read("Msgs/00004.MES"), "new");
    EXPECT_TRUE(platform::fileExists("C:\\MSGS\\00004.mes"));
    EXPECT_FALSE(platform::fileExists("C:\\MSGS\\00003.$$$"));
}

TEST_F(FileOps, ReplacePutsTheNewFileInTheOldOnesPlace) {
    tmp.write("Msgs/00003.$$$", "new");
    tmp.write("Msgs/00003.mes", "old");
    ASSERT_TRUE(platform::replaceFile("C:\\MSGS\\00003.$$$", "C:\\MSGS\\00003.MES"));
    EXPECT_EQ(tmp.list("Msgs"), (Names{"00003.mes"}));
    EXPECT_EQ(tmp.read("Msgs/00003.mes"), "new");
    // Also when there is nothing to replace.
    tmp.write("Msgs/00004.$$$", "four");
    ASSERT_TRUE(platform::replaceFile("C:\\MSGS\\00004.$$$", "C:\\MSGS\\00004.MES"));
    EXPECT_EQ(tmp.read("Msgs/00004.MES"), "four");
    EXPECT_FALSE(platform::replaceFile("C:\\MSGS\\00005.$$$", "C:\\MSGS\\00003.MES"));
    EXPECT_EQ(tmp.read("Msgs/00003.mes"), "new");
}

TEST_F(FileOps, AFailedReplaceLeavesBothFilesAndOnlyOneFails) {
    tmp.write("Msgs/00003.$$$", "new");
    tmp.write("Msgs/00003.mes", "old");
    filefaults::failNextReplace();
    EXPECT_FALSE(platform::replaceFile("C:\\MSGS\\00003.$$$", "C:\\MSGS\\00003.MES"));
    EXPECT_EQ(tmp.read("Msgs/00003.$$$"), "new");
    EXPECT_EQ(tmp.read("Msgs/00003.mes"), "old");
    EXPECT_TRUE(platform::replaceFile("C:\\MSGS\\00003.$$$", "C:\\MSGS\\00003.MES"));
    EXPECT_EQ(tmp.read("Msgs/00003.mes"), "new");
}

TEST_F(FileOps, RemoveAndExists) {
    tmp.write("Tolvane/$$Cw$$.$$$", "copy");
    EXPECT_TRUE(platform::fileExists("C:\\TOLVANE\\$$CW$$.$$$"));
    EXPECT_TRUE(platform::fileExists("C:\\TOLVANE"));
    EXPECT_TRUE(platform::removeFile("C:\\TOLVANE\\$$CW$$.$$$"));
    EXPECT_FALSE(platform::fileExists("C:\\TOLVANE\\$$CW$$.$$$"));
    EXPECT_FALSE(platform::removeFile("C:\\TOLVANE\\$$CW$$.$$$"));
    EXPECT_FALSE(platform::removeFile("C:\\TOLVANE")) << "directories are not removed";
    EXPECT_TRUE(tmp.exists("Tolvane"));
}

TEST_F(FileOps, MakeDirectory) {
    tmp.write("Bbs/GTMDIR.BBS", "");
    ASSERT_TRUE(platform::makeDirectory("C:\\BBS\\TOLVANE"));
    struct stat st {};
    ASSERT_EQ(::stat(tmp.file("Bbs/TOLVANE").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_FALSE(platform::makeDirectory("C:\\BBS\\tolvane"));
    EXPECT_FALSE(platform::makeDirectory("C:\\NONE\\TOLVANE"));
    platform::TextStream log;
    ASSERT_TRUE(log.open("C:\\BBS\\Tolvane\\CULLWARD.LOG", platform::TextMode::Append));
    EXPECT_TRUE(log.close());
    EXPECT_TRUE(tmp.exists("Bbs/TOLVANE/CULLWARD.LOG"));
}

// The purge's round in a message directory of thousands, named in lower
// case: write the copy, put it in place, once per deleted message. Our own
// changes keep the directory's listing current, so it is read only once, and
// every answer stays right.
TEST_F(FileOps, PurgeRoundsInALargeDirectoryKeepItsListingCurrent) {
    tmp.makeDir("Area/gtmsgs");
    for (int i = 1; i <= 2000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Area/gtmsgs/%05d.mes", i);
        tmp.write(name, "old");
    }
    filetest::ageDirectory(tmp.file("Area/gtmsgs"));
    ASSERT_EQ(platform::resolveDosName("C:\\AREA\\GTMSGS\\00001.MES"),
              tmp.file("Area/gtmsgs/00001.mes"));
    const long listings = filefaults::directoriesListed();

    for (int i = 1; i <= 200; ++i) {
        // Removed first, the text file comes back under its DOS spelling.
        ASSERT_NO_FATAL_FAILURE(
            purgeRound(i, i % 2 == 0 ? Finish::Replace : Finish::RemoveThenRename));
    }
    EXPECT_EQ(filefaults::directoriesListed(), listings);

    EXPECT_EQ(tmp.read("Area/gtmsgs/00002.mes"), "new\r\n");
    EXPECT_EQ(tmp.read("Area/gtmsgs/00001.MES"), "new\r\n");
    EXPECT_FALSE(tmp.exists("Area/gtmsgs/00001.mes"));
    EXPECT_EQ(tmp.read("Area/gtmsgs/00201.mes"), "old");
    EXPECT_EQ(tmp.list("Area/gtmsgs").size(), 2000u);
    const std::pair<const char*, const char*> lookups[] = {
        {"00001.MES", "00001.MES"}, {"00001.mes", "00001.MES"}, {"00002.MES", "00002.mes"}};
    for (const auto& [dosName, onDisk] : lookups) {
        EXPECT_EQ(platform::resolveDosName(std::string("C:\\AREA\\GTMSGS\\") + dosName),
                  tmp.file(std::string("Area/gtmsgs/") + onDisk))
            << dosName;
    }
    EXPECT_FALSE(platform::fileExists("C:\\AREA\\GTMSGS\\00001.$$$"));
    EXPECT_FALSE(platform::fileExists("C:\\AREA\\GTMSGS\\00002.$$$"));
}

// The same round in a directory that was changed a moment ago, as a purge
// that deletes message after message keeps it: a miss in such a listing may
// not be trusted, but the temporary name has no letters, so its exact miss
// is final and the thousands of names are never listed again.
TEST_F(FileOps, PurgeRoundsInAFreshlyChangedDirectoryNeverListIt) {
    tmp.makeDir("AREA/GTMSGS");
    for (int i = 1; i <= 2000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "AREA/GTMSGS/%05d.MES", i);
        tmp.write(name, "old");
    }
    const long listings = filefaults::directoriesListed();
    for (int i = 1; i <= 200; ++i)
        ASSERT_NO_FATAL_FAILURE(purgeRound(i, Finish::Replace));
    EXPECT_EQ(filefaults::directoriesListed(), listings);
    EXPECT_EQ(tmp.read("AREA/GTMSGS/00200.MES"), "new\r\n");
    EXPECT_EQ(tmp.read("AREA/GTMSGS/00201.MES"), "old");
    EXPECT_EQ(tmp.list("AREA/GTMSGS").size(), 2000u);
}

}  // namespace
