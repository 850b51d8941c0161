// The Windows file layer on real files: shared opens, what cannot be opened,
// rewrites that keep the original's attributes, identity by file index, and
// names longer than the old 260-character limit.
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/file_rewrite.h"
#include "platform/files.h"
#include "platform/windows/win_files.h"
#include "support/test_platform.h"

namespace {

// Cuts one piece of text out of the file, as the purge cuts a message.
class CutOut : public platform::Cut {
  public:
    explicit CutOut(std::string piece) : piece_(std::move(piece)) {}
    // Nothing goes to the second argument yet: the piece may lie across two stretches, so the text
    // is gathered until finish can search it whole.
    void take(std::string_view stretch, std::string&) override { held_.append(stretch); }
    void finish(std::string& kept) override {
        // Only the first occurrence goes, and a piece that is not found leaves the text whole.
        // With "kept text\r\ncut text\r\n" and the piece "cut text\r\n", at is 11 and 10
        // characters are erased, which leaves "kept text\r\n".
        const std::size_t at = held_.find(piece_);
        if (at != std::string::npos)
            held_.erase(at, piece_.size());
        kept += held_;
    }

  private:
    std::string piece_;
    // Never emptied, so one object serves one pass over one file.
    std::string held_;
};

// Each call of the returned function makes a new CutOut with nothing held. The lambda keeps its
// own copy of the piece, so a temporary argument may be gone by then.
platform::Rewrite cutting(const std::string& piece) {
    return [piece] { return std::make_unique<CutOut>(piece); };
}

class WindowsFiles : public ::testing::Test {
  protected:
    // Drive C: stands for the temporary folder, so "C:\\X" in a test and dir's "X" are the same
    // file.
    void SetUp() override { setenv("CULLWARD_DRIVE_C", dir.path().c_str(), 1); }
    // The environment belongs to the whole process; left set, the mapping would carry over into
    // later tests.
    void TearDown() override { unsetenv("CULLWARD_DRIVE_C"); }

    // For the tests' own Win32 calls, which take a host path and go around the DOS name lookup.
    std::wstring wide(const std::string& relative) const {
        return platform::detail::longPath(dir.file(relative));
    }

    testsupport::TempDir dir;
};

TEST_F(WindowsFiles, OpenHeaderFileLetsOthersReadWriteAndRename) {
    dir.write("MESSAGE.CTL", std::string(256, 'h'));
    platform::RecordFile file;
    ASSERT_TRUE(file.open("C:\\MESSAGE.CTL"));
    // The host BBS opens it as it always does, beside us.
    platform::detail::Handle other(
        ::CreateFileW(wide("MESSAGE.CTL").c_str(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, 0, nullptr));
    // Windows checks sharing both ways, so this open succeeds only if the record file's handle
    // shares both reading and writing.
    EXPECT_TRUE(other.ok()) << ::GetLastError();
    // Closed first, so the rename below depends on the record file's handle alone.
    other.reset();
    EXPECT_TRUE(file.stillHolds(0));
    // Renamed away (allowed by the shared delete): the name no longer leads here.
    ASSERT_NE(::MoveFileW(wide("MESSAGE.CTL").c_str(), wide("MESSAGE.OLD").c_str()), 0);
    // As long as the file it replaces, so the length cannot tell the two apart.
    dir.write("MESSAGE.CTL", std::string(256, 'n'));
    EXPECT_FALSE(file.stillHolds(0));
}

TEST_F(WindowsFiles, TextStreamsShareTheFileToo) {
    dir.write("CULLWARD.CNF", "a\r\nb\r\n");
    platform::TextStream in;
    ASSERT_TRUE(in.open("C:\\CULLWARD.CNF", platform::TextMode::Read));
    // The stream is still open here: Windows deletes a file in use only when its open handles
    // share deletion.
    EXPECT_NE(::DeleteFileW(wide("CULLWARD.CNF").c_str()), 0) << ::GetLastError();
}

TEST_F(WindowsFiles, DirectoryAtAFileNameCannotBeOpened) {
    dir.makeDir("MESSAGE.CTL");
    platform::RecordFile record;
    EXPECT_FALSE(record.open("C:\\MESSAGE.CTL"));
    platform::TextStream text;
    EXPECT_FALSE(text.open("C:\\MESSAGE.CTL", platform::TextMode::Read));
    EXPECT_FALSE(text.open("C:\\MESSAGE.CTL", platform::TextMode::Append));
}

TEST_F(WindowsFiles, DeviceNamesNeverReachTheDevice) {
    // "NUL" inside a folder is a file of that name under the long-path
    // prefix (Windows), or cannot be opened (Wine): never the device, which
    // would swallow the text and report success.
    platform::TextStream out;
    // Either outcome passes; only an open that succeeds has to show where the text went.
    if (!out.open("C:\\NUL", platform::TextMode::Write))
        return;
    EXPECT_TRUE(out.putString("kept\n"));
    EXPECT_TRUE(out.close());
    // Read back from the folder, with the "\n" written as "\r\n".
    EXPECT_EQ(dir.read("NUL"), "kept\r\n");
}

TEST_F(WindowsFiles, RewriteKeepsAttributesAndLeavesNoCopy) {
    dir.makeDir("GTMSGS");
    dir.write("GTMSGS/00001.MES", "kept text\r\ncut text\r\n");
    ASSERT_NE(::SetFileAttributesW(wide("GTMSGS/00001.MES").c_str(),
                                   FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE),
              0);
    const platform::RewriteResult result = platform::rewriteFile(
        "C:\\GTMSGS\\00001.MES", "C:\\GTMSGS\\00001.$$$", cutting("cut text\r\n"));
    // Without a batch argument the copy takes the original's place before rewriteFile returns.
    ASSERT_EQ(result.outcome, platform::RewriteOutcome::Replaced) << result.reason;
    EXPECT_EQ(dir.read("GTMSGS/00001.MES"), "kept text\r\n");
    const DWORD attributes = ::GetFileAttributesW(wide("GTMSGS/00001.MES").c_str());
    // Hidden is the telling attribute, since Windows commonly sets the archive one on new files by
    // itself.
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(dir.list("GTMSGS"), std::vector<std::string>{"00001.MES"});
}

TEST_F(WindowsFiles, ReadOnlyTextFileIsLeftAsItWas) {
    dir.makeDir("GTMSGS");
    dir.write("GTMSGS/00001.MES", "kept text\r\ncut text\r\n");
    ASSERT_NE(::SetFileAttributesW(wide("GTMSGS/00001.MES").c_str(), FILE_ATTRIBUTE_READONLY), 0);
    const platform::RewriteResult result = platform::rewriteFile(
        "C:\\GTMSGS\\00001.MES", "C:\\GTMSGS\\00001.$$$", cutting("cut text\r\n"));
    EXPECT_EQ(result.outcome, platform::RewriteOutcome::Failed);
    EXPECT_FALSE(result.reason.empty());
    EXPECT_EQ(dir.read("GTMSGS/00001.MES"), "kept text\r\ncut text\r\n");
    EXPECT_EQ(dir.list("GTMSGS"), std::vector<std::string>{"00001.MES"});
    ::SetFileAttributesW(wide("GTMSGS/00001.MES").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(WindowsFiles, WriteReplacesAStaleEntryInsteadOfWritingIntoIt) {
    // Longer than the new text on purpose: a write over it without truncation would leave "xtale
    // and long contents".
    dir.write("TOLVANE.$$$", "stale and long contents");
    platform::TextStream out;
    ASSERT_TRUE(out.open("C:\\TOLVANE.$$$", platform::TextMode::Write));
    EXPECT_TRUE(out.putString("x"));
    EXPECT_TRUE(out.close());
    EXPECT_EQ(dir.read("TOLVANE.$$$"), "x");
}

TEST_F(WindowsFiles, NamesLongerThan260CharactersWork) {
    std::string dosDir = "C:";
    std::string hostDir;
    // Twelve parts of 30 or 31 characters with their separators come to 374, past the limit before
    // the file name is added. Each folder is made inside the one before it.
    for (int i = 0; i < 12; ++i) {
        const std::string part = "AREA_WITH_A_RATHER_LONG_NAME_" + std::to_string(i);
        dosDir += "\\" + part;
        hostDir += (hostDir.empty() ? "" : "/") + part;
        ASSERT_TRUE(platform::makeDirectory(dosDir));
    }
    const std::string name = dosDir + "\\CULLWARD.LOG";
    // Guards the test itself: with a shorter host path the opens below would prove nothing about
    // long names.
    ASSERT_GT(platform::resolveDosName(name).size(), 300u);
    platform::TextStream log;
    ASSERT_TRUE(log.open(name, platform::TextMode::Append));
    EXPECT_TRUE(log.writeLine("one line\n"));
    EXPECT_TRUE(log.close());
    platform::TextStream in;
    ASSERT_TRUE(in.open(name, platform::TextMode::Read));
    std::array<char, 64> line{};
    ASSERT_TRUE(in.readLinePiece(line.data(), line.size()));
    EXPECT_STREQ(line.data(), "one line\n");
}

// Any five characters and then ".$$$", as in "00001.$$$". The size is checked first because
// substr(5) throws on a name shorter than five.
bool isCopyName(std::string_view name) {
    return name.size() == 9 && name.substr(5) == ".$$$";
}

// A copy a killed run left goes, by name; what was made since the run's
// start, and a folder of that name, stay.
TEST_F(WindowsFiles, LeftoverCopiesOlderThanTheRunAreRemoved) {
    dir.makeDir("GTMSGS");
    dir.write("GTMSGS/00001.MES", "whole\r\n");
    dir.write("GTMSGS/00001.$$$", "left by a killed run\r\n");
    // Its name passes isCopyName as well, so being a folder is what has to spare it.
    dir.makeDir("GTMSGS/00003.$$$");
    {
        platform::detail::Handle old(::CreateFileW(wide("GTMSGS/00001.$$$").c_str(),
                                                   FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                                   0, nullptr));
        ASSERT_TRUE(old.ok());
        FILETIME longAgo{};
        // The fields run year, month, day of the week, day: Monday, 1 January 2001.
        SYSTEMTIME y2001{2001, 1, 1, 1, 0, 0, 0, 0};
        ASSERT_NE(::SystemTimeToFileTime(&y2001, &longAgo), 0);
        // Sets the creation and last write times; the null leaves the last access time alone.
        ASSERT_NE(::SetFileTime(old.get(), &longAgo, nullptr, &longAgo), 0);
    }
    // Taken after the first copy is aged and before the second is written, so the two fall on
    // different sides of it.
    const platform::FileStamp start = platform::fileStampNow();
    dir.write("GTMSGS/00002.$$$", "a copy being made now\r\n");

    const auto found = platform::removeLeftoverCopies("C:\\GTMSGS", isCopyName, start);

    // Stops the test here on any other count, since found[0] is read next.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].dosName, "C:\\GTMSGS\\00001.$$$");
    EXPECT_EQ(found[0].error, 0);
    EXPECT_FALSE(dir.exists("GTMSGS/00001.$$$"));
    EXPECT_EQ(dir.read("GTMSGS/00001.MES"), "whole\r\n");
    EXPECT_TRUE(dir.exists("GTMSGS/00002.$$$"));
    EXPECT_TRUE(dir.exists("GTMSGS/00003.$$$"));
}

}  // namespace
