// The run's journal on a real file with faults put in the journal's own
// writes and flushes: entries reach the disk at a flush, in one write and
// one fdatasync; a failed write or flush fails the journal, naming it, and
// leaves it as the last good flush left it; a full disk is met by making
// room once and trying again.
#include "msgbase/file_journal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/journal_files.h"
#include "support/file_faults.h"
#include "support/test_platform.h"

namespace {

// Each test works on one journal in a temporary directory that stands in for drive C. The faults,
// the name cache and the environment variable belong to the whole process, so both SetUp and
// TearDown put them back.
class FileJournalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("CULLWARD_DRIVE_C", tmp.path().c_str(), 1);
        // Drive C has just been pointed at this test's directory; a name resolved under an earlier
        // mapping must not be used again.
        platform::clearNameCache();
        filefaults::reset();
        // The directory has to exist before any test creates a journal in it, and a fatal
        // assertion here keeps the test body from running without it.
        ASSERT_TRUE(platform::makeJournalDirectory("C:\\TOLVANE\\UNDO"));
    }
    void TearDown() override {
        filefaults::reset();
        ::unsetenv("CULLWARD_DRIVE_C");
        platform::clearNameCache();
    }

    std::unique_ptr<FileJournal> make(FileJournal::MakeRoom room = nullptr) {
        auto journal = FileJournal::create(name, std::move(room));
        EXPECT_NE(journal, nullptr);
        return journal;
    }
    std::string bytes() const { return tmp.read("TOLVANE/UNDO/00000001.JNL"); }
    // The entries on the disk, and whether the file ended cleanly.
    std::vector<journal::Entry> entries(bool* clean = nullptr) const {
        // The bytes must outlive the reader's use of them, as it is fed a view into this string
        // and not a copy. The file header is checked and skipped first, because the reader takes
        // entries only.
        const std::string all = bytes();
        EXPECT_TRUE(journal::isFileHeader(all));
        journal::EntryReader reader;
        reader.feed(std::string_view(all).substr(journal::HEADER_BYTES));
        reader.endOfFile();
        std::vector<journal::Entry> read;
        while (auto e = reader.next())
            read.push_back(*e);
        // A reader that has ended stopped at something other than a whole entry, so the file
        // counts as clean only if that did not happen.
        if (clean != nullptr)
            *clean = !reader.ended();
        return read;
    }
    // Encodes entries as the journal does, so tests compare lists of entries by their bytes,
    // whatever types the lists mix.
    static std::string framed(const std::vector<journal::Entry>& list) {
        std::string out;
        for (const auto& e : list)
            journal::appendEntry(e, out);
        return out;
    }

    testsupport::TempDir tmp;
    const std::string name = "C:\\TOLVANE\\UNDO\\00000001.JNL";
    const journal::RunStart start{1, 1767225600, "C:\\TOLVANE\\CULLWARD.CNF", "C:\\", false};
    const journal::HeaderChange change{1, 128, 7, {}, {1, 2, 3}};
};

TEST_F(FileJournalTest, EntriesReachTheDiskAtAFlushInOneWriteAndOneSync) {
    auto journal = make();
    // Creating the journal may have flushed already, so the test looks at the difference from here
    // and not at the total.
    const long flushesBefore = filefaults::journalFlushes();
    // A new area gets the next id, counted from 1, and an Area entry of its own; asking again for
    // a known area returns its id and adds nothing. That is why three calls leave two Area entries
    // on the disk below.
    EXPECT_EQ(journal->areaId("C:\\AREA1\\"), 1u);
    EXPECT_EQ(journal->areaId("C:\\AREA2\\"), 2u);
    EXPECT_EQ(journal->areaId("C:\\AREA1\\"), 1u) << "an area has one id";
    ASSERT_TRUE(journal->add(change));
    // Not even the file header is there yet.
    EXPECT_EQ(bytes(), "") << "held until the flush";
    ASSERT_TRUE(journal->flush());
    EXPECT_EQ(filefaults::journalFlushes() - flushesBefore, 1);
    EXPECT_EQ(framed(entries()),
              framed({journal::Area{1, "C:\\AREA1\\"}, journal::Area{2, "C:\\AREA2\\"}, change}));
    ASSERT_TRUE(journal->flush());
    EXPECT_EQ(filefaults::journalFlushes() - flushesBefore, 1) << "nothing held, nothing to do";
    EXPECT_FALSE(journal->failed());
}

// What is held stays small: a block larger than the hold is on the disk as
// soon as it is added.
TEST_F(FileJournalTest, ALargeBlockIsWrittenThrough) {
    auto journal = make();
    // The text alone is as long as the hold, so with its framing the entry cannot fit in it.
    const journal::TextBlock block{1, 2, 3, 0, std::string(FileJournal::HOLD_BYTES, 'x')};
    ASSERT_TRUE(journal->add(block));
    // No flush was asked for, so add itself must have put the block on the disk.
    EXPECT_EQ(framed(entries()), framed({block}));
}

TEST_F(FileJournalTest, AFailedWriteFailsTheJournalAtItsLastGoodFlush) {
    auto journal = make();
    ASSERT_TRUE(journal->add(start));
    ASSERT_TRUE(journal->flush());
    ASSERT_TRUE(journal->add(change));
    // Ten bytes of the group go out before the error, which leaves a torn entry behind the good
    // ones for the journal to cut off.
    filefaults::failJournalWrites(EIO, -1, 10);
    EXPECT_FALSE(journal->flush());
    EXPECT_TRUE(journal->failed());
    EXPECT_NE(journal->failure().find(name), std::string::npos) << journal->failure();
    EXPECT_NE(journal->failure().find(platform::openErrorText(EIO)), std::string::npos);
    EXPECT_FALSE(journal->add(change)) << "a failed journal takes nothing more";
    EXPECT_FALSE(journal->flush());
    bool clean = false;
    // The change was accepted by add but never reached a good flush, so only the start entry may
    // remain.
    EXPECT_EQ(framed(entries(&clean)), framed({start}));
    EXPECT_TRUE(clean) << "cut back to the last good flush";
}

TEST_F(FileJournalTest, AFailedFlushFailsTheJournal) {
    auto journal = make();
    ASSERT_TRUE(journal->add(start));
    ASSERT_TRUE(journal->flush());
    ASSERT_TRUE(journal->add(change));
    // The write succeeds here and the sync after it fails, so the whole change entry is in the
    // file at that moment.
    filefaults::failJournalFlushes(EIO, 1);
    EXPECT_FALSE(journal->flush());
    EXPECT_TRUE(journal->failed());
    // Bytes written but not synced are not counted as kept: the change is cut off again, though
    // nothing was wrong with its write.
    EXPECT_EQ(framed(entries()), framed({start}));
}

// A full disk: room is made once (the oldest journals removed), and all
// that was held is written again whole, once.
TEST_F(FileJournalTest, AFullDiskIsMetByMakingRoomOnce) {
    int roomMade = 0;
    // Returning true tells the journal that room was made and the write is worth another try.
    auto journal = make([&] {
        ++roomMade;
        return true;
    });
    ASSERT_TRUE(journal->add(start));
    ASSERT_TRUE(journal->flush());
    ASSERT_TRUE(journal->add(change));
    ASSERT_TRUE(journal->add(journal::RunEnd{1, 0, 0, 0}));
    filefaults::failJournalWrites(ENOSPC, 1, 20);  // part of the group out, then full
    ASSERT_TRUE(journal->flush());
    EXPECT_EQ(roomMade, 1);
    bool clean = false;
    // The 20 bytes from the first try must be gone before the group is written again; otherwise
    // the torn piece would stand between start and change, and the reader would stop there.
    EXPECT_EQ(framed(entries(&clean)), framed({start, change, journal::RunEnd{1, 0, 0, 0}}));
    EXPECT_TRUE(clean);
    EXPECT_FALSE(journal->failed());
}

TEST_F(FileJournalTest, AFullDiskRoomCannotHelpFailsTheJournal) {
    struct Case {
        const char* what;
        bool roomFound;
        // How many writes in a row fail. Each number is just large enough to catch one try too
        // many: with 1, a second try would succeed although no room was found; with 2, a third
        // would. The flush must therefore fail in both cases, with room asked for once.
        long failures;
        int expectedRoomCalls;
    };
    for (const Case c : {Case{"no journal to remove", false, 1, 1},
                         Case{"still full after the room made", true, 2, 1}}) {
        SCOPED_TRACE(c.what);
        // The first round has no journal yet, so an empty one is written to give removeFile
        // something to remove; the second round thereby also starts without the file left by the
        // first.
        tmp.write("TOLVANE/UNDO/00000001.JNL", "");
        ASSERT_TRUE(platform::removeFile(name));
        filefaults::reset();
        int calls = 0;
        auto journal = make([&] {
            ++calls;
            return c.roomFound;
        });
        ASSERT_TRUE(journal->add(start));
        // Set only after the journal is made and holds an entry, so the failures fall on the flush
        // under test.
        filefaults::failJournalWrites(ENOSPC, c.failures);
        EXPECT_FALSE(journal->flush());
        EXPECT_TRUE(journal->failed());
        EXPECT_EQ(calls, c.expectedRoomCalls);
        EXPECT_NE(journal->failure().find(platform::openErrorText(ENOSPC)), std::string::npos);
        journal.reset();
    }
}

TEST_F(FileJournalTest, AReopenedJournalIsAddedToAfterItsGoodLength) {
    {
        // The inner scope closes this journal before the file is read, damaged and opened again
        // under the same name.
        auto journal = make();
        ASSERT_TRUE(journal->add(start));
        ASSERT_TRUE(journal->flush());
    }
    const std::string good = bytes();
    tmp.write("TOLVANE/UNDO/00000001.JNL", good + "torn");
    // The length handed over is that of the good bytes, four less than the file now has, so "torn"
    // lies just beyond it.
    auto again = FileJournal::reopen(name, static_cast<int64_t>(good.size()), nullptr);
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(again->add(journal::UndoStart{5}));
    ASSERT_TRUE(again->flush());
    bool clean = false;
    // The new entry follows start directly and the file ends cleanly, which shows that nothing of
    // the four extra bytes was left before or after it.
    EXPECT_EQ(framed(entries(&clean)), framed({start, journal::UndoStart{5}}));
    EXPECT_TRUE(clean);
}

}  // namespace
