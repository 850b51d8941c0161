// A text file's meta, read before a run removes or rewrites it, is what it
// takes to make the file again: its owner and group, its permission bits,
// its inode flags and every extended attribute, the ACL among them, byte for
// byte as the file system holds them.
#include "platform/file_meta.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "file_test_helpers.h"
#include "support/listed_attributes.h"

namespace {

using testsupport::Attributes;
using testsupport::attributesOf;
using testsupport::output;

class FileMetaTest : public filetest::DriveTest {
  protected:
    std::string textFile() {
        tmp.makeDir("AREA");
        const std::string path = tmp.file("AREA/00001.MES");
        std::ofstream(path, std::ios::binary) << "\x18SOM0\r\nhello\r\n";
        return path;
    }
};

TEST_F(FileMetaTest, GivesOwnerGroupModeAndEveryAttributeWithTheAclAmongThem) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving the file another owner needs root";
    const std::string path = textFile();
    if (::setxattr(path.c_str(), "user.cullward", "v\0x", 3, 0) != 0)
        GTEST_SKIP() << "the file system of the temporary directory takes no user.* attributes";
    if (!output("command -v setfacl"))
        GTEST_SKIP() << "setfacl is not installed (scripts/ensure-tools.sh tests installs acl)";
    if (!output("setfacl -m u:4321:r -- '" + path + "'"))
        GTEST_SKIP() << "the file system of the temporary directory takes no ACLs";
    ASSERT_EQ(::chown(path.c_str(), 1234, 5678), 0);
    ASSERT_EQ(::chmod(path.c_str(), 02640), 0);
    const Attributes expected = attributesOf(path);
    bool hasAcl = false;
    for (const auto& [name, value] : expected)
        hasAcl |= name == "system.posix_acl_access";
    ASSERT_TRUE(hasAcl) << "setfacl left no system.posix_acl_access";

    platform::FileMeta meta;
    ASSERT_TRUE(platform::readFileMeta("C:\\AREA\\00001.MES", meta)) << std::strerror(errno);
    EXPECT_EQ(meta.uid, 1234u);
    EXPECT_EQ(meta.gid, 5678u);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(meta.mode, st.st_mode & 07777);  // the ACL's mask sets the group bits
    EXPECT_EQ(meta.xattrs, expected);
}

// Inode flags where the file system keeps them: nodump is one that needs no
// capability beyond the owner's.
TEST_F(FileMetaTest, GivesTheInodeFlags) {
    const std::string path = textFile();
    if (!output("command -v chattr"))
        GTEST_SKIP() << "chattr is not installed (e2fsprogs)";
    if (!output("chattr +d -- '" + path + "'"))
        GTEST_SKIP() << "the file system of the temporary directory keeps no inode flags";
    platform::FileMeta meta;
    ASSERT_TRUE(platform::readFileMeta("C:\\AREA\\00001.MES", meta));
    constexpr uint32_t NODUMP = 0x40;  // FS_NODUMP_FL
    EXPECT_EQ(meta.attributes & NODUMP, NODUMP);
}

TEST_F(FileMetaTest, ReadsTheNameUnderTheCaseTheHostStoredItIn) {
    tmp.makeDir("area");
    std::ofstream(tmp.file("area/00001.mes")) << "x";
    ASSERT_EQ(::chmod(tmp.file("area/00001.mes").c_str(), 0604), 0);
    platform::FileMeta meta;
    ASSERT_TRUE(platform::readFileMeta("C:\\AREA\\00001.MES", meta));
    EXPECT_EQ(meta.mode, 0604u);
}

TEST_F(FileMetaTest, RefusesADirectoryAndAMissingFile) {
    tmp.makeDir("AREA");
    tmp.makeDir("AREA/DIR");
    platform::FileMeta meta;
    errno = 0;
    EXPECT_FALSE(platform::readFileMeta("C:\\AREA\\MISSING", meta));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(platform::readFileMeta("C:\\AREA\\DIR", meta));
}

}  // namespace
