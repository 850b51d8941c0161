// The scan takes its records from blocks read ahead, while the host BBS works
// on the same file: a record is acted on only as the file holds it when it is
// read again, records added at the end are still found, a file cut shorter
// ends the scan at the cut, and an area of many blocks ends as one read
// record by record would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "msgbase/area_scan.h"
#include "msgbase/rule_words.h"
#include "msgbase_fixture.h"
#include "support/expected_log.h"
#include "support/file_faults.h"

namespace {

using expectedlog::Mode;
using msgtest::fileOf;
using msgtest::makeHeader;
using msgtest::marker;
using msgtest::recordBytes;
using testsupport::TestPlatform;

constexpr int64_t RECORD = 128;
std::string block(int slot) {
    return marker(slot) + "Text of message in slot " + std::to_string(slot) + "\r\n";
}

std::string field(const MessageHeader& header, std::size_t offset) {
    const auto* text = reinterpret_cast<const char*>(&header.bytes[offset]);
    return std::string(text, strnlen(text, HEADER_TEXT_FIELD));
}

// The log line of a deleted or bagged message.
std::string messageLine(const MessageHeader& header) {
    return expectedlog::message(header.number(), field(header, HEADER_SENDER),
                                field(header, HEADER_RECEIVER), field(header, HEADER_SUBJECT));
}

std::vector<MessageHeader> plainArea(std::size_t count) {
    std::vector<MessageHeader> area;
    for (std::size_t i = 0; i < count; ++i)
        area.push_back(makeHeader(static_cast<uint16_t>(i + 1), "A", "B", "S", 0));
    return area;
}

class BlockScanTest : public msgtest::AreaTest {
  protected:
    // The host BBS writes through its own descriptor, as it would.
    void hostWrites(int64_t offset, const std::string& bytes) const {
        const int host = ::open(tmp.file("MESSAGE.CTL").c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(host, 0);
        ASSERT_EQ(::pwrite(host, bytes.data(), bytes.size(), offset),
                  static_cast<ssize_t>(bytes.size()));
        ::close(host);
    }
    void hostCuts(int64_t length) const {
        ASSERT_EQ(::truncate(tmp.file("MESSAGE.CTL").c_str(), length), 0);
    }
    // Runs step once the scan has taken record `index` from its block, just
    // before it reads the record again on its own.
    static void hostAtRecord(int64_t index, std::function<void()> step) {
        filefaults::beforeRecordRead([index, step](int64_t offset) {
            if (offset == index * RECORD)
                step();
        });
    }
    std::string processing(Mode mode) const { return expectedlog::processing(mode, areaPath()); }
};

// Record 3 is picked in the block; the host rewrites it before the scan reads
// it again. Only what the file then holds is judged, written, reported and
// purged.
TEST_F(BlockScanTest, ARecordTheHostChangedIsJudgedOnItsFreshBytes) {
    std::vector<MessageHeader> area;
    for (uint16_t n = 1; n <= 5; ++n)
        area.push_back(
            makeHeader(n, "S" + std::to_string(n), "All", "for sale " + std::to_string(n), 0));
    const std::string texts = block(0) + block(1) + block(2) + block(3) + block(4);
    MessageHeader edited = makeHeader(3, "Host edit", "Sysop", "FOR SALE, new", 0);
    edited.bytes[100] = 0x55;  // a byte only the host reads
    struct Row {
        const char* name;
        MessageHeader fresh;
        bool stillPicked;
        bool markBagged;
        bool dryRun;
    };
    const Row rows[] = {
        {"no longer matches", makeHeader(3, "S3", "All", "sold already", 0), false, false, false},
        {"deleted by the host", makeHeader(3, "S3", "All", "for sale 3", 0, 1), false, false,
         false},
        {"bagged by the host, /MB", makeHeader(3, "S3", "All", "for sale 3", 0x10), false, true,
         false},
        {"changed, still matching", edited, true, false, false},
        {"changed, still matching, /MB", edited, true, true, false},
        {"no longer matches, dry run", makeHeader(3, "S3", "All", "sold", 0), false, false, true},
        {"changed, still matching, dry run", edited, true, false, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        writeHeaders(area);
        writeText("00001.MES", texts);
        std::filesystem::remove(logPath());
        context.options.markBagged = row.markBagged;
        context.options.dryRun = row.dryRun;
        hostAtRecord(2, [&] { hostWrites(2 * RECORD, recordBytes(row.fresh)); });
        setRule("for sale");
        startLog();

        EXPECT_EQ(scan(LOCATION_SUBJECT, CRITERIA_KILL_ALL), ScanOutcome::Done);
        filefaults::reset();

        std::vector<MessageHeader> expected = area;
        expected[2] = row.fresh;
        std::string expectedLog = processing(row.markBagged ? Mode::Mark : Mode::Delete);
        std::string keptText;
        int hits = 0;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const bool acted = i != 2 || row.stillPicked;
            if (!acted) {
                keptText += block(static_cast<int>(i));
                continue;
            }
            ++hits;
            expectedLog += messageLine(expected[i]);
            if (row.dryRun)
                continue;
            if (row.markBagged)
                expected[i].bytes[HEADER_STATUS] = statusBagged;
            else
                expected[i].bytes[HEADER_DELETED] = 1;
        }
        expectedLog += expectedlog::count(row.markBagged ? Mode::Mark : Mode::Delete, hits);
        EXPECT_EQ(headerBytes(), fileOf(expected));
        EXPECT_EQ(finishLog(), expectedLog);
        // A text file left with no message is removed.
        const std::string textLeft = row.markBagged || row.dryRun ? texts : keptText;
        EXPECT_EQ(textExists("00001.MES") ? text("00001.MES") : "", textLeft);
        context.options = RunOptions{};
    }
}

// A change rule works on the fresh record too: the old text it reports is
// the fresh field's, and the host's other bytes survive the write.
TEST_F(BlockScanTest, AChangeIsMadeToTheFreshRecord) {
    const std::vector<MessageHeader> area = {makeHeader(1, "A", "B", "for sale: bike", 0),
                                             makeHeader(2, "C", "D", "for sale: car", 0)};
    writeHeaders(area);
    MessageHeader fresh = makeHeader(2, "Host", "All", "for sale: boat", 0x01);
    fresh.bytes[121] = 0x66;
    hostAtRecord(1, [&] { hostWrites(RECORD, recordBytes(fresh)); });
    setRule("for sale", "Sold");
    startLog();

    EXPECT_EQ(scan(LOCATION_SUBJECT, CRITERIA_CHANGE_TO), ScanOutcome::Done);

    std::vector<MessageHeader> expected = {area[0], fresh};
    for (MessageHeader& header : expected) {
        std::memset(&header.bytes[HEADER_SUBJECT], 0, HEADER_TEXT_FIELD);
        std::memcpy(&header.bytes[HEADER_SUBJECT], "Sold", 4);
    }
    EXPECT_EQ(headerBytes(), fileOf(expected));
    EXPECT_EQ(finishLog(), processing(Mode::Change) +
                               expectedlog::change("SUBJECT", "FOR SALE: BIKE", "Sold") +
                               expectedlog::change("SUBJECT", "FOR SALE: BOAT", "Sold") +
                               expectedlog::count(Mode::Change, 2));
}

// 600 records fill more than one block. Records the host adds while the first
// block is walked, or once the scan has reached the end it knew, are scanned.
TEST_F(BlockScanTest, RecordsAddedDuringTheScanAreScannedBeyondTheFirstBlock) {
    constexpr std::size_t COUNT = 600;
    constexpr std::size_t ADDED = 20;
    static_assert(COUNT * RECORD > static_cast<int64_t>(platform::RECORD_BLOCK_SIZE));
    const std::vector<MessageHeader> all = plainArea(COUNT + ADDED);
    const std::vector<MessageHeader> first(all.begin(), all.begin() + COUNT);
    const std::vector<MessageHeader> added(all.begin() + COUNT, all.end());
    for (const int64_t addedAt : {int64_t{10}, int64_t{COUNT - 1}}) {
        SCOPED_TRACE(addedAt);
        writeHeaders(first);
        std::filesystem::remove(logPath());
        context.options.markBagged = true;
        hostAtRecord(addedAt, [&] { hostWrites(COUNT * RECORD, fileOf(added)); });
        setRule("");
        startLog();

        EXPECT_EQ(scan(LOCATION_SUBJECT, CRITERIA_KILL_ALL), ScanOutcome::Done);
        filefaults::reset();

        std::vector<MessageHeader> expected = all;
        for (MessageHeader& header : expected)
            header.bytes[HEADER_STATUS] = statusBagged;
        EXPECT_EQ(headerBytes(), fileOf(expected));
        const std::string log = finishLog();
        EXPECT_NE(log.find(expectedlog::count(Mode::Mark, 620)), std::string::npos);
    }
}

// The host's packer rewrites MESSAGE.CTL in place: the deleted records
// dropped, the rest renumbered from 1 and moved up, new messages after them,
// and the file cut to its new length (or not yet). Returns the file as the
// host left it.
std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string packInPlace(const std::string& path, bool cut, int arrivals) {
    const std::string before = fileBytes(path);
    std::string packed;
    uint16_t number = 0;
    for (std::size_t at = 0; at + RECORD <= before.size(); at += RECORD) {
        if (before[at] == 1)
            continue;
        MessageHeader header;
        std::memcpy(header.bytes.data(), before.data() + at, RECORD);
        ++number;
        header.bytes[HEADER_NUMBER] = static_cast<uint8_t>(number & 0xFF);
        header.bytes[HEADER_NUMBER + 1] = static_cast<uint8_t>(number >> 8);
        packed += recordBytes(header);
    }
    for (int i = 0; i < arrivals; ++i) {
        ++number;
        packed += recordBytes(makeHeader(number, "New", "All", "Just in", 0));
    }
    const int host = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    EXPECT_GE(host, 0);
    EXPECT_EQ(::pwrite(host, packed.data(), packed.size(), 0), static_cast<ssize_t>(packed.size()));
    if (cut) {
        EXPECT_EQ(::ftruncate(host, static_cast<off_t>(packed.size())), 0);
    }
    ::close(host);
    return fileBytes(path);
}

// A file found shorter than before, or a record that shows another number
// when read again than in its block, or a gathered message's header that
// is no longer deleted under its number when its text file is about to be
// cut: the host packed the file in place. The area is left at once as for
// a replaced file: nothing more is written, the texts gathered stay, the
// alert and the "Area Left" line. Messages 11-30, texts in files 2 and 3,
// every message picked. On a local disk the text files wait in a batch for
// one flush and are checked again just before they change: a file whose
// first check came before the host struck stays then too.
TEST_F(BlockScanTest, AHostPackingTheFileInPlaceLeavesTheArea) {
    std::vector<MessageHeader> area;
    std::string texts;
    for (uint16_t n = 11; n <= 30; ++n)
        area.push_back(makeHeader(n, "A", "B", "S", 0));
    for (int slot = 0; slot < 10; ++slot)
        texts += block(slot);
    const std::string path = tmp.file("MESSAGE.CTL");
    struct Row {
        const char* name;
        int64_t index;       // the record in hand
        bool afterItsWrite;  // else between its block read and its re-read
        std::function<void()> host;
        int actedOn;
        bool secondFileCut;  // its check came before the host struck
    };
    const Row rows[] = {
        {"cut between two records", 3, false, [&] { hostCuts(8 * RECORD); }, 3, false},
        {"cut into a record", 3, false, [&] { hostCuts(8 * RECORD + 64); }, 3, false},
        {"cut before the record in hand", 3, false, [&] { hostCuts(3 * RECORD); }, 3, false},
        {"renumbered in place, not yet cut", 5, false, [&] { packInPlace(path, false, 0); }, 5,
         false},
        {"packed and cut", 5, false, [&] { packInPlace(path, true, 0); }, 5, false},
        {"packed after a write, new messages after the kept ones", 14, true,
         [&] { packInPlace(path, true, 15); }, 15, true},
        {"packed after the last write, no shorter for new messages", 19, true,
         [&] { packInPlace(path, true, 20); }, 20, true},
    };
    for (const bool batched : {true, false}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (batched ? ", on a local disk" : ", on FUSE"));
            filefaults::fakeFileSystemType(batched ? 0xEF53 : 0x65735546);
            const bool secondFileCut = row.secondFileCut && !batched;
            writeHeaders(area);
            writeText("00002.MES", texts);
            writeText("00003.MES", texts);
            std::filesystem::remove(logPath());
            std::string hostLeft;
            const auto strike = [&] {
                row.host();
                hostLeft = tmp.read("MESSAGE.CTL");
            };
            if (row.afterItsWrite) {
                filefaults::afterRecordTransfer([&](bool wrote, int64_t offset) {
                    if (wrote && offset == row.index * RECORD)
                        strike();
                });
            } else {
                hostAtRecord(row.index, strike);
            }
            setRule("");
            startLog();

            EXPECT_EQ(scan(LOCATION_SUBJECT, CRITERIA_KILL_ALL), ScanOutcome::SearchEnded);
            filefaults::reset();

            EXPECT_EQ(headerBytes(), hostLeft) << "nothing is written after the host struck";
            EXPECT_EQ(textExists("00002.MES"), !secondFileCut);
            if (!secondFileCut) {
                EXPECT_EQ(text("00002.MES"), texts);
            }
            EXPECT_EQ(text("00003.MES"), texts) << "the texts gathered stay";
            std::string expectedLog = processing(Mode::Delete);
            for (int i = 0; i < row.actedOn; ++i)
                expectedLog += messageLine(area[static_cast<std::size_t>(i)]);
            expectedLog += expectedlog::areaLeft(areaPath());
            EXPECT_EQ(finishLog(), expectedLog);
            EXPECT_NE(TestPlatform::rowText(5, 16, 64).find("Header File Changed During Scan"),
                      std::string::npos);
        }
    }
}

// The host undeletes a message (its sysop took the kill back) while its
// text's copy waits in a batch on a local disk: the header is live again,
// in place and under its own number, so only the check made again just
// before the copies take their files' places can see it. Message 5's text
// in file 1 waits once the scan moves on to message 11 of file 2; the host
// strikes once message 11's header is written, before the scan reaches
// record 12. No text is cut: message 5 keeps its text, and the
// area is left as for any change of the host's under the scan.
TEST_F(BlockScanTest, AMessageUndeletedWhileItsTextWaitsKeepsItsText) {
    std::vector<MessageHeader> area = plainArea(20);
    for (const uint16_t picked : {5, 11})
        area[picked - 1] = makeHeader(picked, "A", "B", "Kill", 0);
    std::string texts;
    for (int slot = 0; slot < 10; ++slot)
        texts += block(slot);
    writeHeaders(area);
    writeText("00001.MES", texts);
    writeText("00002.MES", texts);
    filefaults::fakeFileSystemType(0xEF53);
    std::string hostLeft;
    filefaults::afterRecordTransfer([&](bool wrote, int64_t offset) {
        if (!wrote || offset != 10 * RECORD)
            return;
        ASSERT_EQ(static_cast<uint8_t>(tmp.read("MESSAGE.CTL")[4 * RECORD + HEADER_DELETED]), 1);
        hostWrites(4 * RECORD, recordBytes(area[4]));
        hostLeft = tmp.read("MESSAGE.CTL");
    });
    setRule("kill");
    startLog();

    EXPECT_EQ(scan(LOCATION_SUBJECT, CRITERIA_KILL_ALL), ScanOutcome::SearchEnded);
    filefaults::reset();

    ASSERT_FALSE(hostLeft.empty()) << "the host never struck";
    EXPECT_EQ(text("00001.MES"), texts) << "message 5 is live: its text stays";
    EXPECT_EQ(text("00002.MES"), texts);
    EXPECT_EQ(textDir(), (std::vector<std::string>{"00001.MES", "00002.MES"}));
    EXPECT_EQ(headerBytes(), hostLeft);
    EXPECT_EQ(finishLog(), processing(Mode::Delete) + messageLine(area[4]) + messageLine(area[10]) +
                               expectedlog::areaLeft(areaPath()));
}

// More records than a message number can count, over 129 blocks and a
// trailing part-record: every seventh is picked, every eleventh is deleted,
// and the result is what the rules give record by record.
TEST_F(BlockScanTest, AnAreaOfManyBlocksEndsAsRecordByRecord) {
    constexpr std::size_t COUNT = 65600;
    std::vector<MessageHeader> area;
    std::vector<MessageHeader> expected;
    std::string expectedLog = processing(Mode::Change);
    int hits = 0;
    for (std::size_t i = 0; i < COUNT; ++i) {
        const bool pick = i % 7 == 3;
        const bool deleted = i % 11 == 5;
        const std::string subject = (pick ? "Pick " : "Skip ") + std::to_string(i);
        area.push_back(makeHeader(static_cast<uint16_t>(i % 65535 + 1), "A", "B", subject,
                                  static_cast<uint8_t>(i % 3 == 0 ? 0x01 : 0x20), deleted ? 1 : 0));
        expected.push_back(area.back());
        if (!pick || deleted)
            continue;
        ++hits;
        std::memset(&expected.back().bytes[HEADER_SUBJECT], 0, HEADER_TEXT_FIELD);
        std::memcpy(&expected.back().bytes[HEADER_SUBJECT], "Changed", 7);
        expectedLog += expectedlog::change("SUBJECT", "PICK " + std::to_string(i), "Changed");
    }
    expectedLog += expectedlog::count(Mode::Change, hits);
    const std::string fragment(100, '\x7E');
    tmp.write("MESSAGE.CTL", fileOf(area) + fragment);
    context.options.noMeter = true;
    setRule("pick", "Changed");
    startLog();

    EXPECT_EQ(scan(LOCATION_SUBJECT, CRITERIA_CHANGE_TO), ScanOutcome::Done);

    EXPECT_TRUE(headerBytes() == fileOf(expected) + fragment);
    EXPECT_TRUE(finishLog() == expectedLog);
}

}  // namespace
