// A removed file made again with its owner, group, mode and extended
// attributes (the ACL among them), and never through a link: at its name or
// at its temporary one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "file_test_helpers.h"
#include "platform/file_meta.h"
#include "platform/file_rewrite.h"

namespace {

using platform::RemakeOutcome;

// The same two files are spelled twice: as DOS names for platform::remakeFile, and as paths inside
// tmp for checking the result. The host directory is "Area" where the DOS name says AREA, so these
// tests also depend on a lookup that ignores case.
const char TEXT_NAME[] = "C:\\AREA\\00001.MES";
const char TEMPORARY_NAME[] = "C:\\AREA\\00001.$$$";
const char TEXT_FILE[] = "Area/00001.MES";
const char TEMPORARY_FILE[] = "Area/00001.$$$";

bool isRoot() {
    return ::geteuid() == 0;
}

// Asks for the running process's own ids, so that giving the file its owner and group needs no
// root.
platform::FileMeta ownMeta(uint32_t mode) {
    platform::FileMeta meta;
    meta.uid = ::geteuid();
    meta.gid = ::getegid();
    meta.mode = mode;
    return meta;
}

class RemadeFile : public filetest::DriveTest {
  protected:
    // The base SetUp has to be called, since this override replaces it and it clears the name
    // cache and any fault left switched on.
    void SetUp() override {
        DriveTest::SetUp();
        tmp.makeDir("Area");
    }
    std::vector<std::string> onlyTheText() const { return {"00001.MES"}; }
};

// Gives the raw value, zero bytes included, cut to the length the call reports. lgetxattr asks a
// link itself and not its target. Any failure gives "(none)", which covers a value longer than the
// 4096-byte buffer as well as a missing attribute.
std::string attribute(const std::string& path, const char* name) {
    std::string value(4096, '\0');
    const ssize_t got = ::lgetxattr(path.c_str(), name, value.data(), value.size());
    if (got < 0)
        return "(none)";
    value.resize(static_cast<std::size_t>(got));
    return value;
}

TEST_F(RemadeFile, ARemovedFileIsMadeAgainWithItsMode) {
    const platform::FileMeta meta = ownMeta(0640);
    // CRLF, a bare LF and a stray CR stand side by side, so any translation of line ends would
    // alter the bytes.
    const std::string bytes = "\x18SOM0\r\nfirst\r\n\x18SOM1\nbare LF\rstray\r\n";
    const auto result = platform::remakeFile(TEXT_NAME, TEMPORARY_NAME, bytes, meta);
    ASSERT_EQ(result.outcome, RemakeOutcome::Made) << result.reason;
    EXPECT_EQ(tmp.read(TEXT_FILE), bytes);
    EXPECT_EQ(tmp.list("Area"), onlyTheText());
    struct stat st {};
    ASSERT_EQ(::stat(tmp.file(TEXT_FILE).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(RemadeFile, ARemovedFileIsMadeAgainWithItsOwnerModeAndAttributes) {
    if (!isRoot())
        GTEST_SKIP() << "giving a file another owner needs root";
    // The attributes as another file of this file system holds them: a user
    // attribute and an access list, read back raw.
    const std::string model = tmp.file("model");
    tmp.write("model", "m");
    const std::string userValue = "DOS attributes";
    if (::setxattr(model.c_str(), "user.dosattrib", userValue.data(), userValue.size(), 0) != 0)
        GTEST_SKIP() << "this file system keeps no user attributes";
    // Where setfacl is missing or refused, the test goes on with the owner, mode and user
    // attribute alone.
    const bool acl =
        std::system(("setfacl -m u:1234:rw -- '" + model + "' 2>/dev/null").c_str()) == 0;
    platform::FileMeta meta;
    meta.uid = 1234;
    meta.gid = 5678;
    meta.mode = 0604;
    meta.xattrs.push_back({"user.dosattrib", userValue});
    const std::string aclValue = attribute(model, "system.posix_acl_access");
    if (acl)
        meta.xattrs.push_back({"system.posix_acl_access", aclValue});
    // The entry u:1234:rw raises the list's mask to rw, which stat shows as group bits of 6.
    // Keeping 0604 would ask for group bits of 0, at odds with the list.
    struct stat modelSt {};
    ASSERT_EQ(::stat(model.c_str(), &modelSt), 0);
    if (acl)
        meta.mode = modelSt.st_mode & 07777;  // the access list's mask sets the group bits
    // A default access list on the directory that the file never had.
    const bool defaultAcl =
        std::system(("setfacl -d -m u:4321:r -- '" + tmp.file("Area") + "' 2>/dev/null").c_str()) ==
        0;
    // The file must not inherit the directory's entry for user 4321. Were the default list refused
    // while the access list was taken, the last check would pass without testing that.
    EXPECT_EQ(defaultAcl, acl);
    const auto result = platform::remakeFile(TEXT_NAME, TEMPORARY_NAME, "text", meta);
    ASSERT_EQ(result.outcome, RemakeOutcome::Made) << result.reason;
    const std::string made = tmp.file(TEXT_FILE);
    struct stat st {};
    ASSERT_EQ(::stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);
    EXPECT_EQ(st.st_mode & 07777, meta.mode);
    EXPECT_EQ(attribute(made, "user.dosattrib"), userValue);
    EXPECT_EQ(attribute(made, "system.posix_acl_access"), acl ? aclValue : "(none)");
}

TEST_F(RemadeFile, ANameTheHostTookSinceIsLeftAlone) {
    const platform::FileMeta meta = ownMeta(0600);
    tmp.write(TEXT_FILE, "the host's own");
    auto result = platform::remakeFile(TEXT_NAME, TEMPORARY_NAME, "the run's", meta);
    EXPECT_EQ(result.outcome, RemakeOutcome::NameTaken);
    EXPECT_EQ(tmp.read(TEXT_FILE), "the host's own");
    EXPECT_EQ(tmp.list("Area"), onlyTheText());
    // A link there is the host's too, and is not followed.
    ASSERT_EQ(::unlink(tmp.file(TEXT_FILE).c_str()), 0);
    tmp.write("elsewhere", "not ours");
    // The link's target is an ordinary file, so a remake that wrote through the link would show up
    // as changed bytes in "elsewhere".
    ASSERT_EQ(::symlink(tmp.file("elsewhere").c_str(), tmp.file(TEXT_FILE).c_str()), 0);
    result = platform::remakeFile(TEXT_NAME, TEMPORARY_NAME, "the run's", meta);
    EXPECT_EQ(result.outcome, RemakeOutcome::NameTaken);
    EXPECT_EQ(tmp.read("elsewhere"), "not ours");
}

TEST_F(RemadeFile, ALeftoverAtTheTemporaryNameGoesAndNothingIsWrittenThroughIt) {
    const platform::FileMeta meta = ownMeta(0600);
    tmp.write("elsewhere", "not ours");
    ASSERT_EQ(::symlink(tmp.file("elsewhere").c_str(), tmp.file(TEMPORARY_FILE).c_str()), 0);
    // Opening the leftover for writing without removing it first would put the run's bytes into
    // "elsewhere".
    const auto result = platform::remakeFile(TEXT_NAME, TEMPORARY_NAME, "the run's", meta);
    ASSERT_EQ(result.outcome, RemakeOutcome::Made) << result.reason;
    EXPECT_EQ(tmp.read(TEXT_FILE), "the run's");
    EXPECT_EQ(tmp.read("elsewhere"), "not ours");
    EXPECT_EQ(tmp.list("Area"), onlyTheText());
}

}  // namespace
