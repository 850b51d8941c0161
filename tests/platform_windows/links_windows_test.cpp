// Reparse points on the way to a file on Windows: a folder that is a symbolic
// link or junction is passed only when the running account, the
// Administrators or SYSTEM own it. Wine shows no owner of a reparse point
// (nor makes one of a folder a test could own apart), so the question each
// folder is asked is answered by the test; the opens, removals and rewrites
// behind it are the system's own.
#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <memory>
#include <string>

#include "platform/file_rewrite.h"
#include "platform/files.h"
#include "platform/link_trust.h"
#include "platform/system_calls.h"
#include "platform/windows/win_files.h"
#include "support/test_platform.h"

namespace {

bool gTrusted = false;

// A folder named LINK is a reparse point, owned as the test says.
platform::detail::ReparseAnswer answer(const std::wstring& fullPath) {
    platform::detail::ReparseAnswer a;
    const std::size_t slash = fullPath.find_last_of(L"\\/");
    if (fullPath.substr(slash + 1) == L"LINK") {
        a.reparsePoint = true;
        a.trusted = gTrusted;
        a.owner = "MACHINE\\bbs";
    }
    return a;
}

class LinksOnWindows : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("CULLWARD_DRIVE_C", dir.path().c_str(), 1);
        platform::detail::systemCalls.reparseQuestion = answer;
        platform::clearLinkRefusals();
        dir.write("AREA/LINK/F.TXT", "kept\r\n");
        dir.write("AREA/LINK/OLD.$$$", "old");
    }
    void TearDown() override {
        platform::detail::systemCalls.reparseQuestion =
            platform::detail::SYSTEM_CALLS.reparseQuestion;
        unsetenv("CULLWARD_DRIVE_C");
    }

    testsupport::TempDir dir;
};

TEST_F(LinksOnWindows, FolderNobodyTrustedMadeIsNotPassed) {
    gTrusted = false;
    platform::TextStream in;
    errno = 0;
    EXPECT_FALSE(in.open("C:\\AREA\\LINK\\F.TXT", platform::TextMode::Read));
    EXPECT_EQ(errno, platform::LINK_REFUSED);
    const std::string folder = dir.path() + "\\AREA\\LINK";
    // The fix names the folder and the account that runs, whichever it is.
    const std::string said = platform::lastLinkRefusal();
    const std::string start = platform::detail::linkRefusalText(
        "C:\\AREA\\LINK", "MACHINE\\bbs", "icacls \"" + folder + "\" /setowner \"");
    EXPECT_EQ(said.substr(0, start.size()), start) << said;
    EXPECT_EQ(said.substr(said.size() - 4), "\" /L") << said;
    platform::RecordFile records;
    EXPECT_FALSE(records.open("C:\\AREA\\LINK\\F.TXT"));
    EXPECT_FALSE(platform::removeFile("C:\\AREA\\LINK\\OLD.$$$"));
    const platform::RewriteResult result = platform::rewriteFile(
        "C:\\AREA\\LINK\\F.TXT", "C:\\AREA\\LINK\\F.$$$", [] { return nullptr; });
    EXPECT_EQ(result.outcome, platform::RewriteOutcome::Failed);
    EXPECT_NE(result.reason.find("C:\\AREA\\LINK: link owned by MACHINE\\bbs"), std::string::npos)
        << result.reason;
    EXPECT_EQ(dir.read("AREA/LINK/F.TXT"), "kept\r\n");
    EXPECT_EQ(dir.read("AREA/LINK/OLD.$$$"), "old");
}

TEST_F(LinksOnWindows, FolderTheRunnerOrAdministratorsMadeIsPassed) {
    gTrusted = true;
    platform::TextStream in;
    EXPECT_TRUE(in.open("C:\\AREA\\LINK\\F.TXT", platform::TextMode::Read));
    EXPECT_EQ(in.getChar(), 'k');
    EXPECT_TRUE(platform::removeFile("C:\\AREA\\LINK\\OLD.$$$"));
    EXPECT_EQ(platform::lastLinkRefusal(), "");
}

// The system's own question, on folders that are none: nothing refused.
TEST_F(LinksOnWindows, PlainFoldersAreNoReparsePoints) {
    platform::detail::systemCalls.reparseQuestion = platform::detail::SYSTEM_CALLS.reparseQuestion;
    platform::TextStream in;
    EXPECT_TRUE(in.open("C:\\AREA\\LINK\\F.TXT", platform::TextMode::Read));
    EXPECT_EQ(platform::lastLinkRefusal(), "");
}

}  // namespace
