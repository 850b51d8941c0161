// A header file's name is watched only on a local file system: on FUSE and
// network mounts a replacement made through another path raises no inotify
// event here, so the whole path is looked up before every write instead.
// The file system's type is faked through the platform layer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "file_test_helpers.h"
#include "platform/name_watch.h"
#include "platform/posix/safe_open.h"
#include "support/file_faults.h"

namespace {

using platform::RECORD_SIZE;
using platform::RecordFile;

// More checks than it takes for a file written often to be watched.
constexpr int CHECKS = 5000;

class WatchChoice : public filetest::DriveTest {
  protected:
    void SetUp() override {
        DriveTest::SetUp();
        tmp.makeDir("Area");
    }
    std::string path() const { return tmp.file("Area/Message.Ctl"); }
    static constexpr const char* NAME = "C:\\AREA\\MESSAGE.CTL";
};

TEST_F(WatchChoice, OnlyALocalFileSystemIsWatched) {
    struct Row {
        const char* what;
        long type;  // statfs f_type
        bool watched;
    };
    const Row rows[] = {
        {"ext4", 0xEF53, true},         {"XFS", 0x58465342, true},   {"Btrfs", 0x9123683E, true},
        {"tmpfs", 0x01021994, true},    {"ZFS", 0x2FC12FC1, true},   {"FUSE", 0x65735546, false},
        {"NFS", 0x6969, false},         {"SMB2", 0xFE534D42, false}, {"9P", 0x01021997, false},
        {"unknown", 0x12345678, false},
    };
    const bool inotify = platform::NameWatch(tmp.file("Area")).armed();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.watched && !inotify) {
            std::printf("skipped '%s': inotify cannot be had here\n", row.what);
            continue;
        }
        tmp.write("Area/Message.Ctl", std::string(2 * RECORD_SIZE, 'A'));
        filefaults::fakeFileSystemType(row.type);
        RecordFile file;
        ASSERT_TRUE(file.open(NAME));
        const long lookupsBefore = filefaults::headerNameLookups();
        for (int i = 0; i < CHECKS; ++i)
            ASSERT_TRUE(file.stillHolds(RECORD_SIZE));
        EXPECT_EQ(file.nameWatched(), row.watched);
        if (row.watched)
            continue;
        EXPECT_EQ(filefaults::headerNameLookups() - lookupsBefore, CHECKS);
        // However many checks came before, a file renamed over it is seen
        // at the next one.
        tmp.write("Area/New.Ctl", std::string(2 * RECORD_SIZE, 'B'));
        std::filesystem::rename(tmp.file("Area/New.Ctl"), path());
        EXPECT_FALSE(file.stillHolds(RECORD_SIZE));
    }
}

// The watch starts after the first few writes, not after thousands: an area
// where a rule picks a dozen messages is spared most of its lookups too.
TEST_F(WatchChoice, AFileWrittenAFewTimesIsWatched) {
    if (!platform::NameWatch(tmp.file("Area")).armed())
        GTEST_SKIP() << "inotify cannot be had here";
    tmp.write("Area/Message.Ctl", std::string(2 * RECORD_SIZE, 'A'));
    filefaults::fakeFileSystemType(0xEF53);
    RecordFile file;
    ASSERT_TRUE(file.open(NAME));
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE(file.stillHolds(RECORD_SIZE));
    EXPECT_TRUE(file.nameWatched());
}

// A header file's descriptor keeps the O_NONBLOCK it was opened with only
// on a local file system, where the flag changes nothing for a regular
// file's reads and writes; a FUSE or network server sees it, so there it is
// cleared. Either way the open tells the file's identity and length.
TEST_F(WatchChoice, OnlyALocalFileSystemKeepsTheNonBlockingFlag) {
    struct Row {
        const char* what;
        long type;  // statfs f_type
        bool kept;
    };
    const Row rows[] = {
        {"ext4", 0xEF53, true}, {"tmpfs", 0x01021994, true},    {"FUSE", 0x65735546, false},
        {"NFS", 0x6969, false}, {"unknown", 0x12345678, false},
    };
    tmp.write("Area/Message.Ctl", std::string(3 * RECORD_SIZE, 'A'));
    struct stat own {};
    ASSERT_EQ(::stat(path().c_str(), &own), 0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        filefaults::fakeFileSystemType(row.type);
        for (const int access : {O_RDONLY, O_RDWR}) {
            struct stat st {};
            const int fd = platform::detail::openRegularInPlace(path(), access, st);
            ASSERT_GE(fd, 0);
            const int flags = ::fcntl(fd, F_GETFL);
            EXPECT_EQ((flags & O_NONBLOCK) != 0, row.kept);
            EXPECT_EQ(flags & O_ACCMODE, access);
            EXPECT_EQ(st.st_ino, own.st_ino);
            EXPECT_EQ(st.st_size, static_cast<off_t>(3 * RECORD_SIZE));
            ::close(fd);
        }
    }
}

}  // namespace
