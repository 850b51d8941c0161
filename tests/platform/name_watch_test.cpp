// The watch on a path's directories: a notice for any change to a component
// of the path, however far up, none for writes to the file itself, and no
// watch at all where it cannot be trusted. The watch also hears of whatever
// else happens in those directories ("/" and /tmp included, where other
// tests run at the same time): a notice may come without a change to this
// path, which only costs a look at the file system, so no test here relies
// on silence.
#include "platform/name_watch.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/posix/signal_notices.h"
#include "support/test_platform.h"

namespace {

using platform::NameWatch;

class NameWatchTest : public testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(tmp.file("bbs/area"));
        tmp.write("bbs/area/MESSAGE.CTL", "x");
    }
    std::string path() const { return tmp.file("bbs/area/MESSAGE.CTL"); }
    testsupport::TempDir tmp;
};

TEST_F(NameWatchTest, QuietUntilAComponentOfThePathChanges) {
    struct Row {
        const char* name;
        void (*change)(const testsupport::TempDir&);
    };
    const Row rows[] = {
        {"the file renamed over",
         [](const testsupport::TempDir& t) {
             t.write("bbs/area/NEW.CTL", "y");
             ASSERT_EQ(::rename(t.file("bbs/area/NEW.CTL").c_str(),
                                t.file("bbs/area/MESSAGE.CTL").c_str()),
                       0);
         }},
        {"the file removed",
         [](const testsupport::TempDir& t) {
             ASSERT_EQ(::unlink(t.file("bbs/area/MESSAGE.CTL").c_str()), 0);
         }},
        {"its directory renamed",
         [](const testsupport::TempDir& t) {
             ASSERT_EQ(::rename(t.file("bbs/area").c_str(), t.file("bbs/old").c_str()), 0);
         }},
        {"a directory two levels up renamed",
         [](const testsupport::TempDir& t) {
             ASSERT_EQ(::rename(t.file("bbs").c_str(), t.file("bbs.old").c_str()), 0);
         }},
        {"a directory on the way replaced by a link",
         [](const testsupport::TempDir& t) {
             std::filesystem::create_directories(t.file("elsewhere/area"));
             ASSERT_EQ(::rename(t.file("bbs").c_str(), t.file("bbs.old").c_str()), 0);
             ASSERT_EQ(::symlink(t.file("elsewhere").c_str(), t.file("bbs").c_str()), 0);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all(tmp.file("bbs"));
        std::filesystem::remove_all(tmp.file("bbs.old"));
        std::filesystem::remove_all(tmp.file("elsewhere"));
        SetUp();
        NameWatch watch(path());
        ASSERT_TRUE(watch.armed());
        for (int i = 0; i < 100 && watch.changed(); ++i) {
        }
        row.change(tmp);
        EXPECT_TRUE(watch.changed());
    }
}

// A notice for every write of the file would make each write of a scan cost
// a signal and a look at the file system.
TEST_F(NameWatchTest, WritingTheFileItselfGivesNoNotice) {
    NameWatch watch(path());
    ASSERT_TRUE(watch.armed());
    const long before = platform::nameWatchNotices();
    for (int i = 0; i < 500; ++i) {
        tmp.write("bbs/area/MESSAGE.CTL", "contents " + std::to_string(i));
        ASSERT_EQ(::chmod(path().c_str(), i % 2 ? 0600 : 0640), 0);
    }
    EXPECT_LT(platform::nameWatchNotices() - before, 50) << "only what other tests do";
}

TEST_F(NameWatchTest, ARelativePathIsNotWatchedAndAlwaysMayHaveChanged) {
    NameWatch watch("bbs/area/MESSAGE.CTL");
    EXPECT_FALSE(watch.armed());
    EXPECT_TRUE(watch.changed());
    EXPECT_TRUE(watch.changed());
}

}  // namespace
