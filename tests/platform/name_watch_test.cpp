// The watch on a path's directories: a notice for any change to a component
// of the path, however far up, none for writes to the file itself or for
// other names in those directories ("/" and /tmp included, where other
// processes make files all the time), and no watch at all where it cannot be
// trusted. Only the names of this test's own directories count, which no
// other process touches, so silence can be relied on.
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
    // Where inotify is missing or its limits are reached, there is no watch
    // to test; the checks by name that replace it are tested with the file.
    void requireArmed(const NameWatch& watch) {
        if (!watch.armed())
            GTEST_SKIP() << "inotify cannot be had here (not built in, or its limits reached)";
    }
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
        requireArmed(watch);
        ASSERT_FALSE(watch.changed());
        row.change(tmp);
        EXPECT_TRUE(watch.changed());
    }
}

// A notice for every write of the file would make each write of a scan cost
// a look at the file system; so would one for every file another program
// makes beside it or anywhere up the path.
TEST_F(NameWatchTest, WritesToTheFileAndOtherNamesBesideThePathGiveNoNotice) {
    NameWatch watch(path());
    requireArmed(watch);
    NameWatch sibling(tmp.file("bbs/area/OTHER.CTL"));
    for (int i = 0; i < 50; ++i) {
        tmp.write("bbs/area/MESSAGE.CTL", "contents " + std::to_string(i));
        ASSERT_EQ(::chmod(path().c_str(), i % 2 ? 0600 : 0640), 0);
        tmp.write("bbs/area/OTHER.CTL", "other");
        ASSERT_EQ(::unlink(tmp.file("bbs/area/OTHER.CTL").c_str()), 0);
        tmp.write("bbs/NEWS.TXT", "n");
        ASSERT_EQ(::rename(tmp.file("bbs/NEWS.TXT").c_str(), tmp.file("NEWS.OLD").c_str()), 0);
    }
    EXPECT_FALSE(watch.changed());
    // The sibling's own name came and went: that watch heard it, from the
    // same events, which this one's questions did not take from it.
    EXPECT_TRUE(sibling.changed());
    EXPECT_FALSE(sibling.changed());
    EXPECT_FALSE(watch.changed());
}

TEST_F(NameWatchTest, ARelativePathIsNotWatchedAndAlwaysMayHaveChanged) {
    NameWatch watch("bbs/area/MESSAGE.CTL");
    EXPECT_FALSE(watch.armed());
    EXPECT_TRUE(watch.changed());
    EXPECT_TRUE(watch.changed());
}

}  // namespace
