// DOS names on Windows: at home as spelled, or under the folder a drive
// mapping names.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "support/test_platform.h"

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

namespace {

// A name's bytes are code page 437: "C:\<C3 A9>\" is the folder ├⌐, and the
// folder é (the bytes read as UTF-8) only where there is no ├⌐. Both there,
// the name is refused; bytes that are not UTF-8 read one way only.
class DosNameReadingsOnWindows : public ::testing::Test {
  protected:
    void SetUp() override { setenv("CULLWARD_DRIVE_C", dir.path().c_str(), 1); }
    void TearDown() override { unsetenv("CULLWARD_DRIVE_C"); }

    // A folder made under its wide name, as Explorer or a copy tool makes it.
    void makeFolder(const std::wstring& name) const {
        const std::wstring root(dir.path().begin(), dir.path().end());
        ASSERT_NE(::CreateDirectoryW((root + L"\\" + name).c_str(), nullptr), 0);
    }
    // The host path of a folder right under the drive's root.
    std::string expected(const char* utf8) const {
        return platform::resolveDosName("C:\\") + "\\" + utf8;
    }

    testsupport::TempDir dir;
};

const char* const AREA = "C:\\\xC3\xA9";  // ├⌐ in code page 437
const char* const CP437_READING = "\u251C\u2310";
const char* const UTF8_READING = "\u00E9";

TEST_F(DosNameReadingsOnWindows, CodePage437IsTheFolderWhenItIsThere) {
    makeFolder(L"\u251C\u2310");
    EXPECT_EQ(platform::resolveDosName(AREA), expected(CP437_READING));
}

TEST_F(DosNameReadingsOnWindows, TheUtf8ReadingOnlyWhereTheFirstFindsNothing) {
    makeFolder(L"\u00E9");
    EXPECT_EQ(platform::resolveDosName(AREA), expected(UTF8_READING));
    // Found under neither, a name keeps its code page 437 reading.
    EXPECT_EQ(platform::resolveDosName("C:\\\xC3\xA9X"), expected("\u251C\u2310X"));
}

TEST_F(DosNameReadingsOnWindows, BothFoldersRefuseTheName) {
    makeFolder(L"\u251C\u2310");
    makeFolder(L"\u00E9");
    errno = 0;
    EXPECT_EQ(platform::resolveDosName(std::string(AREA) + "\\MESSAGE.CTL"), "");
    EXPECT_EQ(errno, platform::AMBIGUOUS_NAME);
    EXPECT_EQ(platform::lastAmbiguousName().first, expected(CP437_READING));
    EXPECT_EQ(platform::lastAmbiguousName().second, expected(UTF8_READING));
    EXPECT_EQ(platform::openErrorText(errno), "ambiguous name: both " + expected(CP437_READING) +
                                                  " and " + expected(UTF8_READING) + " exist");
    platform::RecordFile records;
    errno = 0;
    EXPECT_FALSE(records.open(std::string(AREA) + "\\MESSAGE.CTL"));
    EXPECT_EQ(errno, platform::AMBIGUOUS_NAME);
}

// 0x82 is é in code page 437 and no UTF-8 at all: one reading, whatever else
// is there.
TEST_F(DosNameReadingsOnWindows, BytesThatAreNotUtf8ReadOneWay) {
    makeFolder(L"\u00E9");
    makeFolder(L"\u00C3\u00A9");
    EXPECT_EQ(platform::resolveDosName("C:\\\x82"), expected(UTF8_READING));
}

}  // namespace
