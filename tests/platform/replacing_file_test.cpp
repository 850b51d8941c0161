// A file written beside its name and renamed over it: what stands at the
// name (a file, a symlink, a hard link) is replaced and never written
// through, nothing is left beside it, the name keeps what it held when the
// file is given up, a file that cannot be made there says so at once, and a
// new file takes its directory's owner. Each with and without unnamed
// (O_TMPFILE) files.
#include "platform/replacing_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file_rewrite.h"
#include "platform/files.h"
#include "support/file_faults.h"
#include "support/test_platform.h"

namespace {

// The parameter is handed to disableUnnamedCopies(): false leaves unnamed files allowed, true
// makes every copy a named one. Each test body runs once with either value.
class ReplacingFileTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        // The fault settings outlive a single test, so they are cleared on both sides of it: a
        // test that stops early at an ASSERT must not leave a fault armed for the next one.
        filefaults::reset();
        filefaults::disableUnnamedCopies(GetParam());
        path = dir.file("night.csv");
    }
    void TearDown() override { filefaults::reset(); }

    // A failed ASSERT in here returns only from this helper. The calling test goes on, and its own
    // checks of the directory then run as well.
    void writeWhole(const std::string& text) {
        platform::ReplacingFile file;
        ASSERT_TRUE(file.create(path)) << std::strerror(errno);
        ASSERT_TRUE(file.write(text));
        ASSERT_TRUE(file.commit()) << std::strerror(errno);
        EXPECT_FALSE(file.isOpen());
    }

    testsupport::TempDir dir;
    std::string path;
};

TEST_P(ReplacingFileTest, AnExistingFileIsReplacedAndNothingLeftBeside) {
    dir.write("night.csv", "last night\r\n");
    writeWhole("tonight\r\n");
    EXPECT_EQ(dir.read("night.csv"), "tonight\r\n");
    EXPECT_EQ(dir.list(), std::vector<std::string>{"night.csv"});
}

TEST_P(ReplacingFileTest, ASymlinkAtTheNameIsReplacedItsTargetUntouched) {
    dir.write("victim", "not yours\n");
    ASSERT_EQ(::symlink(dir.file("victim").c_str(), path.c_str()), 0);
    writeWhole("rows\r\n");
    struct stat st {};
    // lstat() looks at the name itself. stat() would follow a surviving symlink to the regular
    // file "victim" and the check below would pass wrongly.
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link itself is replaced";
    EXPECT_EQ(dir.read("night.csv"), "rows\r\n");
    EXPECT_EQ(dir.read("victim"), "not yours\n");
}

TEST_P(ReplacingFileTest, AHardLinkAtTheNameKeepsItsOtherNamesBytes) {
    dir.write("other", "shared\n");
    // Both names now lead to one inode, so bytes written in place through path would show up under
    // "other" too.
    ASSERT_EQ(::link(dir.file("other").c_str(), path.c_str()), 0);
    writeWhole("rows\r\n");
    EXPECT_EQ(dir.read("night.csv"), "rows\r\n");
    EXPECT_EQ(dir.read("other"), "shared\n");
}

TEST_P(ReplacingFileTest, AFileGivenUpLeavesTheNameAsItWas) {
    dir.write("night.csv", "last night\r\n");
    {
        // The inner block matters: the destructor has to run before the directory is looked at.
        platform::ReplacingFile file;
        ASSERT_TRUE(file.create(path));
        ASSERT_TRUE(file.write("half a report"));
    }  // never committed
    EXPECT_EQ(dir.read("night.csv"), "last night\r\n");
    EXPECT_EQ(dir.list(), std::vector<std::string>{"night.csv"});
}

TEST_P(ReplacingFileTest, AFullDiskFailsTheWriteAndTheCommitLeavesTheName) {
    dir.write("night.csv", "last night\r\n");
    platform::ReplacingFile file;
    ASSERT_TRUE(file.create(path));
    // Room for 4 bytes against a write of 10, so the failure comes partway through the text.
    filefaults::failTextWritesAfterBytes(4);
    errno = 0;
    EXPECT_FALSE(file.write("0123456789"));
    EXPECT_EQ(errno, ENOSPC);
    file.discard();
    // After discard() there is nothing left to put in place, so a commit must report failure and
    // not rename anything.
    EXPECT_FALSE(file.commit());
    EXPECT_EQ(dir.read("night.csv"), "last night\r\n");
    EXPECT_EQ(dir.list(), std::vector<std::string>{"night.csv"});
}

TEST_P(ReplacingFileTest, ACommitThatFailsLeavesTheName) {
    dir.write("night.csv", "last night\r\n");
    platform::ReplacingFile file;
    ASSERT_TRUE(file.create(path));
    ASSERT_TRUE(file.write("rows\r\n"));
    filefaults::failNextReplace();
    EXPECT_FALSE(file.commit());
    EXPECT_EQ(dir.read("night.csv"), "last night\r\n");
    // The file object is still alive here, so the failed commit itself must have removed the copy,
    // not the destructor.
    EXPECT_EQ(dir.list(), std::vector<std::string>{"night.csv"});
}

TEST_P(ReplacingFileTest, ANameThatCannotBeTakenIsFoundAtTheCreate) {
    dir.makeDir("taken");
    struct Case {
        std::string path;
        int error;
    };
    // A missing parent gives ENOENT; a directory standing at the name gives EISDIR, with or
    // without a trailing slash.
    for (const Case& c : {Case{dir.file("missing/night.csv"), ENOENT},
                          Case{dir.file("taken"), EISDIR}, Case{dir.file("taken/"), EISDIR}}) {
        SCOPED_TRACE(c.path);
        platform::ReplacingFile file;
        errno = 0;
        EXPECT_FALSE(file.create(c.path));
        EXPECT_EQ(errno, c.error);
        EXPECT_FALSE(file.isOpen());
    }
    EXPECT_EQ(dir.list(), std::vector<std::string>{"taken"});
    EXPECT_EQ(dir.list("taken"), std::vector<std::string>{});
}

// A directory the process may not write in: nothing made, EACCES. Run as
// nobody in a child, since root may write anywhere.
TEST_P(ReplacingFileTest, ADirectoryWithoutWritePermissionIsFoundAtTheCreate) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the child as nobody";
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The group goes first: once the user id is given up, the process may no longer change its
        // group. Exit code 2 tells a failed switch from a wrong result, which is 1.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        platform::ReplacingFile file;
        errno = 0;
        const bool made = file.create(path);
        ::_exit(!made && errno == EACCES ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(dir.list(), std::vector<std::string>{});
}

TEST_P(ReplacingFileTest, ANewFileTakesItsDirectorysOwner) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may give a file away";
    // A file made by root would normally belong to uid 0, so finding 65534 on it shows that the
    // owner was taken from the directory.
    ASSERT_EQ(::chown(dir.path().c_str(), 65534, 65534), 0);
    writeWhole("rows\r\n");
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
}

INSTANTIATE_TEST_SUITE_P(Copies, ReplacingFileTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Named" : "Unnamed"; });

}  // namespace
