// Who may read and write a text file is the same after a purge as before:
// its ACL, its extended attributes and its mode are the original's, byte for
// byte; where the file system refuses to set them, the purge goes ahead only
// if the copy already has them. And a copy left at the temporary name is
// cleared by the next purge of that file, never followed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "msgbase/purge.h"
#include "msgbase_fixture.h"
#include "platform/exit_notes.h"
#include "platform/file_rewrite.h"
#include "platform/files.h"
#include "support/file_faults.h"
#include "support/listed_attributes.h"

namespace {

using filefaults::CopyCall;
using msgtest::marker;
using testsupport::attributesOf;
using testsupport::output;

std::string block(int slot) {
    return marker(slot) + "Message " + std::to_string(slot) + "\r\n";
}

const std::string BEFORE = block(0) + block(1) + block(2);
const std::string AFTER = block(0) + block(2);  // message 2 purged
constexpr long EXT4 = 0xEF53;
const char* const OWNER_AND_MODE = "the copy could not be given the file's owner and mode";
const char* const ATTRIBUTES = "the copy could not be given the file's ACL and extended attributes";

bool isRoot() {
    return ::geteuid() == 0;
}

bool setfacl(const std::string& args, const std::string& path) {
    return output("setfacl " + args + " -- '" + path + "'").has_value();
}

// The ACL as getfacl shows it, ids as numbers; the mode is compared apart.
std::string aclOf(const std::string& path) {
    return output("getfacl -cnp -- '" + path + "'").value_or("(getfacl failed)");
}

bool setAttribute(const std::string& path, const std::string& name, const std::string& value) {
    return ::lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) == 0;
}

// How the copy is made: unnamed or named, alone, or unnamed in a batch on a
// local disk (where it waits for the commit, made in a directory held open).
enum class Way { Unnamed, Named, Batched };

const char* nameOf(Way way) {
    switch (way) {
        case Way::Unnamed:
            return "unnamed copy";
        case Way::Named:
            return "named copy";
        case Way::Batched:
            return "unnamed copy in a batch";
    }
    return "";
}

class PurgeAttributesTest : public msgtest::AreaTest {
  protected:
    PurgeAttributesTest() { platform::clearExitNotes(); }
    ~PurgeAttributesTest() override {
        filefaults::reset();
        platform::clearExitNotes();
    }
    std::string textPath(const std::string& name) const { return tmp.file("GTMSGS/" + name); }
    std::string original() const { return textPath("00001.MES"); }
    // GTMSGS afresh (with a default ACL when given) and 00001.MES in it.
    void freshText(const std::string& defaultAcl = "") {
        platform::clearExitNotes();
        std::filesystem::remove_all(tmp.file("GTMSGS"));
        tmp.makeDir("GTMSGS");
        if (!defaultAcl.empty()) {
            ASSERT_TRUE(setfacl("-d -m " + defaultAcl, tmp.file("GTMSGS")));
        }
        writeText("00001.MES", BEFORE);
    }
    void chmodText(mode_t mode) const { ASSERT_EQ(::chmod(original().c_str(), mode), 0); }
    mode_t modeOf(const std::string& path) const {
        struct stat st {};
        EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    }
    // The mode this process's new files get (the copy's before it is set).
    mode_t freshMode() const {
        const std::string probe = textPath("probe");
        const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        const mode_t mode = modeOf(probe);
        ::close(fd);
        ::unlink(probe.c_str());
        return mode;
    }
    std::string notes() const { return platform::exitNotes(); }
    // Purges `message` the given way: the batch's copy is put in place by
    // its one flush (the file system taken for ext4, whatever it is).
    void purge(Way way, uint16_t message) {
        filefaults::disableUnnamedCopies(way == Way::Named);
        if (way != Way::Batched) {
            purgeMessageText(areaPath(), message);
            return;
        }
        filefaults::fakeFileSystemType(EXT4);
        const long flushedAlone = filefaults::copiesFlushedAlone();
        PendingPurge purges(areaPath());
        purges.add(message, 0);
        purges.finish();
        filefaults::fakeFileSystemType(0);
        EXPECT_EQ(filefaults::copiesFlushedAlone(), flushedAlone);
    }
    // Why the file system here cannot take what a test needs, or "".
    std::string whyNoAcls() {
        freshText();
        if (!output("command -v setfacl"))
            return "setfacl is not installed (scripts/ensure-tools.sh tests installs acl)";
        if (!setfacl("-m u:1234:rw", original()))
            return "the file system of the temporary directory takes no ACLs";
        return "";
    }
    std::string whyNoUserAttributes() {
        freshText();
        return setAttribute(original(), "user.probe", "x")
                   ? ""
                   : "the file system of the temporary directory takes no user.* attributes";
    }
};

TEST_F(PurgeAttributesTest, CopyKeepsTheModeTheAclAndEveryAttributeByteForByte) {
    if (const std::string why = whyNoAcls() + whyNoUserAttributes(); !why.empty())
        GTEST_SKIP() << why;
    struct Row {
        const char* what;
        bool needsRoot;
        mode_t mode;
        const char* acl;         // setfacl -m, after the chmod ("": none)
        const char* defaultAcl;  // the directory's, which the copy must not keep
        std::vector<std::pair<std::string, std::string>> attributes;
    };
    const std::string dosAttrib("0x21\0\x03\x00\xff\x7f", 9);
    const Row rows[] = {
        {"mode 0640, the door program's ACL entry and Samba's DOS attributes",
         false,
         0640,
         "u:1234:rw",
         "",
         {{"user.DOSATTRIB", dosAttrib}}},
        {"a group entry under a mask narrower than it", false, 0640, "g:5678:rw,m::r", "", {}},
        {"attributes alone: an empty one and a large one",
         false,
         0644,
         "",
         "",
         {{"user.empty", ""}, {"user.large", std::string(2000, 'L')}}},
        {"no ACL of its own in a directory with a default ACL", false, 0640, "", "u:1234:rwx", {}},
        {"set-group-id, another owner, an ACL and a trusted.* attribute",
         true,
         02750,
         "u:4321:r",
         "",
         {{"trusted.cullward", "kept"}}},
    };
    for (const Row& row : rows) {
        if (row.needsRoot && !isRoot()) {
            std::printf("skipped '%s': another owner and trusted.* need root\n", row.what);
            continue;
        }
        for (const Way way : {Way::Unnamed, Way::Named, Way::Batched}) {
            SCOPED_TRACE(std::string(row.what) + ", " + nameOf(way));
            freshText(row.defaultAcl);
            ASSERT_TRUE(setfacl("-b", original()));
            if (row.needsRoot) {
                ASSERT_EQ(::chown(original().c_str(), 1234, 5678), 0);
            }
            chmodText(row.mode);
            if (*row.acl != '\0') {
                ASSERT_TRUE(setfacl("-m " + std::string(row.acl), original()));
            }
            for (const auto& [name, value] : row.attributes)
                ASSERT_TRUE(setAttribute(original(), name, value)) << name;
            const std::string acl = aclOf(original());
            const mode_t mode = modeOf(original());
            const auto attributes = attributesOf(original());

            purge(way, 2);

            EXPECT_EQ(text("00001.MES"), AFTER);
            EXPECT_EQ(textDir(), std::vector<std::string>{"00001.MES"});
            EXPECT_EQ(aclOf(original()), acl);
            EXPECT_EQ(modeOf(original()), mode);
            EXPECT_EQ(attributesOf(original()), attributes);
            EXPECT_EQ(notes(), "");
        }
    }
}

// The set-user-id and set-group-id bits are the mode's too (a sysop may set
// the text files set-group-id to the BBS's group). The copy is made with the
// original's permission bits under a umask that leaves them whole, so it
// shows the very mode but for those bits: only a comparison of the whole
// mode sees that they are still missing.
TEST_F(PurgeAttributesTest, TheSetIdBitsAreKeptWhereTheCopyDiffersInThemAlone) {
    struct ScopedUmask {
        mode_t old = ::umask(022);
        ~ScopedUmask() { ::umask(old); }
    } umaskOfTheRun;
    for (const mode_t mode : {02644, 02600, 04600, 06640}) {
        for (const Way way : {Way::Unnamed, Way::Named, Way::Batched}) {
            char octal[8];
            std::snprintf(octal, sizeof octal, "%o", static_cast<unsigned>(mode));
            SCOPED_TRACE(std::string("mode ") + octal + ", " + nameOf(way));
            freshText();
            chmodText(mode);
            ASSERT_EQ(modeOf(original()), mode) << "the file system keeps no such mode";
            purge(way, 2);
            EXPECT_EQ(text("00001.MES"), AFTER);
            EXPECT_EQ(modeOf(original()), mode);
            EXPECT_EQ(notes(), "");
        }
    }
}

// The group's own bits stay as narrow as they were: an ACL's mask shows in
// the mode's group bits, and a copy given that mode without the ACL would
// give the whole group what only the mask allowed.
TEST_F(PurgeAttributesTest, GroupBitsAreNotWidenedByTheMask) {
    if (const std::string why = whyNoAcls(); !why.empty())
        GTEST_SKIP() << why;
    freshText();
    chmodText(0640);
    ASSERT_TRUE(setfacl("-m u:1234:rw", original()));
    purgeMessageText(areaPath(), 2);
    EXPECT_EQ(text("00001.MES"), AFTER);
    EXPECT_NE(aclOf(original()).find("\ngroup::r--\n"), std::string::npos) << aclOf(original());
    EXPECT_NE(aclOf(original()).find("user:1234:rw-"), std::string::npos);
}

// A file system without owners, modes or attributes answers their calls with
// ENOSYS, EOPNOTSUPP or EPERM (a security module with EACCES): the copy then
// goes ahead only when it already shows what the original has, and any other
// answer stops it.
TEST_F(PurgeAttributesTest, RefusedCallGoesAheadOnlyWhenTheCopyAlreadyMatches) {
    enum class Setup {
        SameMode,
        OtherMode,
        OtherOwner,
        DosAttrib,
        SameAclFromDir,
        ExtraAclFromDir
    };
    struct Row {
        const char* what;
        CopyCall call;
        int err;
        Setup setup;
        const char* leftBecause;  // nullptr: replaced
    };
    const Row rows[] = {
        {"no modes (FAT), same mode shown", CopyCall::Mode, ENOSYS, Setup::SameMode, nullptr},
        {"mode unsupported, same mode shown", CopyCall::Mode, EOPNOTSUPP, Setup::SameMode, nullptr},
        {"mode not permitted, same mode shown", CopyCall::Mode, EPERM, Setup::SameMode, nullptr},
        {"no modes, another mode shown", CopyCall::Mode, ENOSYS, Setup::OtherMode, OWNER_AND_MODE},
        // Another mode, so that the mode is set at all: a copy that already
        // shows the right one is left as it is.
        {"a disk error setting the mode", CopyCall::Mode, EIO, Setup::OtherMode, OWNER_AND_MODE},
        {"owner not permitted, same owner", CopyCall::Owner, EPERM, Setup::SameMode, nullptr},
        {"owner not permitted, another owner", CopyCall::Owner, EPERM, Setup::OtherOwner,
         OWNER_AND_MODE},
        {"owner unsupported, another owner", CopyCall::Owner, ENOSYS, Setup::OtherOwner,
         OWNER_AND_MODE},
        {"attributes unsupported, the same ACL from the directory", CopyCall::Attribute, EOPNOTSUPP,
         Setup::SameAclFromDir, nullptr},
        {"attributes denied by a security module, the same ACL from the directory",
         CopyCall::Attribute, EACCES, Setup::SameAclFromDir, nullptr},
        {"attributes unsupported, DOS attributes not kept", CopyCall::Attribute, EOPNOTSUPP,
         Setup::DosAttrib, ATTRIBUTES},
        {"attributes not permitted, the directory's ACL not taken away", CopyCall::Attribute, EPERM,
         Setup::ExtraAclFromDir, ATTRIBUTES},
        {"a full disk setting an attribute", CopyCall::Attribute, ENOSPC, Setup::DosAttrib,
         ATTRIBUTES},
    };
    const std::string noAcls = whyNoAcls();
    const std::string noAttributes = whyNoUserAttributes();
    for (const Row& row : rows) {
        const bool aclRow =
            row.setup == Setup::SameAclFromDir || row.setup == Setup::ExtraAclFromDir;
        const std::string why = row.setup == Setup::OtherOwner && !isRoot()
                                    ? "a file of another owner needs root"
                                : aclRow                        ? noAcls
                                : row.setup == Setup::DosAttrib ? noAttributes
                                                                : "";
        if (!why.empty()) {
            std::printf("skipped '%s': %s\n", row.what, why.c_str());
            continue;
        }
        for (const bool unnamed : {true, false}) {
            SCOPED_TRACE(std::string(row.what) + (unnamed ? ", unnamed copy" : ", named copy"));
            filefaults::reset();
            filefaults::disableUnnamedCopies(!unnamed);
            freshText(aclRow ? "u:1234:rw" : "");
            if (row.setup == Setup::ExtraAclFromDir) {
                ASSERT_TRUE(setfacl("-b", original()));
            }
            if (row.setup == Setup::OtherOwner) {
                ASSERT_EQ(::chown(original().c_str(), 1234, 5678), 0);
            }
            // The mode a new copy shows: only a mode call can make another.
            chmodText(row.setup == Setup::OtherMode ? 0640 : freshMode());
            if (row.setup == Setup::DosAttrib) {
                ASSERT_TRUE(setAttribute(original(), "user.DOSATTRIB", "0x20"));
            }
            const std::string acl = aclOf(original());
            filefaults::failCopyCalls(row.call, row.err);

            purgeMessageText(areaPath(), 2);

            EXPECT_EQ(textDir(), std::vector<std::string>{"00001.MES"});
            EXPECT_EQ(aclOf(original()), acl);
            if (row.leftBecause == nullptr) {
                EXPECT_EQ(text("00001.MES"), AFTER);
                EXPECT_EQ(notes(), "");
            } else {
                EXPECT_EQ(text("00001.MES"), BEFORE);
                EXPECT_NE(notes().find(std::string("00001.MES: message text left in place: ") +
                                       row.leftBecause),
                          std::string::npos)
                    << notes();
            }
        }
    }
}

// Whatever the purge does with the text file, an entry left at its
// temporary name goes first: unlinked, so a link there is never followed.
TEST_F(PurgeAttributesTest, StaleTemporaryEntryIsClearedWithoutBeingFollowed) {
    enum class Stale { LeftoverCopy, SymlinkOutside };
    struct Path {
        const char* what;
        Way way;
        uint16_t message;
        std::string textAfter;  // "": the text file is gone
    };
    const Path paths[] = {
        {"rewritten through an unnamed copy", Way::Unnamed, 2, AFTER},
        {"rewritten through a named copy", Way::Named, 2, AFTER},
        {"emptied and removed", Way::Unnamed, 0, ""},
        {"nothing to cut out of it", Way::Unnamed, 7, BEFORE},
        {"rewritten in a batch", Way::Batched, 2, AFTER},
        {"emptied and removed in a batch", Way::Batched, 0, ""},
    };
    const std::string outside = "a file outside the message base\n";
    for (const Stale stale : {Stale::LeftoverCopy, Stale::SymlinkOutside}) {
        for (const Path& path : paths) {
            SCOPED_TRACE(std::string(stale == Stale::LeftoverCopy ? "leftover copy, "
                                                                  : "symlink outside, ") +
                         path.what);
            tmp.write("victim", outside);
            ASSERT_EQ(::chmod(tmp.file("victim").c_str(), 0604), 0);
            tmp.makeDir("GTMSGS");
            // Message 0 stands for a file that holds only the target's block.
            const uint16_t message = path.message == 0 ? 1 : path.message;
            writeText("00001.MES", path.message == 0 ? block(0) : BEFORE);
            if (stale == Stale::LeftoverCopy)
                writeText("00001.$$$", block(0) + "half a co");
            else
                std::filesystem::create_symlink(tmp.file("victim"), textPath("00001.$$$"));

            purge(path.way, message);

            EXPECT_EQ(tmp.read("victim"), outside);
            EXPECT_EQ(modeOf(tmp.file("victim")), 0604u);
            if (path.textAfter.empty()) {
                EXPECT_EQ(textDir(), std::vector<std::string>{});
            } else {
                EXPECT_EQ(textDir(), std::vector<std::string>{"00001.MES"});
                EXPECT_EQ(text("00001.MES"), path.textAfter);
            }
            EXPECT_EQ(notes(), "");
            std::filesystem::remove_all(tmp.file("GTMSGS"));
        }
    }
}

}  // namespace
