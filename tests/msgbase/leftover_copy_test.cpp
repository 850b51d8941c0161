// A copy a killed run left at its temporary name "nnnnn.$$$", beside its
// whole text file, goes when a later run writes in that area or passes over
// a deleted header there, never followed;
// one a run may be making now stays, and so does everything in a dry run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "msgbase/purge.h"
#include "msgbase_fixture.h"
#include "platform/exit_notes.h"
#include "platform/file_rewrite.h"

namespace {

using msgtest::makeHeader;
using msgtest::marker;

std::string block(int slot) {
    return marker(slot) + "Message " + std::to_string(slot) + "\r\n";
}

// Message 1 is in 00001.MES; message 11, the one the rule deletes, is in
// 00002.MES: the leftover's own text file is not rewritten by this run.
const std::string FIRST = block(0) + block(1);
const std::string SECOND = block(0) + block(1);
const std::string SECOND_CUT = block(1);
const std::string LEFTOVER = block(1);  // the copy: 00001.MES less message 1
const std::string VICTIM = "a file outside the message base\r\n";

int64_t nanoseconds(const struct timespec& t) {
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

class LeftoverCopyTest : public msgtest::AreaTest {
  protected:
    LeftoverCopyTest() {
        platform::clearExitNotes();
        writeHeaders({makeHeader(1, "Sysop", "All", "keep", 0x01, 1),
                      makeHeader(11, "Sysop", "All", "old news", 0x01)});
        writeText("00001.MES", FIRST);
        writeText("00002.MES", SECOND);
        setRule("old news");
    }
    ~LeftoverCopyTest() override { platform::clearExitNotes(); }

    std::string leftoverPath() const { return tmp.file("GTMSGS/00001.$$$"); }

    // The run starts after the leftover was last changed, as a night after
    // the night that was killed does: from its own stamps, so that no clock
    // tick decides it.
    void startRunAfter(const std::string& path) {
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        const int64_t last = std::max(nanoseconds(st.st_mtim), nanoseconds(st.st_ctim));
        context.leftovers = LeftoverSweep(platform::FileStamp{last + 1});
    }

    // Its data written well before the run, as a killed run's copy was.
    void ageLeftover() {
        const timespec longAgo[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, leftoverPath().c_str(), longAgo, AT_SYMLINK_NOFOLLOW), 0);
    }

    std::string removedNote() const {
        return leftoverCopyNote({areaPath() + "GTMSGS\\00001.$$$", 0}) + "\n";
    }

    void expectTextsAsCut() {
        EXPECT_EQ(text("00001.MES"), FIRST);
        EXPECT_EQ(text("00002.MES"), SECOND_CUT);
    }
};

enum class Planted { OldCopy, SymlinkToAFile, HardLinkToAFile };

TEST_F(LeftoverCopyTest, LeftoverIsRemovedByTheNextRunThatWritesInItsArea) {
    struct Case {
        const char* what;
        Planted planted;
    };
    const Case cases[] = {{"the copy of a killed run", Planted::OldCopy},
                          {"a symlink to a file outside the base", Planted::SymlinkToAFile},
                          {"a hard link to a file outside the base", Planted::HardLinkToAFile}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::clearExitNotes();
        writeHeaders({makeHeader(1, "Sysop", "All", "keep", 0x01, 1),
                      makeHeader(11, "Sysop", "All", "old news", 0x01)});
        writeText("00002.MES", SECOND);
        tmp.write("victim", VICTIM);
        switch (c.planted) {
            case Planted::OldCopy:
                writeText("00001.$$$", LEFTOVER);
                break;
            case Planted::SymlinkToAFile:
                std::filesystem::create_symlink(tmp.file("victim"), leftoverPath());
                break;
            case Planted::HardLinkToAFile:
                std::filesystem::create_hard_link(tmp.file("victim"), leftoverPath());
                break;
        }
        ageLeftover();
        startRunAfter(leftoverPath());

        EXPECT_EQ(scan(LOCATION_SUBJECT, CRITERIA_KILL_ALL), ScanOutcome::Done);

        EXPECT_EQ(textDir(), (std::vector<std::string>{"00001.MES", "00002.MES"}));
        expectTextsAsCut();
        EXPECT_EQ(tmp.read("victim"), VICTIM);
        EXPECT_EQ(platform::exitNotes(), removedNote());
    }
}

// A dry run writes nothing, leftovers included.
TEST_F(LeftoverCopyTest, DryRunKeepsTheLeftover) {
    writeText("00001.$$$", LEFTOVER);
    ageLeftover();
    startRunAfter(leftoverPath());
    context.options.dryRun = true;

    EXPECT_EQ(scan(LOCATION_SUBJECT, CRITERIA_KILL_ALL), ScanOutcome::Done);

    EXPECT_EQ(text("00001.$$$"), LEFTOVER);
    EXPECT_EQ(text("00002.MES"), SECOND);
    EXPECT_EQ(platform::exitNotes(), "");
}

// What was named or changed since the run began may be a copy a run is
// making now: it stays, even with its data written long before (a copy
// linked in after the run's start).
TEST_F(LeftoverCopyTest, CopyNewerThanTheRunsStartStays) {
    struct Case {
        const char* what;
        bool dataOld;
    };
    for (const Case c :
         {Case{"made since the start", false}, Case{"named since the start", true}}) {
        SCOPED_TRACE(c.what);
        writeHeaders({makeHeader(1, "Sysop", "All", "keep", 0x01, 1),
                      makeHeader(11, "Sysop", "All", "old news", 0x01)});
        writeText("00002.MES", SECOND);
        // The run's own stamp, as run control takes it at the start.
        context.leftovers = LeftoverSweep(platform::fileStampNow());
        writeText("00001.$$$", LEFTOVER);
        if (c.dataOld)
            ageLeftover();

        EXPECT_EQ(scan(LOCATION_SUBJECT, CRITERIA_KILL_ALL), ScanOutcome::Done);

        EXPECT_EQ(text("00001.$$$"), LEFTOVER);
        expectTextsAsCut();
        EXPECT_EQ(platform::exitNotes(), "");
    }
}

// Only names the purge gives its copies are taken, and no directory.
TEST_F(LeftoverCopyTest, OtherNamesAndDirectoriesStay) {
    const std::vector<std::string> others = {"00001.MES.$$$", "0001.$$$", "000001.$$$", "ABCDE.$$$",
                                             "00003.$$"};
    for (const std::string& name : others)
        writeText(name, LEFTOVER);
    tmp.makeDir("GTMSGS/00004.$$$");
    startRunAfter(tmp.file("GTMSGS/00004.$$$"));

    EXPECT_EQ(scan(LOCATION_SUBJECT, CRITERIA_KILL_ALL), ScanOutcome::Done);

    for (const std::string& name : others)
        EXPECT_TRUE(textExists(name)) << name;
    EXPECT_TRUE(std::filesystem::is_directory(tmp.file("GTMSGS/00004.$$$")));
    EXPECT_EQ(platform::exitNotes(), "");
}

// The night after the kill: the killed run's deletions are all there is
// to the area, so the rules pick nothing and nothing is written; the
// deleted header the scan passes over is what sends it to look.
TEST_F(LeftoverCopyTest, AreaWithADeletedHeaderIsSweptThoughNothingIsWritten) {
    writeText("00001.$$$", LEFTOVER);
    ageLeftover();
    startRunAfter(leftoverPath());
    setRule("nothing matches this");

    EXPECT_EQ(scan(LOCATION_SUBJECT, CRITERIA_KILL_ALL), ScanOutcome::Done);

    EXPECT_FALSE(textExists("00001.$$$"));
    EXPECT_EQ(text("00001.MES"), FIRST);
    EXPECT_EQ(text("00002.MES"), SECOND);
    EXPECT_EQ(platform::exitNotes(), removedNote());
}

// The look costs a listing of GTMSGS, so it is made only where the run
// writes or a deleted message lies: an area of live messages that the rules
// pass over keeps whatever is at such a name.
TEST_F(LeftoverCopyTest, AreaOfLiveMessagesNotWrittenInIsNotLookedAt) {
    writeHeaders({makeHeader(1, "Sysop", "All", "keep", 0x01),
                  makeHeader(11, "Sysop", "All", "old news", 0x01)});
    writeText("00001.$$$", LEFTOVER);
    ageLeftover();
    startRunAfter(leftoverPath());
    setRule("nothing matches this");

    EXPECT_EQ(scan(LOCATION_SUBJECT, CRITERIA_KILL_ALL), ScanOutcome::Done);

    EXPECT_EQ(text("00001.$$$"), LEFTOVER);
    EXPECT_EQ(platform::exitNotes(), "");
}

}  // namespace
