#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include "file_test_helpers.h"
#include "support/file_faults.h"

namespace {

using platform::RECORD_SIZE;
using platform::RecordFile;
using Record = std::array<uint8_t, RECORD_SIZE>;

Record filled(uint8_t value) {
    Record r;
    r.fill(value);
    return r;
}

std::string recordBytes(uint8_t value) {
    return std::string(RECORD_SIZE, static_cast<char>(value));
}

class RecordFiles : public filetest::DriveTest {
  protected:
    // Records 'A', 'B', 'C', ... one per letter of letters.
    void makeFile(const std::string& letters, const std::string& tail = "") {
        std::string content;
        for (char c : letters)
            content += recordBytes(static_cast<uint8_t>(c));
        tmp.write("Area/Message.Ctl", content + tail);
    }
    std::string onDisk() const { return tmp.read("Area/Message.Ctl"); }
    static constexpr const char* NAME = "C:\\AREA\\MESSAGE.CTL";
};

TEST_F(RecordFiles, ReadsRecordsInOrderUpToAShortTail) {
    makeFile("ABC", std::string(50, 'z'));
    RecordFile file;
    ASSERT_TRUE(file.open(NAME));
    EXPECT_EQ(file.length(), 3 * 128 + 50);
    Record r{};
    for (char expected : std::string("ABC")) {
        EXPECT_FALSE(file.atEnd());
        ASSERT_EQ(file.read(r), 128);
        EXPECT_EQ(r, filled(static_cast<uint8_t>(expected)));
    }
    EXPECT_FALSE(file.atEnd());
    r.fill(0);
    EXPECT_EQ(file.read(r), 50);
    EXPECT_EQ(r[0], 'z');
    EXPECT_EQ(r[49], 'z');
    EXPECT_EQ(r[50], 0);
    EXPECT_TRUE(file.atEnd());
    EXPECT_EQ(file.read(r), 0);
    EXPECT_TRUE(file.atEnd());
}

TEST_F(RecordFiles, AnEmptyFileIsAtItsEndAtOnce) {
    makeFile("");
    RecordFile file;
    ASSERT_TRUE(file.open(NAME));
    EXPECT_EQ(file.length(), 0);
    EXPECT_TRUE(file.atEnd());
    Record r{};
    EXPECT_EQ(file.read(r), 0);
}

TEST_F(RecordFiles, StepBackThenWriteRewritesOnlyTheRecordJustRead) {
    makeFile("ABCD");
    RecordFile file;
    ASSERT_TRUE(file.open(NAME));
    EXPECT_FALSE(file.stepBack()) << "nothing before the first record";
    Record r{};
    ASSERT_EQ(file.read(r), 128);
    ASSERT_EQ(file.read(r), 128);
    ASSERT_TRUE(file.stepBack());
    r[0] = 1;  // deleted
    ASSERT_TRUE(file.write(r));
    ASSERT_EQ(file.read(r), 128);
    EXPECT_EQ(r, filled('C')) << "the write left the position after the record";
    file.close();
    Record changed = filled('B');
    changed[0] = 1;
    EXPECT_EQ(onDisk(), recordBytes('A') + std::string(changed.begin(), changed.end()) +
                            recordBytes('C') + recordBytes('D'));
}

TEST_F(RecordFiles, StepBackIsRefusedWhenItWouldPassTheStart) {
    makeFile("A", std::string(100, 'z'));
    RecordFile file;
    ASSERT_TRUE(file.open(NAME));
    Record r{};
    ASSERT_EQ(file.read(r), 128);
    ASSERT_TRUE(file.stepBack());
    EXPECT_FALSE(file.stepBack());
    ASSERT_EQ(file.read(r), 128);
    ASSERT_EQ(file.read(r), 100);
    ASSERT_TRUE(file.stepBack()) << "228 bytes in: back to 100";
    EXPECT_FALSE(file.stepBack());
    EXPECT_EQ(file.read(r), 128) << "reads from offset 100";
    EXPECT_EQ(r[27], 'A');
    EXPECT_EQ(r[28], 'z');
}

// The host BBS may rewrite other records (or add new ones) while we scan:
// no copy of them may be held and written back.
TEST_F(RecordFiles, OtherWritersChangesSurviveOurRewrite) {
    makeFile("ABC");
    RecordFile file;
    ASSERT_TRUE(file.open(NAME));
    Record r{};
    ASSERT_EQ(file.read(r), 128);

    const int host = ::open(tmp.file("Area/Message.Ctl").c_str(), O_RDWR);
    ASSERT_GE(host, 0);
    const std::string hostB = recordBytes('b');
    const std::string hostD = recordBytes('d');
    ASSERT_EQ(::pwrite(host, hostB.data(), 128, 128), 128);
    ASSERT_EQ(::pwrite(host, hostD.data(), 128, 384), 128);  // a new message
    ::close(host);

    ASSERT_TRUE(file.stepBack());
    r[119] = 0x10;
    ASSERT_TRUE(file.write(r));
    EXPECT_EQ(file.length(), 4 * 128);
    ASSERT_EQ(file.read(r), 128);
    EXPECT_EQ(r, filled('b')) << "no stale read-ahead";
    ASSERT_EQ(file.read(r), 128);
    ASSERT_EQ(file.read(r), 128);
    EXPECT_EQ(r, filled('d'));
    EXPECT_TRUE(file.atEnd());
    file.close();

    std::string expectedA = recordBytes('A');
    expectedA[119] = 0x10;
    EXPECT_EQ(onDisk(), expectedA + hostB + recordBytes('C') + hostD);
}

TEST_F(RecordFiles, OpenNeverCreates) {
    RecordFile file;
    EXPECT_FALSE(file.open(NAME));
    EXPECT_FALSE(file.open(NAME, true));
    EXPECT_FALSE(file.isOpen());
    EXPECT_FALSE(tmp.exists("AREA/MESSAGE.CTL"));
    EXPECT_FALSE(tmp.exists("Area"));
    Record r{};
    EXPECT_EQ(file.read(r), -1);
    EXPECT_FALSE(file.write(r));
    EXPECT_TRUE(file.atEnd());
}

TEST_F(RecordFiles, ReadOnlyFilesRefuseWrites) {
    makeFile("AB");
    RecordFile file;
    ASSERT_TRUE(file.open(NAME, true));
    Record r{};
    ASSERT_EQ(file.read(r), 128);
    ASSERT_TRUE(file.stepBack());
    r.fill('X');
    EXPECT_FALSE(file.write(r));
    file.close();
    EXPECT_EQ(onDisk(), recordBytes('A') + recordBytes('B'));
}

TEST_F(RecordFiles, AFailedWriteChangesNothingAndOnlyOneFails) {
    makeFile("AB");
    RecordFile file;
    ASSERT_TRUE(file.open(NAME));
    Record r{};
    ASSERT_EQ(file.read(r), 128);
    ASSERT_TRUE(file.stepBack());
    filefaults::failNextRecordWrite();
    EXPECT_FALSE(file.write(filled('X')));
    EXPECT_EQ(onDisk(), recordBytes('A') + recordBytes('B'));
    EXPECT_TRUE(file.write(filled('Y'))) << "the position did not move";
    file.close();
    EXPECT_EQ(onDisk(), recordBytes('Y') + recordBytes('B'));
}

TEST_F(RecordFiles, MovingHandsThePositionOver) {
    makeFile("AB");
    RecordFile first;
    ASSERT_TRUE(first.open(NAME));
    Record r{};
    ASSERT_EQ(first.read(r), 128);
    RecordFile second(std::move(first));
    EXPECT_FALSE(first.isOpen());
    ASSERT_EQ(second.read(r), 128);
    EXPECT_EQ(r, filled('B'));
    RecordFile third;
    third = std::move(second);
    EXPECT_TRUE(third.atEnd());
    EXPECT_TRUE(third.stepBack());
    ASSERT_EQ(third.read(r), 128);
    EXPECT_EQ(r, filled('B'));
}

// The length is not asked again for every record; a file that the host cuts
// while we walk it still ends us at once, by the short read, and records it
// adds at the end are still found.
TEST_F(RecordFiles, AFileCutOrGrownUnderUsIsSeenByTheNextRead) {
    makeFile("ABCD");
    RecordFile file;
    ASSERT_TRUE(file.open(NAME));
    Record r{};
    ASSERT_FALSE(file.atEnd());
    ASSERT_EQ(file.read(r), 128);
    ASSERT_EQ(::truncate(tmp.file("Area/Message.Ctl").c_str(), 128), 0);
    EXPECT_EQ(file.read(r), 0) << "nothing is left to read after the cut";
    EXPECT_TRUE(file.atEnd());

    tmp.write("Area/Message.Ctl", recordBytes('A') + recordBytes('B') + recordBytes('E'));
    EXPECT_FALSE(file.atEnd());
    ASSERT_EQ(file.read(r), 128);
    ASSERT_EQ(file.read(r), 128);
    EXPECT_EQ(r, filled('E'));
    EXPECT_TRUE(file.atEnd());
}

enum class Change {
    None,
    Grown,
    CutIntoRecord,
    RenamedOver,
    Removed,
    MovedBehindSymlink,
    NeighbourAdded,
    DirectoryReplaced
};

// What the host BBS might do to the file at path meanwhile; 0 when done.
int change(Change what, const std::string& path) {
    const std::string other = path + ".other";
    switch (what) {
        case Change::None:
            return 0;
        case Change::Grown:
            return ::truncate(path.c_str(), 3 * 128);
        case Change::CutIntoRecord:
            return ::truncate(path.c_str(), 128 + 127);
        case Change::RenamedOver:  // a new file of the same length takes the name
            return ::close(::open(other.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600)) ||
                   ::truncate(other.c_str(), 2 * 128) || ::rename(other.c_str(), path.c_str());
        case Change::Removed:
            return ::unlink(path.c_str());
        case Change::MovedBehindSymlink:
            return ::rename(path.c_str(), other.c_str()) || ::symlink(other.c_str(), path.c_str());
        case Change::NeighbourAdded:  // the BBS writes its other files beside it
            return ::close(::open(other.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        case Change::DirectoryReplaced: {  // a whole new area put in the old one's place
            const std::string dir = path.substr(0, path.rfind('/'));
            std::error_code failed;
            std::filesystem::create_directory(dir + ".new", failed);
            std::filesystem::copy_file(path, dir + ".new" + path.substr(path.rfind('/')), failed);
            return failed ? -1
                          : ::rename(dir.c_str(), (dir + ".old").c_str()) ||
                                ::rename((dir + ".new").c_str(), dir.c_str());
        }
    }
    return -1;
}

TEST_F(RecordFiles, StillHoldsWhileItsNameLeadsToItAndTheRecordIsWhole) {
    // Asked once, and then often enough that the file's directories are
    // watched and the answers come from the watch rather than from the file
    // system: the change must still be seen either way.
    const std::pair<Change, bool> rows[] = {
        {Change::None, true},           {Change::Grown, true},
        {Change::CutIntoRecord, false}, {Change::RenamedOver, false},
        {Change::Removed, false},       {Change::MovedBehindSymlink, true},
        {Change::NeighbourAdded, true}, {Change::DirectoryReplaced, false}};
    for (const auto& [what, holds] : rows) {
        for (const bool watched : {false, true}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(what)) +
                         (watched ? " watched" : " looked up"));
            std::filesystem::remove_all(tmp.file("Area"));
            std::filesystem::remove_all(tmp.file("Area.old"));
            makeFile("AB");
            RecordFile file;
            ASSERT_TRUE(file.open(NAME));
            Record r{};
            ASSERT_EQ(file.read(r), 128);
            ASSERT_EQ(file.read(r), 128);
            EXPECT_EQ(file.position(), 256);
            EXPECT_TRUE(file.stillHolds(128));
            for (int i = 0; watched && i < 5000; ++i)
                ASSERT_TRUE(file.stillHolds(128));
            ASSERT_EQ(change(what, tmp.file("Area/Message.Ctl")), 0);
            EXPECT_EQ(file.stillHolds(128), holds);
            EXPECT_TRUE(file.stillHolds(0) || !holds);
            file.close();
            EXPECT_FALSE(file.stillHolds(0)) << "a closed file holds nothing";
        }
    }
}

// The host BBS's own write of one record, through its own descriptor.
void hostWrites(const std::string& path, int64_t offset, const std::string& bytes) {
    const int host = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(host, 0);
    ASSERT_EQ(::pwrite(host, bytes.data(), bytes.size(), offset),
              static_cast<ssize_t>(bytes.size()));
    ::close(host);
}

// 600 records span two blocks. A record the host rewrites after its block was
// read is stale in the block and fresh in a re-read; one in a block not yet
// read is seen as the host left it.
TEST_F(RecordFiles, NextTakesRecordsFromBlocksAndRereadAsksTheFile) {
    constexpr std::size_t COUNT = 600;
    static_assert(COUNT * RECORD_SIZE > platform::RECORD_BLOCK_SIZE);
    auto value = [](std::size_t index) { return static_cast<uint8_t>(1 + index % 250); };
    std::string content;
    for (std::size_t i = 0; i < COUNT; ++i)
        content += recordBytes(value(i));
    tmp.write("Area/Message.Ctl", content);
    RecordFile file;
    ASSERT_TRUE(file.open(NAME, true));
    Record r{};
    EXPECT_EQ(file.reread(r), -1) << "nothing taken yet";
    ASSERT_EQ(file.next(r), 128);
    EXPECT_EQ(r, filled(value(0)));
    hostWrites(tmp.file("Area/Message.Ctl"), 5 * 128, recordBytes(0xEE));
    hostWrites(tmp.file("Area/Message.Ctl"), 520 * 128, recordBytes(0xDD));
    for (std::size_t i = 1; i < COUNT; ++i) {
        ASSERT_FALSE(file.atEnd()) << i;
        ASSERT_EQ(file.next(r), 128) << i;
        EXPECT_EQ(file.position(), static_cast<int64_t>((i + 1) * 128));
        const uint8_t expected = i == 520 ? 0xDD : value(i);
        ASSERT_EQ(r, filled(expected)) << i;
        if (i == 5) {
            ASSERT_EQ(file.reread(r), 128);
            EXPECT_EQ(r, filled(0xEE));
            EXPECT_EQ(file.position(), 6 * 128) << "a re-read leaves the position";
        }
    }
    EXPECT_TRUE(file.atEnd());
    EXPECT_EQ(file.next(r), 0);
}

// A record the host adds once we reached the end we knew is found by asking
// again; a trailing part-record comes out short, as read() gives it.
TEST_F(RecordFiles, NextFindsRecordsAddedAtTheEndAndGivesATailShort) {
    makeFile("AB");
    RecordFile file;
    ASSERT_TRUE(file.open(NAME));
    Record r{};
    ASSERT_EQ(file.next(r), 128);
    ASSERT_EQ(file.next(r), 128);
    EXPECT_TRUE(file.atEnd());
    hostWrites(tmp.file("Area/Message.Ctl"), 2 * 128, recordBytes('C') + std::string(50, 'z'));
    EXPECT_FALSE(file.atEnd());
    ASSERT_EQ(file.next(r), 128);
    EXPECT_EQ(r, filled('C'));
    EXPECT_FALSE(file.atEnd());
    r.fill(0);
    EXPECT_EQ(file.next(r), 50);
    EXPECT_EQ(r[49], 'z');
    EXPECT_EQ(r[50], 0);
    EXPECT_TRUE(file.atEnd());
}

// A file cut under us still hands out the block's stale records; their
// re-read is short, and that is what ends a scan.
TEST_F(RecordFiles, ARereadIsShortOnceTheFileWasCut) {
    makeFile("ABCD");
    RecordFile file;
    ASSERT_TRUE(file.open(NAME));
    Record r{};
    ASSERT_EQ(file.next(r), 128);
    ASSERT_EQ(::truncate(tmp.file("Area/Message.Ctl").c_str(), 128 + 64), 0);
    ASSERT_EQ(file.next(r), 128);
    EXPECT_EQ(r, filled('B')) << "from the block";
    EXPECT_EQ(file.reread(r), 64);
    ASSERT_EQ(file.next(r), 128);
    EXPECT_EQ(file.reread(r), 0);
}

// What we write inside the block is what the block then holds; moving the
// file hands the block over with it.
TEST_F(RecordFiles, TheBlockKeepsOurWritesAndMovesWithTheFile) {
    makeFile("ABC");
    RecordFile first;
    ASSERT_TRUE(first.open(NAME));
    Record r{};
    ASSERT_EQ(first.next(r), 128);
    ASSERT_EQ(first.next(r), 128);
    ASSERT_TRUE(first.stepBack());
    ASSERT_TRUE(first.write(filled('X')));
    ASSERT_TRUE(first.stepBack());
    RecordFile moved(std::move(first));
    hostWrites(tmp.file("Area/Message.Ctl"), 2 * 128, recordBytes('c'));
    ASSERT_EQ(moved.next(r), 128);
    EXPECT_EQ(r, filled('X'));
    ASSERT_EQ(moved.next(r), 128);
    EXPECT_EQ(r, filled('C')) << "still the block's";
    ASSERT_EQ(moved.reread(r), 128);
    EXPECT_EQ(r, filled('c'));
    EXPECT_EQ(onDisk(), recordBytes('A') + recordBytes('X') + recordBytes('c'));
}

}  // namespace
