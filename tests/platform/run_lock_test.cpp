// The run lock against a second real process: while one holds
// TOLVANE\CULLWARD.LCK, another is told it is held and by which process;
// once the holder has ended (the system let its lock go), it is taken.
#include "platform/run_lock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "support/test_platform.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#else
#include <windows.h>
#endif

namespace {

class RunLockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("CULLWARD_DRIVE_C", tmp.path().c_str(), 1);
        platform::clearNameCache();
        tmp.makeDir("TOLVANE");
    }
    void TearDown() override {
        ::unsetenv("CULLWARD_DRIVE_C");
        platform::clearNameCache();
    }
    testsupport::TempDir tmp;
    const std::string name = "C:\\TOLVANE\\CULLWARD.LCK";
};

#ifndef _WIN32

// The holder says it holds the lock through one pipe and ends when the
// other is closed: no sleep, no timing.
TEST_F(RunLockTest, ASecondProcessIsToldWhoHoldsIt) {
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        platform::RunLock lock;
        const char said = lock.take(name) == platform::RunLock::Taken::Yes ? 'y' : 'n';
        if (::write(ready[1], &said, 1) != 1)
            ::_exit(2);
        char end;
        while (::read(release[0], &end, 1) > 0) {
        }
        ::_exit(0);  // the lock goes with the process
    }
    ::close(ready[1]);
    ::close(release[0]);
    char said = 0;
    ASSERT_EQ(::read(ready[0], &said, 1), 1);
    ASSERT_EQ(said, 'y');

    platform::RunLock second;
    EXPECT_EQ(second.take(name), platform::RunLock::Taken::Held);
    EXPECT_EQ(second.holder(), static_cast<long>(holder));
    EXPECT_FALSE(second.held());

    ::close(release[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(second.take(name), platform::RunLock::Taken::Yes);
    EXPECT_TRUE(second.held());
    ::close(ready[0]);
}

// A link at the lock's name is not followed, and its target not made.
TEST_F(RunLockTest, ALinkAtItsNameIsRefused) {
    const std::string link = tmp.file("TOLVANE/CULLWARD.LCK");
    ASSERT_EQ(::symlink(tmp.file("elsewhere").c_str(), link.c_str()), 0);
    platform::RunLock lock;
    EXPECT_EQ(lock.take(name), platform::RunLock::Taken::Failed);
    EXPECT_FALSE(tmp.exists("elsewhere"));
}

#else

// A lock of LockFileEx's belongs to its handle: a second one of the same
// process meets it as another run would.
TEST_F(RunLockTest, ASecondHolderIsToldWhoHoldsIt) {
    platform::RunLock first;
    ASSERT_EQ(first.take(name), platform::RunLock::Taken::Yes);
    platform::RunLock second;
    EXPECT_EQ(second.take(name), platform::RunLock::Taken::Held);
    EXPECT_EQ(second.holder(), static_cast<long>(::GetCurrentProcessId()));
    first.release();
    EXPECT_EQ(second.take(name), platform::RunLock::Taken::Yes);
}

#endif

TEST_F(RunLockTest, MadeWhenMissingAndTakenAgainAfterRelease) {
    platform::RunLock lock;
    ASSERT_EQ(lock.take(name), platform::RunLock::Taken::Yes) << std::strerror(errno);
    EXPECT_TRUE(tmp.exists("TOLVANE/CULLWARD.LCK"));
    lock.release();
    EXPECT_EQ(lock.take(name), platform::RunLock::Taken::Yes);
}

TEST_F(RunLockTest, AMissingDirectoryFailsIt) {
    platform::RunLock lock;
    EXPECT_EQ(lock.take("C:\\NOWHERE\\CULLWARD.LCK"), platform::RunLock::Taken::Failed);
}

}  // namespace
