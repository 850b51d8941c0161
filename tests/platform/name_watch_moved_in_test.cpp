// A header file packed elsewhere and moved in over the watched one (a rename
// from another directory, which the directory hears of as IN_MOVED_TO) is a
// change of the path's last component, and the watch must tell of it.
#include <gtest/gtest.h>
#include <stdio.h>

#include <filesystem>
#include <string>

#include "platform/name_watch.h"
#include "support/test_platform.h"

namespace {

TEST(NameWatchMovedIn, AHeaderFileMovedInFromAnotherDirectoryIsNoticed) {
    testsupport::TempDir tmp;
    std::filesystem::create_directories(tmp.file("bbs/area"));
    std::filesystem::create_directories(tmp.file("packer"));
    tmp.write("bbs/area/MESSAGE.CTL", "old");
    tmp.write("packer/MESSAGE.CTL", "packed");
    platform::NameWatch watch(tmp.file("bbs/area/MESSAGE.CTL"));
    if (!watch.armed())
        GTEST_SKIP() << "no inotify watch to be had here (none, or its limits reached)";
    // Whatever else happened in the watched directories so far is read away.
    watch.changed();
    ASSERT_EQ(
        ::rename(tmp.file("packer/MESSAGE.CTL").c_str(), tmp.file("bbs/area/MESSAGE.CTL").c_str()),
        0);
    EXPECT_TRUE(watch.changed());
}

}  // namespace
