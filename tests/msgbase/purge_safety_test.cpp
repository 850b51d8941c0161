// The purge on a real sysop's machine: the text file keeps its owner and mode,
// links at the temporary name are never written through, odd files are never
// waited on, and text the host appends meanwhile is never lost.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "msgbase/purge.h"
#include "msgbase_fixture.h"
#include "platform/exit_notes.h"
#include "platform/file_rewrite.h"
#include "support/file_faults.h"

namespace {

using msgtest::marker;

// Slots count from 0 and messages from 1, so block(1) holds the text of message 2, which is the
// block that a purge of message 2 cuts out.
std::string block(int slot) {
    return marker(slot) + "Message " + std::to_string(slot) + "\r\n";
}

const std::string BEFORE = block(0) + block(1) + block(2);
const std::string AFTER = block(0) + block(2);  // message 2 purged

class PurgeSafetyTest : public msgtest::AreaTest {
  protected:
    PurgeSafetyTest() { platform::clearExitNotes(); }
    ~PurgeSafetyTest() override {
        filefaults::reset();
        platform::clearExitNotes();
    }
    std::string textPath(const std::string& name) const { return tmp.file("GTMSGS/" + name); }
    struct stat statOf(const std::string& name) const {
        struct stat st {};
        EXPECT_EQ(::lstat(textPath(name).c_str(), &st), 0) << name;
        return st;
    }
    bool noteSays(const std::string& words) const {
        return platform::exitNotes().find(words) != std::string::npos;
    }
};

bool isRoot() {
    return ::geteuid() == 0;
}

// Rows that need root are skipped one at a time, so the row with the process's own ids still runs
// for an ordinary user.
TEST_F(PurgeSafetyTest, ReplacementKeepsOwnerGroupAndMode) {
    struct Case {
        const char* what;
        bool needsRoot;
        uid_t uid;
        gid_t gid;
        mode_t mode;
    };
    const Case cases[] = {
        {"the BBS's own user and group", true, 1234, 5678, 0660},
        {"private text stays private", false, ::geteuid(), ::getegid(), 0600},
        {"set-group-id bit kept", true, 1234, 5678, 02640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !isRoot()) {
            std::printf("skipped '%s': chown to another user needs root\n", c.what);
            continue;
        }
        writeText("00001.MES", BEFORE);
        ASSERT_EQ(::chown(textPath("00001.MES").c_str(), c.uid, c.gid), 0);
        // The mode is set after the owner, because chown may clear the set-group-id bit that the
        // last row wants to see kept.
        ASSERT_EQ(::chmod(textPath("00001.MES").c_str(), c.mode), 0);
        purgeMessageText(areaPath(), 2);
        EXPECT_EQ(text("00001.MES"), AFTER);
        const struct stat st = statOf("00001.MES");
        EXPECT_EQ(st.st_uid, c.uid);
        EXPECT_EQ(st.st_gid, c.gid);
        // The mask drops the file type but keeps the set-id and sticky bits: a file of mode 02640
        // compares as 02640, not 0640.
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(textDir(), std::vector<std::string>{"00001.MES"});
    }
}

// A run that is not root cannot give a copy someone else's file: the
// original stays as it is, and the note at exit says which file and why.
TEST_F(PurgeSafetyTest, OwnerThatCannotBeKeptLeavesTheFileAndSaysSo) {
    if (!isRoot())
        GTEST_SKIP() << "making a file owned by another user needs root";
    writeText("00001.MES", BEFORE);
    ASSERT_EQ(::chown(textPath("00001.MES").c_str(), 1234, 5678), 0);
    // The next three modes let the unprivileged child read the file, reach the directory and
    // create a copy in it. Without them the purge could fail earlier, for a reason other than the
    // owner.
    ASSERT_EQ(::chmod(textPath("00001.MES").c_str(), 0666), 0);
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(tmp.file("GTMSGS").c_str(), 0777), 0);
    // Root is given up in a child process, since it cannot be taken back and the parent still
    // needs it for the rest of the test run.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first: after setuid the process would no longer have the right to change
        // its group.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        purgeMessageText(areaPath(), 2);
        // The notes live in the child's own memory, so they are checked here and only the exit
        // status carries the result to the parent. The child leaves through _exit, so it runs no
        // destructors and the temporary directory stays for the parent's checks.
        const bool said = noteSays(
            "00001.MES: message text left in place: the copy could "
            "not be given the file's owner and mode");
        if (!said)
            std::fprintf(stderr, "notes: %s\n", platform::exitNotes().c_str());
        ::_exit(said ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: could not drop root, 4: no note";
    EXPECT_EQ(text("00001.MES"), BEFORE);
    EXPECT_EQ(statOf("00001.MES").st_uid, 1234u);
    EXPECT_EQ(textDir(), std::vector<std::string>{"00001.MES"});
}

TEST_F(PurgeSafetyTest, LinkAtTheTemporaryNameIsNeverWrittenThrough) {
    const std::string victimBytes = "a file outside the message base\n";
    for (const bool unnamed : {true, false}) {
        for (const bool symbolic : {true, false}) {
            SCOPED_TRACE(std::string(symbolic ? "symlink" : "hard link") +
                         (unnamed ? ", unnamed copy" : ", named copy"));
            tmp.write("victim", victimBytes);
            writeText("00001.MES", BEFORE);
            const std::string stale = textPath("00001.$$$");
            if (symbolic)
                std::filesystem::create_symlink(tmp.file("victim"), stale);
            else
                std::filesystem::create_hard_link(tmp.file("victim"), stale);
            filefaults::disableUnnamedCopies(!unnamed);
            purgeMessageText(areaPath(), 2);
            EXPECT_EQ(tmp.read("victim"), victimBytes);
            EXPECT_EQ(text("00001.MES"), AFTER);
            EXPECT_EQ(textDir(), std::vector<std::string>{"00001.MES"});
        }
    }
}

// Anything at a text file's name that is not a regular file is never opened
// in a way that could wait, and never replaced.
TEST_F(PurgeSafetyTest, OddFileAtTheTextNameIsLeftAloneAndNamed) {
    struct Case {
        const char* what;
        // A plain function pointer is enough, as the lambdas capture nothing. An ASSERT that fails
        // inside one leaves only that lambda, not the test.
        void (*make)(const std::string& path);
    };
    const Case cases[] = {
        {"FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
        {"directory", [](const std::string& p) { std::filesystem::create_directory(p); }},
        {"symlink to a FIFO",
         [](const std::string& p) {
             // The FIFO itself sits beside the link as 00001.MES.fifo, so the checks below ask for
             // single names and do not compare the whole directory.
             ASSERT_EQ(::mkfifo((p + ".fifo").c_str(), 0644), 0);
             std::filesystem::create_symlink(p + ".fifo", p);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::clearExitNotes();
        std::filesystem::remove_all(tmp.file("GTMSGS"));
        tmp.makeDir("GTMSGS");
        c.make(textPath("00001.MES"));
        // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so
        // a purge that opened it that way would hang the test instead of failing it.
        purgeMessageText(areaPath(), 2);  // returns: nothing waits on the FIFO
        EXPECT_TRUE(
            std::filesystem::exists(std::filesystem::symlink_status(textPath("00001.MES"))));
        EXPECT_FALSE(std::filesystem::exists(textPath("00001.$$$")));
        EXPECT_TRUE(noteSays("00001.MES: message text left in place:"));
    }
}

// The host BBS appends new messages to the last text file of an area: what
// it adds while the copy is made is never lost.
TEST_F(PurgeSafetyTest, TextAppendedDuringTheCopyIsKept) {
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed copy" : "named copy");
        writeText("00001.MES", BEFORE);
        filefaults::disableUnnamedCopies(!unnamed);
        int appends = 0;
        filefaults::beforeRewriteReplace([&] {
            if (appends++ == 0) {
                const int fd = ::open(textPath("00001.MES").c_str(), O_WRONLY | O_APPEND);
                ASSERT_GE(fd, 0);
                const std::string more = block(3);
                ASSERT_EQ(::write(fd, more.data(), more.size()), static_cast<ssize_t>(more.size()));
                ::close(fd);
            }
        });
        purgeMessageText(areaPath(), 2);
        EXPECT_EQ(appends, 2) << "the copy is made again from the new contents";
        EXPECT_EQ(text("00001.MES"), AFTER + block(3));
        EXPECT_EQ(textDir(), std::vector<std::string>{"00001.MES"});
        EXPECT_EQ(platform::exitNotes(), "");
    }
}

TEST_F(PurgeSafetyTest, FileThatKeepsChangingIsLeftAsItIsAndNamed) {
    writeText("00001.MES", BEFORE);
    std::string expected = BEFORE;
    filefaults::beforeRewriteReplace([&] {
        const std::string more = "a line the host added\r\n";
        expected += more;
        const int fd = ::open(textPath("00001.MES").c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, more.data(), more.size()), static_cast<ssize_t>(more.size()));
        ::close(fd);
    });
    purgeMessageText(areaPath(), 2);
    EXPECT_EQ(text("00001.MES"), expected);
    EXPECT_EQ(textDir(), std::vector<std::string>{"00001.MES"});
    EXPECT_TRUE(noteSays("00001.MES: message text left in place: it kept changing"));
}

TEST_F(PurgeSafetyTest, FileReplacedByTheHostDuringTheCopyIsNotOverwritten) {
    writeText("00001.MES", BEFORE);
    const std::string hosts = block(0) + block(1) + block(5);
    bool replaced = false;
    filefaults::beforeRewriteReplace([&] {
        if (replaced)
            return;
        replaced = true;
        tmp.write("GTMSGS/host.new", hosts);
        std::filesystem::rename(textPath("host.new"), textPath("00001.MES"));
    });
    purgeMessageText(areaPath(), 2);
    EXPECT_EQ(text("00001.MES"), block(0) + block(5));
}

// Until the copy is complete and flushed it has no name, so a run killed at
// that moment leaves nothing in GTMSGS.
TEST_F(PurgeSafetyTest, UnnamedCopyLeavesNoNameWhileItIsMade) {
    writeText("00001.MES", BEFORE);
    std::vector<std::string> during;
    filefaults::beforeRewriteReplace([&] { during = textDir(); });
    purgeMessageText(areaPath(), 2);
    EXPECT_EQ(during, std::vector<std::string>{"00001.MES"});
    EXPECT_EQ(text("00001.MES"), AFTER);
}

TEST_F(PurgeSafetyTest, NoteShowsControlBytesOfTheAreaPathAsQuestionMarks) {
    // ESC ]0; up to BEL is the sequence that sets a terminal's window title, so a note printed
    // with these bytes intact would act on the terminal. Only the two control bytes turn into
    // question marks; the printable part stays readable.
    const std::string dir = "odd\x1b]0;title\x07";
    tmp.makeDir(dir + "/GTMSGS");
    // A FIFO at the text name is a simple way to make the purge leave a note that contains the
    // area path.
    ASSERT_EQ(::mkfifo(tmp.file(dir + "/GTMSGS/00001.MES").c_str(), 0644), 0);
    purgeMessageText(tmp.path() + "/" + dir + "/", 1);
    const std::string notes = platform::exitNotes();
    EXPECT_NE(notes.find("odd?]0;title?"), std::string::npos) << notes;
    EXPECT_EQ(notes.find('\x1b'), std::string::npos);
}

}  // namespace
