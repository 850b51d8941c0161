// The activity log's opening, its run header, and the notice when it cannot
// be opened.
#include "run/activity_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "run/run_fixture.h"

namespace {

const std::string LOG = "BBS/TOLVANE/CULLWARD.LOG";
const std::string HEADER_2005 = "\r\n01-15-105 08:05 CULLWARD 3.1 Begins";

class ActivityLogTest : public RunTest {
  protected:
    void SetUp() override {
        RunTest::SetUp();
        context.bbsRoot = "C:\\BBS\\";
        context.options.logging = true;
    }

    // One run's share of the log: open, then the end of the run.
    void logOneRun() {
        openActivityLog(context);
        ASSERT_TRUE(context.log.isOpen());
        EXPECT_TRUE(context.log.close());
    }
};

TEST_F(ActivityLogTest, NewLogBeginsWithAnEmptyLineThenTheHeader) {
    // The test clock stands at 15 January 2005, 08:05: the year is 105.
    logOneRun();
    EXPECT_EQ(dir.read(LOG), HEADER_2005);
    EXPECT_TRUE(context.options.logging);
    EXPECT_TRUE(tp.clock.waitsMs.empty());
}

TEST_F(ActivityLogTest, TwoRunsAppendEachHeaderOnALineOfItsOwn) {
    logOneRun();
    tp.clock.fixedTime = {12, 31, 95, 23, 59};
    logOneRun();
    EXPECT_EQ(dir.read(LOG), HEADER_2005 + "\r\n12-31-95 23:59 CULLWARD 3.1 Begins");
}

TEST_F(ActivityLogTest, ExistingContentIsKept) {
    dir.write(LOG, "\r\nearlier run");
    logOneRun();
    EXPECT_EQ(dir.read(LOG), "\r\nearlier run" + HEADER_2005);
}

TEST_F(ActivityLogTest, DryRunSaysSoInTheHeader) {
    context.options.dryRun = true;
    logOneRun();
    EXPECT_EQ(dir.read(LOG), "\r\n01-15-105 08:05 CULLWARD 3.1 Begins (Dry Run)");
}

TEST_F(ActivityLogTest, SingleDigitFieldsArePadded) {
    tp.clock.fixedTime = {3, 7, 100, 0, 9};
    logOneRun();
    EXPECT_EQ(dir.read(LOG), "\r\n03-07-100 00:09 CULLWARD 3.1 Begins");
}

TEST_F(ActivityLogTest, UnopenableLogShowsItsNoticeAndSwitchesLoggingOff) {
    std::filesystem::remove_all(dir.file("BBS/TOLVANE"));
    platform::clearNameCache();

    openActivityLog(context);

    EXPECT_FALSE(context.options.logging);
    EXPECT_FALSE(context.log.isOpen());
    EXPECT_FALSE(dir.exists("BBS/TOLVANE"));  // the log does not make its directory
    EXPECT_EQ(tp.clock.waitsMs, (std::vector<int>{3000}));
    EXPECT_TRUE(recorder.tones.empty());
    ASSERT_FALSE(recorder.frames.empty());
    // The notice has more lines than the box has rows: the box scrolls, and
    // the path stands on the second row.
    const auto& atPause = recorder.frames.back();
    const auto pathAt =
        testhelp::frameRow(atPause, 5, 16, 64).find("C:\\BBS\\TOLVANE\\CULLWARD.LOG");
    ASSERT_NE(pathAt, std::string::npos);
    EXPECT_EQ(atPause[4 * 80 + 15 + pathAt].attr, 0x4E);  // the alert box's yellow on red
    EXPECT_NE(testhelp::frameRow(atPause, 7, 16, 64).find("No Logging Will Be"), std::string::npos);
    EXPECT_NE(testhelp::frameRow(atPause, 8, 16, 64).find("Provided This Session"),
              std::string::npos);
}

enum class Planted { SymlinkToFile, DanglingSymlink, HardLink, Fifo, Directory };

// Puts something other than a log of its own at the log's name.
int plant(Planted what, const std::string& log, const std::string& victim) {
    switch (what) {
        case Planted::SymlinkToFile:
            return ::symlink(victim.c_str(), log.c_str());
        case Planted::DanglingSymlink:
            return ::symlink((victim + ".new").c_str(), log.c_str());
        case Planted::HardLink:
            return ::link(victim.c_str(), log.c_str());
        case Planted::Fifo:
            return ::mkfifo(log.c_str(), 0600);
        case Planted::Directory:
            return ::mkdir(log.c_str(), 0700);
    }
    return -1;
}

TEST_F(ActivityLogTest, AnythingButARegularFileOfItsOwnAtTheLogsNameCannotBeOpened) {
    const std::string victim = "victim.txt";
    const std::string victimBytes = "not the log\r\n";
    const std::pair<Planted, const char*> rows[] = {{Planted::SymlinkToFile, "symlink to a file"},
                                                    {Planted::DanglingSymlink, "dangling symlink"},
                                                    {Planted::HardLink, "hard link"},
                                                    {Planted::Fifo, "FIFO"},
                                                    {Planted::Directory, "directory"}};
    for (const auto& [what, name] : rows) {
        SCOPED_TRACE(name);
        dir.write(victim, victimBytes);
        ASSERT_EQ(plant(what, dir.file(LOG), dir.file(victim)), 0);
        platform::clearNameCache();
        context.options.logging = true;
        tp.clock.waitsMs.clear();

        openActivityLog(context);

        EXPECT_FALSE(context.options.logging);
        EXPECT_FALSE(context.log.isOpen());
        EXPECT_EQ(tp.clock.waitsMs, (std::vector<int>{3000})) << "the unopenable log's notice";
        EXPECT_EQ(dir.read(victim), victimBytes);
        EXPECT_FALSE(dir.exists(victim + ".new")) << "a dangling link's target is never made";
        std::filesystem::remove_all(dir.file(LOG));
    }
}

// What stands at the log's name instead of a log: each is a log that cannot
// be opened. A FIFO has a reader here, so an open that waited for one would
// not hang the test but write the run's header into it.
enum class NotALog { Fifo, Directory, SymlinkToFifo, SymlinkToFile };

class LogNameTest : public ActivityLogTest, public ::testing::WithParamInterface<NotALog> {
  protected:
    void TearDown() override {
        if (readerFd >= 0)
            close(readerFd);
        ActivityLogTest::TearDown();
    }

    void makeFifo(const std::string& path) {
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        readerFd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(readerFd, 0);
    }

    int readerFd = -1;
};

TEST_P(LogNameTest, IsALogThatCannotBeOpened) {
    const std::string path = dir.file(LOG);
    const std::string target = dir.file("elsewhere");
    switch (GetParam()) {
        case NotALog::Fifo:
            makeFifo(path);
            break;
        case NotALog::Directory:
            dir.makeDir(LOG);
            break;
        case NotALog::SymlinkToFifo:
            makeFifo(target);
            ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
            break;
        case NotALog::SymlinkToFile:
            dir.write("elsewhere", "not a log");
            ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
            break;
    }

    openActivityLog(context);

    EXPECT_FALSE(context.options.logging);
    EXPECT_FALSE(context.log.isOpen());
    EXPECT_EQ(tp.clock.waitsMs, (std::vector<int>{3000}));
    if (readerFd >= 0) {
        char byte = 0;
        EXPECT_LE(read(readerFd, &byte, 1), 0) << "the header went into the FIFO";
    }
    if (GetParam() == NotALog::SymlinkToFile) {
        EXPECT_EQ(dir.read("elsewhere"), "not a log");
    }
}

INSTANTIATE_TEST_SUITE_P(Planted, LogNameTest,
                         ::testing::Values(NotALog::Fifo, NotALog::Directory,
                                           NotALog::SymlinkToFifo, NotALog::SymlinkToFile));

}  // namespace
