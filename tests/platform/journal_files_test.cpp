// The files of the run journals on real files: TOLVANE\UNDO made where it
// is missing and refused where a file has its name, a journal made new and
// never over what stands at its name, added to after a cut back to its good
// length, read only when root or the running user owns it and it is no
// link, listed in run order, and the run counter replaced whole.
#include "platform/journal_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/file_faults.h"
#include "support/test_platform.h"

namespace {

// Maps a temporary tree as drive C: for each test. The tests act through the platform functions
// with DOS names built on undo, then check the outcome through tmp with host paths.
class JournalFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("CULLWARD_DRIVE_C", tmp.path().c_str(), 1);
        // Names resolved in an earlier test's tree must not answer for this one, so the cache is
        // cleared once the drive points at the new tree.
        platform::clearNameCache();
        filefaults::reset();
    }
    void TearDown() override {
        // A fault that a failed test left unspent would otherwise strike the next one.
        filefaults::reset();
        ::unsetenv("CULLWARD_DRIVE_C");
        platform::clearNameCache();
    }

    // Reads until a call gives zero or less. A read error therefore ends the loop just as the end
    // of the file does, and shows up only as missing bytes in the caller's comparison.
    std::string readAll(platform::JournalFile& file) {
        std::string bytes;
        char buffer[7];  // small, so that reads are many
        for (long n; (n = file.read(buffer, sizeof buffer)) > 0;)
            bytes.append(buffer, static_cast<std::size_t>(n));
        return bytes;
    }

    testsupport::TempDir tmp;
    const std::string undo = "C:\\TOLVANE\\UNDO";
};

TEST_F(JournalFilesTest, DirectoryAndItsParentMadeWhenMissing) {
    ASSERT_TRUE(platform::makeJournalDirectory(undo)) << std::strerror(errno);
    EXPECT_EQ(tmp.list("TOLVANE"), std::vector<std::string>{"UNDO"});
    // Already there: nothing to do, nothing changed.
    tmp.write("TOLVANE/UNDO/00000001.JNL", "x");
    ASSERT_TRUE(platform::makeJournalDirectory(undo));
    EXPECT_EQ(tmp.read("TOLVANE/UNDO/00000001.JNL"), "x");
}

TEST_F(JournalFilesTest, DirectoryNameTakenByAFileIsRefused) {
    tmp.makeDir("TOLVANE");
    tmp.write("TOLVANE/UNDO", "a file");
    EXPECT_FALSE(platform::makeJournalDirectory(undo));
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_EQ(tmp.read("TOLVANE/UNDO"), "a file");
}

TEST_F(JournalFilesTest, WrittenFlushedAndReadBack) {
    ASSERT_TRUE(platform::makeJournalDirectory(undo));
    const std::string name = platform::journalName(undo, 12);
    EXPECT_EQ(name, "C:\\TOLVANE\\UNDO\\00000012.JNL");
    {
        platform::JournalFile file;
        ASSERT_TRUE(file.create(name)) << std::strerror(errno);
        ASSERT_TRUE(file.append("header"));
        ASSERT_TRUE(file.append(std::string(100000, 'e')));
        ASSERT_TRUE(file.flush());
        // "header" is 6 bytes, so the length is 6 + 100000 = 100006. With its 7-byte buffer,
        // readAll then needs at least 14287 reads that give bytes.
        EXPECT_EQ(file.length(), 100006);
    }
    platform::JournalFile reading;
    ASSERT_TRUE(reading.openForReading(name)) << std::strerror(errno);
    EXPECT_EQ(readAll(reading), "header" + std::string(100000, 'e'));
}

TEST_F(JournalFilesTest, AnExistingFileIsNeverMadeAgain) {
    ASSERT_TRUE(platform::makeJournalDirectory(undo));
    tmp.write("TOLVANE/UNDO/00000003.JNL", "kept");
    platform::JournalFile file;
    EXPECT_FALSE(file.create(platform::journalName(undo, 3)));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(tmp.read("TOLVANE/UNDO/00000003.JNL"), "kept");
}

TEST_F(JournalFilesTest, AddedToAfterItsCutBack) {
    ASSERT_TRUE(platform::makeJournalDirectory(undo));
    tmp.write("TOLVANE/UNDO/00000004.JNL", "good entries|torn");
    platform::JournalFile file;
    // 12 is the length of "good entries". The open drops the 5 bytes of "|torn", and the 4 bytes
    // of "undo" land at offset 12, giving 16 in all.
    ASSERT_TRUE(file.openForAppend(platform::journalName(undo, 4), 12)) << std::strerror(errno);
    ASSERT_TRUE(file.append("undo"));
    ASSERT_TRUE(file.flush());
    file.close();
    EXPECT_EQ(tmp.read("TOLVANE/UNDO/00000004.JNL"), "good entriesundo");
}

TEST_F(JournalFilesTest, AFailedWriteAndFlushSayWhy) {
    ASSERT_TRUE(platform::makeJournalDirectory(undo));
    platform::JournalFile file;
    ASSERT_TRUE(file.create(platform::journalName(undo, 5)));
    // The fault is spent on one write, which stops after 3 of the 6 bytes. length() must report
    // what reached the file, not what was asked for.
    filefaults::failJournalWrites(ENOSPC, 1, 3);
    EXPECT_FALSE(file.append("abcdef"));
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(file.length(), 3) << "the write cut short at the mark";
    // Once the fault is spent the journal is cut back and written again.
    ASSERT_TRUE(file.truncate(0));
    EXPECT_TRUE(file.append("abcdef"));
    filefaults::failJournalFlushes(EIO, 1);
    EXPECT_FALSE(file.flush());
    EXPECT_EQ(errno, EIO);
    EXPECT_TRUE(file.flush());
    file.close();
    EXPECT_EQ(tmp.read("TOLVANE/UNDO/00000005.JNL"), "abcdef");
}

TEST_F(JournalFilesTest, ListedInRunOrderOtherNamesPassedOver) {
    // A missing directory gives an empty list, not an empty optional, and the dereference here
    // relies on that.
    EXPECT_EQ(platform::listJournals(undo)->size(), 0u) << "a missing directory holds none";
    ASSERT_TRUE(platform::makeJournalDirectory(undo));
    // The files are made in the order 10, 2, 7, so run order has to come from the listing and not
    // from the order of making.
    tmp.write("TOLVANE/UNDO/00000010.JNL", "ten bytes!");
    tmp.write("TOLVANE/UNDO/00000002.JNL", "2");
    tmp.write("TOLVANE/UNDO/00000007.jnl", "seven");
    tmp.write("TOLVANE/UNDO/LASTRUN.NUM", "10\r\n");
    // Seven digits, a letter among the digits and a directory with a well-formed name are each
    // passed over. Of the seven names made here, runs 2, 7 and 10 remain.
    tmp.write("TOLVANE/UNDO/0000001.JNL", "seven digits");
    tmp.write("TOLVANE/UNDO/0000000X.JNL", "not a number");
    tmp.makeDir("TOLVANE/UNDO/00000009.JNL");
    const auto kept = platform::listJournals(undo);
    ASSERT_TRUE(kept.has_value());
    ASSERT_EQ(kept->size(), 3u);
    EXPECT_EQ((*kept)[0].run, 2u);
    EXPECT_EQ((*kept)[1].run, 7u);
    // The extension matches in either case, but the name comes back as the host spells it.
    EXPECT_EQ((*kept)[1].dosName, "C:\\TOLVANE\\UNDO\\00000007.jnl");
    EXPECT_EQ((*kept)[2].run, 10u);
    EXPECT_EQ((*kept)[2].bytes, 10);
    EXPECT_GT((*kept)[2].modifiedSeconds, 0);
    ASSERT_TRUE(platform::removeJournal((*kept)[0].dosName));
    EXPECT_FALSE(tmp.exists("TOLVANE/UNDO/00000002.JNL"));
    EXPECT_EQ(platform::listJournals(undo)->size(), 2u);
}

TEST_F(JournalFilesTest, RunCounterReplacedWhole) {
    ASSERT_TRUE(platform::makeJournalDirectory(undo));
    const std::string counter = undo + "\\LASTRUN.NUM";
    // A counter that does not exist yet gives no value, rather than run 0.
    EXPECT_FALSE(platform::readLastRun(counter).has_value());
    ASSERT_TRUE(platform::writeLastRun(counter, 41));
    EXPECT_EQ(tmp.read("TOLVANE/UNDO/LASTRUN.NUM"), "41\r\n");
    ASSERT_TRUE(platform::writeLastRun(counter, 42));
    EXPECT_EQ(platform::readLastRun(counter), 42u);
    EXPECT_EQ(tmp.list("TOLVANE/UNDO"), std::vector<std::string>{"LASTRUN.NUM"});
    // The last one is all digits but past 4294967295, the most that 32 bits hold. It has to be
    // refused, not wrapped to a smaller run number.
    for (const char* bad : {"", "abc\r\n", "99999999999\r\n"}) {
        tmp.write("TOLVANE/UNDO/LASTRUN.NUM", bad);
        EXPECT_FALSE(platform::readLastRun(counter).has_value()) << bad;
    }
}

#ifndef _WIN32

TEST_F(JournalFilesTest, ALinkAtTheNameIsNeitherWrittenNorRead) {
    ASSERT_TRUE(platform::makeJournalDirectory(undo));
    tmp.write("elsewhere", "not a journal");
    const std::string link = tmp.file("TOLVANE/UNDO/00000006.JNL");
    ASSERT_EQ(::symlink(tmp.file("elsewhere").c_str(), link.c_str()), 0);
    platform::JournalFile file;
    EXPECT_FALSE(file.create(platform::journalName(undo, 6)));
    EXPECT_FALSE(file.openForReading(platform::journalName(undo, 6)));
    // Length 0 makes this the harshest case: had the link been followed, the cut would have
    // emptied "elsewhere".
    EXPECT_FALSE(file.openForAppend(platform::journalName(undo, 6), 0));
    EXPECT_EQ(tmp.read("elsewhere"), "not a journal");
}

// Root's journal is root's alone, even in a tree the BBS's account owns;
// a journal another account owns is not read, nor added to.
TEST_F(JournalFilesTest, RootsJournalIsRootsAndAForeignOneRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: files given to other accounts";
    ASSERT_TRUE(platform::makeJournalDirectory(undo));
    const std::string dir = tmp.file("TOLVANE/UNDO");
    // The directory goes to account 1234 so that a journal taking its owner from the directory
    // would show. Directories do follow their parent, as MadeDirectoriesAreOwnedLikeTheirParent
    // expects.
    ASSERT_EQ(::chown(dir.c_str(), 1234, 1234), 0);
    {
        platform::JournalFile file;
        ASSERT_TRUE(file.create(platform::journalName(undo, 1)));
    }
    struct stat st {};
    ASSERT_EQ(::stat(tmp.file("TOLVANE/UNDO/00000001.JNL").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    tmp.write("TOLVANE/UNDO/00000002.JNL", "edited by the BBS");
    ASSERT_EQ(::chown(tmp.file("TOLVANE/UNDO/00000002.JNL").c_str(), 1234, 1234), 0);
    platform::JournalFile foreign;
    EXPECT_FALSE(foreign.openForReading(platform::journalName(undo, 2)));
    EXPECT_EQ(errno, platform::JOURNAL_FOREIGN_OWNER);
    EXPECT_EQ(foreign.refusedOwner(), 1234u);
    // errno is read again here, so no call that may change it can come between the refused open
    // and this line.
    EXPECT_NE(platform::journalErrorText(errno, foreign.refusedOwner()).find("uid 1234"),
              std::string::npos);
    // Again a length of 0, so an open that cut before checking the owner would leave the file
    // empty.
    EXPECT_FALSE(foreign.openForAppend(platform::journalName(undo, 2), 0));
    EXPECT_EQ(tmp.read("TOLVANE/UNDO/00000002.JNL"), "edited by the BBS");
}

TEST_F(JournalFilesTest, MadeDirectoriesAreOwnedLikeTheirParent) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: directories given to other accounts";
    ASSERT_EQ(::chown(tmp.path().c_str(), 1234, 1235), 0);
    ASSERT_TRUE(platform::makeJournalDirectory(undo));
    // TOLVANE takes its owner from the root of the tree, and UNDO ends up with the same one
    // through TOLVANE, made in the same call.
    for (const char* made : {"TOLVANE", "TOLVANE/UNDO"}) {
        struct stat st {};
        ASSERT_EQ(::stat(tmp.file(made).c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 1234u) << made;
        EXPECT_EQ(st.st_gid, 1235u) << made;
    }
}

#endif

}  // namespace
