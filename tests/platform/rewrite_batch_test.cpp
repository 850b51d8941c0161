// A batch of rewrites on a local disk writes every copy first, flushes them
// all with one call, then renames them one by one; elsewhere each copy is
// flushed alone and renamed at once. Whatever goes wrong, every original is
// left as it was and no copy stays behind. The file system's type is faked
// through the platform layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "file_test_helpers.h"
#include "platform/file_rewrite.h"
#include "support/file_faults.h"

namespace {

using platform::RewriteBatch;
using platform::RewriteOutcome;

constexpr long EXT4 = 0xEF53;
constexpr long FUSE = 0x65735546;
constexpr int FILES = 4;
const std::string ORIGINAL = "0123456789";

std::string textName(int n) {
    return "C:\\AREA\\0000" + std::to_string(n) + ".MES";
}
std::string temporaryName(int n) {
    return "C:\\AREA\\0000" + std::to_string(n) + ".$$$";
}
std::string fileOf(int n) {
    return "Area/0000" + std::to_string(n) + ".MES";
}

// Every rewrite cuts the first byte.
class CutFirst : public platform::Cut {
  public:
    void take(std::string_view stretch, std::string& kept) override {
        kept.append(first_ ? stretch.substr(std::min<std::size_t>(1, stretch.size())) : stretch);
        first_ = first_ && stretch.empty();
    }
    void finish(std::string&) override {}

  private:
    bool first_ = true;
};

const platform::Rewrite cutFirst = [] { return std::make_unique<CutFirst>(); };

class RewriteBatchTest : public filetest::DriveTest {
  protected:
    void SetUp() override {
        DriveTest::SetUp();
        tmp.makeDir("Area");
        for (int n = 1; n <= FILES; ++n)
            tmp.write(fileOf(n), ORIGINAL);
    }

    RewriteBatch::FailureNote noteInto() {
        return [this](std::string_view dosName, const std::string& reason) {
            notes.push_back(std::string(dosName) + ": " + reason);
        };
    }

    RewriteOutcome rewrite(int n, RewriteBatch& batch) {
        return platform::rewriteFile(textName(n), temporaryName(n), cutFirst, &batch).outcome;
    }

    // Only the text files are in the directory, each as given.
    void expectFiles(const std::string& contents) const {
        std::vector<std::string> names;
        for (int n = 1; n <= FILES; ++n)
            names.push_back("0000" + std::to_string(n) + ".MES");
        EXPECT_EQ(tmp.list("Area"), names);
        for (int n = 1; n <= FILES; ++n)
            EXPECT_EQ(tmp.read(fileOf(n)), contents) << n;
    }

    std::vector<std::string> notes;
};

TEST_F(RewriteBatchTest, OneFlushOnALocalDiskEachCopyAloneElsewhere) {
    struct Row {
        const char* what;
        long type;
        RewriteOutcome outcome;
        long batchFlushes, aloneFlushes;
    };
    // (The batch looks at its directories once per commit, before the
    // first rename: not before each one.)
    const Row rows[] = {{"ext4", EXT4, RewriteOutcome::Batched, 1, 0},
                        {"FUSE", FUSE, RewriteOutcome::Replaced, 0, FILES}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        for (int n = 1; n <= FILES; ++n)
            tmp.write(fileOf(n), ORIGINAL);
        filefaults::fakeFileSystemType(row.type);
        const long batchBefore = filefaults::batchFlushes();
        const long aloneBefore = filefaults::copiesFlushedAlone();
        {
            RewriteBatch batch(noteInto());
            for (int n = 1; n <= FILES; ++n)
                EXPECT_EQ(rewrite(n, batch), row.outcome);
            if (row.outcome == RewriteOutcome::Batched)
                expectFiles(ORIGINAL);  // nothing in place before the commit
            batch.commit();
        }
        expectFiles(ORIGINAL.substr(1));
        EXPECT_EQ(filefaults::batchFlushes() - batchBefore, row.batchFlushes);
        EXPECT_EQ(filefaults::copiesFlushedAlone() - aloneBefore, row.aloneFlushes);
        EXPECT_EQ(notes, std::vector<std::string>{});
    }
}

// Each file is told as it takes its new contents (or, emptied, is removed):
// at the commit, one by one, for the copies that waited there; at once off
// a local disk. Nothing is told of a file whose copy was given up.
TEST_F(RewriteBatchTest, EachFileIsToldAsItChanges) {
    struct Row {
        const char* what;
        long type;
        bool atTheCommit;
    };
    const Row rows[] = {{"ext4", EXT4, true}, {"FUSE", FUSE, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        for (int n = 1; n <= FILES; ++n)
            tmp.write(fileOf(n), n == FILES ? "X" : ORIGINAL);
        filefaults::fakeFileSystemType(row.type);
        std::vector<std::string> told;
        {
            RewriteBatch batch(noteInto());
            batch.afterEachChange([&](std::string_view dosName, RewriteOutcome outcome) {
                const char* what = outcome == RewriteOutcome::Replaced  ? " replaced"
                                   : outcome == RewriteOutcome::Removed ? " removed"
                                                                        : " other";
                told.push_back(std::string(dosName) + what);
            });
            for (int n = 1; n <= FILES; ++n) {
                rewrite(n, batch);
                told.push_back("rewritten " + std::to_string(n));
            }
            batch.commit();
            told.push_back("committed");
        }
        std::vector<std::string> expected;
        for (int n = 1; n <= FILES; ++n) {
            if (!row.atTheCommit)
                expected.push_back(textName(n) + (n == FILES ? " removed" : " replaced"));
            expected.push_back("rewritten " + std::to_string(n));
        }
        for (int n = 1; row.atTheCommit && n <= FILES; ++n)
            expected.push_back(textName(n) + (n == FILES ? " removed" : " replaced"));
        expected.push_back("committed");
        EXPECT_EQ(told, expected);
        EXPECT_FALSE(tmp.exists(fileOf(FILES)));
        EXPECT_EQ(notes, std::vector<std::string>{});
    }
    std::vector<std::string> told;
    for (int n = 1; n <= FILES; ++n)
        tmp.write(fileOf(n), ORIGINAL);
    filefaults::fakeFileSystemType(EXT4);
    {
        RewriteBatch batch(noteInto());
        batch.afterEachChange(
            [&](std::string_view dosName, RewriteOutcome) { told.emplace_back(dosName); });
        for (int n = 1; n <= FILES; ++n)
            rewrite(n, batch);
        filefaults::failNextTextClose();
        batch.commit();
    }
    EXPECT_EQ(told, std::vector<std::string>{}) << "a batch given up changes nothing";
}

// A full disk at the third copy: the two made before it are given up too,
// and all three are named.
TEST_F(RewriteBatchTest, AFullDiskGivesUpEveryCopyOfTheBatch) {
    filefaults::fakeFileSystemType(EXT4);
    filefaults::failTextWritesAfterBytes(static_cast<long>(2 * (ORIGINAL.size() - 1)));
    {
        RewriteBatch batch(noteInto());
        EXPECT_EQ(rewrite(1, batch), RewriteOutcome::Batched);
        EXPECT_EQ(rewrite(2, batch), RewriteOutcome::Batched);
        const platform::RewriteResult third =
            platform::rewriteFile(textName(3), temporaryName(3), cutFirst, &batch);
        EXPECT_EQ(third.outcome, RewriteOutcome::Failed);
        EXPECT_EQ(third.reason, "the copy could not be written");
        batch.commit();
    }
    expectFiles(ORIGINAL);
    const std::string givenUp =
        ": its copy was given up with its batch when another copy could not be written";
    EXPECT_EQ(notes, (std::vector<std::string>{textName(1) + givenUp, textName(2) + givenUp}));
}

TEST_F(RewriteBatchTest, AFailedFlushGivesUpEveryCopyOfTheBatch) {
    filefaults::fakeFileSystemType(EXT4);
    {
        RewriteBatch batch(noteInto());
        for (int n = 1; n <= FILES; ++n)
            EXPECT_EQ(rewrite(n, batch), RewriteOutcome::Batched);
        filefaults::failNextTextClose();
        batch.commit();
    }
    expectFiles(ORIGINAL);
    ASSERT_EQ(notes.size(), static_cast<std::size_t>(FILES));
    EXPECT_EQ(notes[0], textName(1) + ": the copy could not be flushed to the disk");
}

// Not committed (the caller found the header file replaced), or held by
// the caller's check before any change: every original stays, no copy left.
TEST_F(RewriteBatchTest, CopiesNotCommittedOrHeldLeaveEveryOriginal) {
    filefaults::fakeFileSystemType(EXT4);
    {
        RewriteBatch batch(noteInto());
        for (int n = 1; n <= FILES; ++n)
            EXPECT_EQ(rewrite(n, batch), RewriteOutcome::Batched);
    }
    expectFiles(ORIGINAL);
    {
        RewriteBatch batch(noteInto());
        batch.beforeChanges([] { return false; });
        for (int n = 1; n <= FILES; ++n)
            EXPECT_EQ(rewrite(n, batch), RewriteOutcome::Batched);
        batch.commit();
    }
    expectFiles(ORIGINAL);
    EXPECT_EQ(notes, std::vector<std::string>{});
}

// Checked again just before its rename: a file the host appended to after
// its copy was made is made again from what it holds now.
TEST_F(RewriteBatchTest, AFileChangedBeforeTheCommitIsMadeAgain) {
    filefaults::fakeFileSystemType(EXT4);
    bool appended = false;
    filefaults::beforeRewriteReplace([&] {
        if (appended)
            return;
        appended = true;
        tmp.write(fileOf(2), ORIGINAL + "new message");
    });
    {
        RewriteBatch batch(noteInto());
        for (int n = 1; n <= 2; ++n)
            EXPECT_EQ(rewrite(n, batch), RewriteOutcome::Batched);
        batch.commit();
    }
    EXPECT_EQ(tmp.read(fileOf(1)), ORIGINAL.substr(1));
    EXPECT_EQ(tmp.read(fileOf(2)), ORIGINAL.substr(1) + "new message");
    EXPECT_EQ(notes, std::vector<std::string>{});
}

// The host puts a new text directory in place of the old one (a restore, a
// tool that rebuilds GTMSGS) while a copy is made or waits: the copy was
// made from the old directory's file and is of no use to the new one. The
// file is cut as it now lies in the new directory, and the old directory,
// renamed away, is left exactly as it was.
TEST_F(RewriteBatchTest, ATextDirectoryReplacedBeforeTheRenameIsCutWhereItNowIs) {
    const std::string hosts = "ABCDEFGHIJ";
    const auto replaceDirectory = [&] {
        std::filesystem::rename(tmp.file("Area"), tmp.file("Area.old"));
        tmp.makeDir("Area");
        for (int n = 1; n <= FILES; ++n)
            tmp.write(fileOf(n), hosts);
    };
    struct Row {
        const char* what;
        bool batched;
        long type;
        bool atTheHook;  // else between the copies and the commit
    };
    // (The batch looks at its directories once per commit, before the
    // first rename: not before each one.)
    const Row rows[] = {
        {"a lone rewrite, between its copy and its rename", false, EXT4, true},
        {"a batch off a local disk, before a copy's rename", true, FUSE, true},
        {"a batch on a local disk, between the copies and the commit", true, EXT4, false},
    };
    for (const Row& row : rows) {
        for (const bool named : {false, true}) {
            SCOPED_TRACE(std::string(row.what) + (named ? ", named copies" : ", unnamed copies"));
            std::filesystem::remove_all(tmp.file("Area"));
            std::filesystem::remove_all(tmp.file("Area.old"));
            tmp.makeDir("Area");
            for (int n = 1; n <= FILES; ++n)
                tmp.write(fileOf(n), ORIGINAL);
            platform::clearNameCache();
            filefaults::reset();
            filefaults::fakeFileSystemType(row.type);
            filefaults::disableUnnamedCopies(named);
            bool replaced = false;
            if (row.atTheHook) {
                filefaults::beforeRewriteReplace([&] {
                    if (!replaced)
                        replaceDirectory();
                    replaced = true;
                });
            }
            notes.clear();
            if (row.batched) {
                RewriteBatch batch(noteInto());
                for (int n = 1; n <= FILES; ++n)
                    rewrite(n, batch);
                if (!row.atTheHook)
                    replaceDirectory();
                batch.commit();
            } else {
                for (int n = 1; n <= FILES; ++n) {
                    EXPECT_EQ(
                        platform::rewriteFile(textName(n), temporaryName(n), cutFirst).outcome,
                        RewriteOutcome::Replaced)
                        << n;
                    if (n == 1) {
                        EXPECT_TRUE(replaced);
                    }
                }
            }
            filefaults::reset();
            std::vector<std::string> names;
            for (int n = 1; n <= FILES; ++n)
                names.push_back("0000" + std::to_string(n) + ".MES");
            EXPECT_EQ(tmp.list("Area"), names);
            for (int n = 1; n <= FILES; ++n) {
                EXPECT_EQ(tmp.read(fileOf(n)), hosts.substr(1)) << n;
                EXPECT_EQ(tmp.read("Area.old/" + names[n - 1]), ORIGINAL) << n;
            }
            EXPECT_EQ(notes, std::vector<std::string>{});
        }
    }
}

}  // namespace
