// Files a run makes new in the BBS's tree belong to the tree's owner, so a
// root run never shuts the BBS's own account out of them; and a log that
// another account owns is named with the command that mends it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/area_directory.h"
#include "run/activity_log.h"
#include "run/run_fixture.h"

namespace {

const std::string LOG = "BBS/TOLVANE/CULLWARD.LOG";
const std::string WORKING_COPY = "BBS/TOLVANE/$$CW$$.$$$";
// The account and group Debian gives to nobody.
constexpr uid_t NOBODY = 65534;
constexpr gid_t NOGROUP = 65534;

struct stat statOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

mode_t currentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

class TreeOwnerTest : public RunTest {
  protected:
    void SetUp() override {
        RunTest::SetUp();
        context.bbsRoot = "C:\\BBS\\";
        context.options.logging = true;
    }

    // The tree as the README's setups have it: every directory and file of
    // the BBS owned by its own account.
    void giveTreeToNobody() {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.file("BBS")))
            ASSERT_EQ(::lchown(entry.path().c_str(), NOBODY, NOGROUP), 0);
        ASSERT_EQ(::chown(dir.file("BBS").c_str(), NOBODY, NOGROUP), 0);
    }

    void expectOwnedByNobody(const std::string& relative, mode_t mode) {
        const struct stat st = statOf(dir.file(relative));
        EXPECT_EQ(st.st_uid, NOBODY) << relative;
        EXPECT_EQ(st.st_gid, NOGROUP) << relative;
        EXPECT_EQ(st.st_mode & 07777, mode & ~currentUmask()) << relative;
    }
};

TEST_F(TreeOwnerTest, LogMadeByARootRunBelongsToTheTreesOwner) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a tree owned by another account needs root to make";
    giveTreeToNobody();

    openActivityLog(context);
    ASSERT_TRUE(context.log.isOpen());
    EXPECT_TRUE(context.log.close());

    expectOwnedByNobody(LOG, 0666);
    EXPECT_EQ(dir.read(LOG), "\r\n01-15-105 08:05 CULLWARD 3.1 Begins");
}

// A log that exists keeps its owner: only a new one is given the tree's.
TEST_F(TreeOwnerTest, ExistingLogKeepsItsOwner) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a tree owned by another account needs root to make";
    dir.write(LOG, "\r\nearlier");
    ASSERT_EQ(::chown(dir.file(LOG).c_str(), 1234, 5678), 0);
    giveTreeToNobody();
    ASSERT_EQ(::chown(dir.file(LOG).c_str(), 1234, 5678), 0);

    openActivityLog(context);
    ASSERT_TRUE(context.log.isOpen());
    EXPECT_TRUE(context.log.close());

    EXPECT_EQ(statOf(dir.file(LOG)).st_uid, 1234u);
    EXPECT_EQ(statOf(dir.file(LOG)).st_gid, 5678u);
}

TEST_F(TreeOwnerTest, WorkingCopyAndTheDirectoryMadeForItBelongToTheTreesOwner) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a tree owned by another account needs root to make";
    dir.write("BBS/GTMDIR.BBS", "AREA1 C:\\BBS\\AREA1\\ First area\r\n");
    for (const bool tolvaneMissing : {false, true}) {
        SCOPED_TRACE(tolvaneMissing ? "TOLVANE made for the copy" : "TOLVANE there");
        if (tolvaneMissing)
            std::filesystem::remove_all(dir.file("BBS/TOLVANE"));
        platform::clearNameCache();
        giveTreeToNobody();

        AreaDirectory areas;
        ASSERT_TRUE(areas.open("C:\\BBS\\GTMDIR.BBS", "C:\\BBS\\"));
        ASSERT_TRUE(dir.exists(WORKING_COPY));
        expectOwnedByNobody(WORKING_COPY, 0666);
        if (tolvaneMissing)
            expectOwnedByNobody("BBS/TOLVANE", 0777);
        ASSERT_TRUE(areas.next().has_value());
        std::filesystem::remove(dir.file(WORKING_COPY));
    }
}

// The line a run as nobody says of a log it cannot open, from a child that
// gives up root first; "" when it said none.
std::string unopenableLogLine(RunContext& context) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        if (::setgid(NOGROUP) != 0 || ::setuid(NOBODY) != 0)
            ::_exit(3);
        std::string said;
        context.lines = NightLines(true, [&said](std::string_view line) { said += line; }, {});
        openActivityLog(context);
        const bool logging = context.options.logging;
        if (::write(pipeFds[1], said.data(), said.size()) != static_cast<ssize_t>(said.size()))
            ::_exit(4);
        ::_exit(logging ? 5 : 0);
    }
    ::close(pipeFds[1]);
    std::string said;
    char buffer[512];
    for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<std::size_t>(got));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "3: could not drop root, 4: pipe, 5: the log opened; status " << status;
    return said;
}

const std::string REFUSED =
    "cullward: Unable To Open C:\\BBS\\TOLVANE\\CULLWARD.LOG (No Logging Will Be Provided This "
    "Session): Permission denied";

// The sysop moved the nightly run from root to the BBS's account: the log
// a root run made (before runs gave it the tree's owner) shuts that account
// out, and the line says whose it is and how to give it over.
TEST_F(TreeOwnerTest, LogOwnedByAnotherAccountNamesItsOwnerAndTheChownThatMendsIt) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a log owned by another account than the run's needs root to make";
    dir.write(LOG, "\r\nearlier");
    giveTreeToNobody();
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chown(dir.file(LOG).c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(dir.file(LOG).c_str(), 0640), 0);

    EXPECT_EQ(unopenableLogLine(context),
              REFUSED +
                  "; it is owned by root (uid 0), not by nobody (uid 65534) that runs this: " +
                  "chown nobody " + dir.file(LOG) + "\n");
    EXPECT_EQ(dir.read(LOG), "\r\nearlier");
}

// Refused for another reason than its owner (its own mode): no chown would
// mend it, and none is named.
TEST_F(TreeOwnerTest, LogOfTheRunsOwnAccountThatItMayNotWriteNamesNoChown) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a run as another account needs root to start";
    dir.write(LOG, "\r\nearlier");
    giveTreeToNobody();
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(dir.file(LOG).c_str(), 0440), 0);

    EXPECT_EQ(unopenableLogLine(context), REFUSED + "\n");
}

}  // namespace
