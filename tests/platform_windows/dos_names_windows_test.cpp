// DOS names on Windows: at home as spelled, or under the folder a drive
// mapping names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/files.h"

namespace {

struct NameCase {
    const char* mapping;  // CULLWARD_DRIVE_C, or nullptr
    const char* dosName;
    const char* hostPath;
};

class DosNamesOnWindows : public ::testing::TestWithParam<NameCase> {
  protected:
    void TearDown() override { unsetenv("CULLWARD_DRIVE_C"); }
};

TEST_P(DosNamesOnWindows, ResolveAsTheDriveStandsFor) {
    const NameCase& c = GetParam();
    if (c.mapping != nullptr)
        setenv("CULLWARD_DRIVE_C", c.mapping, 1);
    else
        unsetenv("CULLWARD_DRIVE_C");
    EXPECT_EQ(platform::resolveDosName(c.dosName), c.hostPath);
    EXPECT_EQ(platform::unmappedDriveNote(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DosNamesOnWindows,
    ::testing::Values(
        NameCase{nullptr, "C:\\BBS\\AREA1\\MESSAGE.CTL", "C:\\BBS\\AREA1\\MESSAGE.CTL"},
        NameCase{nullptr, "c:/bbs/gtmdir.bbs", "C:\\bbs\\gtmdir.bbs"},
        NameCase{nullptr, "C:\\BBS\\", "C:\\BBS\\"},
        NameCase{"D:\\retro\\bbs", "C:\\BBS\\GTMDIR.BBS", "D:\\retro\\bbs\\BBS\\GTMDIR.BBS"},
        NameCase{"D:\\retro\\bbs\\", "C:\\BBS", "D:\\retro\\bbs\\BBS"},
        // ".." never climbs out of the folder the drive stands for.
        NameCase{"D:\\retro\\bbs", "C:\\..\\..\\WINDOWS\\X", "D:\\retro\\bbs\\WINDOWS\\X"},
        NameCase{nullptr, "C:\\BBS\\.\\AREA1\\..\\AREA2\\M", "C:\\BBS\\AREA2\\M"},
        NameCase{"D:\\", "C:\\BBS", "D:\\BBS"}));

}  // namespace
