// KEEP_LAST N over one area on real files: which messages stay and which are
// acted on (deleted with their texts cut, or marked bagged), what the log
// says, and what a host that works on the file between the two looks, a key
// or an abort during the first look, and a dry run do to it.
#include "msgbase/keep_last.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "msgbase/area_scan.h"
#include "msgbase/rule_words.h"
#include "msgbase_fixture.h"
#include "platform/system_calls.h"
#include "support/expected_log.h"

namespace {

// What a test does just before each read of a block of the header file (a
// look's read ahead), through the table of system calls: the entry is a
// plain function, so what it runs waits here.
std::function<void()> onBlockRead;
// The entry the hook stands in front of (the tests' own, once file faults
// have put theirs in), put back when the test is done.
decltype(platform::detail::SystemCalls::recordTransfer) entryBehindHook = nullptr;

long blockReadHook(int fd, int64_t offset, uint8_t* bytes, std::size_t count, bool write) {
    if (!write && count > 128 && onBlockRead)
        onBlockRead();
    return entryBehindHook(fd, offset, bytes, count, write);
}

void hookBlockReads(std::function<void()> hook) {
    onBlockRead = std::move(hook);
    entryBehindHook = platform::detail::systemCalls.recordTransfer;
    platform::detail::systemCalls.recordTransfer = blockReadHook;
}

void unhookBlockReads() {
    platform::detail::systemCalls.recordTransfer = entryBehindHook;
    onBlockRead = nullptr;
}

using expectedlog::Mode;
using msgtest::fileOf;
using msgtest::makeHeader;
using msgtest::marker;
using msgtest::recordBytes;
using testsupport::TestPlatform;

constexpr int64_t RECORD = 128;
constexpr uint16_t KEY_A = 0x1E61;
constexpr uint16_t KEY_F1 = 0x3B00;
constexpr uint16_t KEY_F2 = 0x3C00;
constexpr uint16_t KEY_F3 = 0x3D00;

std::string block(unsigned number) {
    return marker(static_cast<int>((number - 1) % 10)) + "Text of message " +
           std::to_string(number) + "\r\n";
}

std::string textFileName(unsigned fileNumber) {
    char name[16];
    std::snprintf(name, sizeof name, "%05u.MES", fileNumber);
    return name;
}

std::string field(const MessageHeader& header, std::size_t offset) {
    const auto* text = reinterpret_cast<const char*>(&header.bytes[offset]);
    return std::string(text, strnlen(text, HEADER_TEXT_FIELD));
}

std::string messageLine(const MessageHeader& header) {
    return expectedlog::message(header.number(), field(header, HEADER_SENDER),
                                field(header, HEADER_RECEIVER), field(header, HEADER_SUBJECT));
}

// Twelve messages, their numbers shuffled in the file: record i holds the
// number NUMBERS[i]. Subjects "sale" on the even numbers, "chat" on the odd.
constexpr uint16_t NUMBERS[] = {7, 3, 12, 1, 9, 4, 11, 2, 8, 6, 10, 5};

MessageHeader shuffledMessage(std::size_t record, uint8_t status = 0, uint8_t deleted = 0) {
    const uint16_t n = NUMBERS[record];
    return makeHeader(n, "Sender " + std::to_string(n), "All",
                      (n % 2 == 0 ? "sale " : "chat ") + std::to_string(n), status, deleted);
}

std::vector<MessageHeader> shuffledArea() {
    std::vector<MessageHeader> area;
    for (std::size_t i = 0; i < std::size(NUMBERS); ++i)
        area.push_back(shuffledMessage(i));
    return area;
}

struct CapRule {
    LocationCode location;
    const char* search;
    uint16_t count;
};

class KeepLastTest : public msgtest::AreaTest {
  protected:
    // The texts of the area's messages, ten to a file, one block each.
    void writeTexts(const std::vector<MessageHeader>& area) {
        std::map<unsigned, std::set<unsigned>> files;
        for (const MessageHeader& header : area)
            files[(header.number() - 1u) / 10 + 1].insert(header.number());
        for (const auto& [file, numbers] : files) {
            std::string bytes;
            for (const unsigned n : numbers)
                bytes += block(n);
            writeText(textFileName(file), bytes);
        }
        texts_ = files;
    }
    // The text files as a deletion of `deleted` (numbers) leaves them: a file
    // with no block left is gone.
    void expectTextsWithout(const std::set<unsigned>& deleted) const {
        for (const auto& [file, numbers] : texts_) {
            std::string kept;
            for (const unsigned n : numbers) {
                if (deleted.count(n) == 0)
                    kept += block(n);
            }
            const std::string name = textFileName(file);
            EXPECT_EQ(textExists(name) ? text(name) : "", kept) << name;
        }
    }

    ScanOutcome keepLast(LocationCode location, const std::string& search, uint16_t count) {
        setRule(search);
        context.rule.count = count;
        return scan(location, CRITERIA_KEEP_LAST);
    }

    std::string processing(Mode mode) const { return expectedlog::processing(mode, areaPath()); }

    // The host BBS writes through a file of its own, as it would.
    void hostWrites(int64_t offset, const std::string& bytes) const {
        std::fstream host(tmp.file("MESSAGE.CTL"), std::ios::in | std::ios::out | std::ios::binary);
        ASSERT_TRUE(host.is_open());
        host.seekp(offset);
        host.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        host.close();
        ASSERT_FALSE(host.fail());
    }

    std::map<unsigned, std::set<unsigned>> texts_;
};

// Each row: the area, the rules run one after the other over it (as the
// rules of one block), and the records (by place in the file) each rule
// acts on, in file order.
TEST_F(KeepLastTest, TableOverAnAreaOfShuffledNumbers) {
    std::vector<MessageHeader> withBagged = shuffledArea();
    for (const std::size_t i : {2u, 4u, 8u})  // numbers 12, 9 and 8 are bagged
        withBagged[i].bytes[HEADER_STATUS] = statusBagged | statusReceived;
    std::vector<MessageHeader> withDeleted = shuffledArea();
    for (const std::size_t i : {2u, 6u})  // numbers 12 and 11 deleted before
        withDeleted[i].bytes[HEADER_DELETED] = 1;
    // Numbers 5 and 9 twice: of two records under one number the later in the
    // file is the newer.
    const std::vector<MessageHeader> duplicates = {
        makeHeader(5, "First five", "All", "x", 0), makeHeader(9, "First nine", "All", "x", 0),
        makeHeader(5, "Second five", "All", "x", 0), makeHeader(9, "Second nine", "All", "x", 0),
        makeHeader(3, "Three", "All", "x", 0)};
    struct Row {
        const char* name;
        std::vector<MessageHeader> area;
        bool markBagged;
        std::vector<CapRule> rules;
        std::vector<std::vector<std::size_t>> acted;  // per rule, record places
    };
    const Row rows[] = {
        {"the whole area capped (the empty search text of a line of spaces)",
         shuffledArea(),
         false,
         {{LOCATION_ANY, "", 5}},
         {{0, 1, 3, 5, 7, 9, 11}}},  // 12, 11, 10, 9 and 8 stay
        {"only matching messages counted",
         shuffledArea(),
         false,
         {{LOCATION_SUBJECT, "SALE", 2}},
         {{5, 7, 8, 9}}},  // of 12 10 8 6 4 2: 12 and 10 stay
        {"/MB: the bagged neither counted nor marked",
         withBagged,
         true,
         {{LOCATION_ANY, "", 3}},
         {{1, 3, 5, 7, 9, 11}}},  // 11, 10 and 7 stay
        {"KEEP_LAST 0 acts on every matching message",
         shuffledArea(),
         false,
         {{LOCATION_SENDER, "sender 1", 0}},
         {{2, 3, 6, 10}}},  // 12, 1, 11, 10
        {"a cap above the area's size acts on nothing",
         shuffledArea(),
         false,
         {{LOCATION_ANY, "", 13}},
         {{}}},
        {"a cap of exactly the area's size acts on nothing",
         shuffledArea(),
         false,
         {{LOCATION_ANY, "", 12}},
         {{}}},
        {"duplicate numbers, the cap between the two nines",
         duplicates,
         false,
         {{LOCATION_ANY, "", 1}},
         {{0, 1, 2, 4}}},
        {"duplicate numbers, the cap between the two fives",
         duplicates,
         false,
         {{LOCATION_ANY, "", 3}},
         {{0, 4}}},
        {"already deleted records not counted",
         withDeleted,
         false,
         {{LOCATION_ANY, "", 3}},
         {{0, 1, 3, 5, 7, 9, 11}}},  // 10, 9 and 8 stay
        {"two rules: the second sees the first's deletions",
         shuffledArea(),
         false,
         {{LOCATION_SUBJECT, "sale", 3}, {LOCATION_ANY, "", 4}},
         {{5, 7, 9}, {0, 1, 3, 8, 11}}},  // then 12 11 10 9 8 7 5 3 1 live: 12 11 10 9 stay
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        writeHeaders(row.area);
        std::filesystem::remove_all(tmp.file("GTMSGS"));
        tmp.makeDir("GTMSGS");
        writeTexts(row.area);
        std::filesystem::remove(logPath());
        context.options.markBagged = row.markBagged;
        const Mode mode = row.markBagged ? Mode::Mark : Mode::Delete;
        startLog();

        std::vector<MessageHeader> expected = row.area;
        std::string expectedLog;
        std::set<unsigned> deleted;
        for (std::size_t r = 0; r < row.rules.size(); ++r) {
            const CapRule& rule = row.rules[r];
            EXPECT_EQ(keepLast(rule.location, rule.search, rule.count), ScanOutcome::Done);
            const std::vector<std::size_t>& acted = row.acted[r];
            for (const std::size_t place : acted) {
                if (place == acted.front())
                    expectedLog += processing(mode);
                expectedLog += messageLine(expected[place]);
                if (row.markBagged) {
                    expected[place].bytes[HEADER_STATUS] = statusBagged;
                } else {
                    expected[place].bytes[HEADER_DELETED] = 1;
                    deleted.insert(expected[place].number());
                }
            }
            if (!acted.empty())
                expectedLog += expectedlog::count(mode, static_cast<int>(acted.size()));
        }
        EXPECT_EQ(headerBytes(), fileOf(expected));
        EXPECT_EQ(finishLog(), expectedLog);
        expectTextsWithout(deleted);
        context.options = RunOptions{};
    }
}

// The texts KEEP_LAST cuts are cut as KILL_ALL cuts them, byte for byte:
// the same area, once with KEEP_LAST and once with KILL_ALL over only the
// messages KEEP_LAST chose (the others deleted beforehand, which cuts no
// text), leaves the same text files. The texts hold what the purge must
// keep whole: lines before the first marker, a line longer than one read,
// a marker with no digit, blocks out of order.
TEST_F(KeepLastTest, TextsAreCutAsKillAllCutsThem) {
    const std::string longLine(700, 'L');
    const std::string file1 = "Before any marker\r\n" + marker(0) + "zero\r\n" + marker(2) +
                              longLine + "\r\n" + marker(1) + "one, out of order\r\n" + marker(3) +
                              "three\r\n\r\n" + marker(6) + "six\r\n" + marker(4) + "four\r\n";
    const std::string file2 = marker(0) + "eleven\r\n" + marker(1) + "twelve\r\n" +
                              "\x18SOMx not a digit\r\n" + marker(1) + "after it\r\n";
    const std::vector<MessageHeader> area = shuffledArea();
    const auto writeArea = [&](const std::vector<MessageHeader>& headers) {
        writeHeaders(headers);
        std::filesystem::remove_all(tmp.file("GTMSGS"));
        tmp.makeDir("GTMSGS");
        writeText("00001.MES", file1);
        writeText("00002.MES", file2);
    };
    std::vector<std::pair<std::string, std::string>> afterKeepLast;
    std::vector<std::pair<std::string, std::string>> afterKillAll;
    for (const uint16_t count : {0, 1, 7}) {
        SCOPED_TRACE(count);
        writeArea(area);
        EXPECT_EQ(keepLast(LOCATION_ANY, "", count), ScanOutcome::Done);
        const std::string headers = headerBytes();
        std::vector<MessageHeader> others = area;
        for (std::size_t i = 0; i < area.size(); ++i) {
            if (headers[i * RECORD + HEADER_DELETED] != 1)
                others[i].bytes[HEADER_DELETED] = 1;
        }
        const std::vector<std::string> keepLastFiles = textDir();
        const std::string keepLast1 = textExists("00001.MES") ? text("00001.MES") : "";
        const std::string keepLast2 = textExists("00002.MES") ? text("00002.MES") : "";

        writeArea(others);
        setRule("");
        EXPECT_EQ(scan(LOCATION_ANY, CRITERIA_KILL_ALL), ScanOutcome::Done);
        EXPECT_EQ(textDir(), keepLastFiles);
        EXPECT_EQ(textExists("00001.MES") ? text("00001.MES") : "", keepLast1);
        EXPECT_EQ(textExists("00002.MES") ? text("00002.MES") : "", keepLast2);
        if (count == 1) {
            // Only 12 stays: the second file loses eleven's block alone.
            EXPECT_EQ(keepLast2, marker(1) + "twelve\r\n" + "\x18SOMx not a digit\r\n" + marker(1) +
                                     "after it\r\n");
        }
    }
}

// The set is fixed at the first look: at the second, a record is acted on
// only while it is still there, not deleted, under the same number and
// still picked. Nothing is chosen anew, so an area may end with more than N
// kept, never with more acted on. Records the host adds after the first look
// are neither counted nor acted on. The host strikes once the first look
// is over, before the second look reads again the first record it chose.
TEST_F(KeepLastTest, TheHostBetweenTheTwoLooks) {
    const std::vector<MessageHeader> area = shuffledArea();
    // KEEP_LAST 9 of ANY "": 12, 11, 10, 9, 8, 7, 6, 5, 4 stay, and records
    // 1 (number 3), 3 (1) and 7 (2) are chosen.
    struct Row {
        const char* name;
        std::function<void()> host;
        std::vector<std::size_t> acted;
        std::vector<MessageHeader> hostLeft;  // the area as the host left it
    };
    std::vector<MessageHeader> chosenDeleted = area;
    chosenDeleted[3].bytes[HEADER_DELETED] = 1;
    std::vector<MessageHeader> chosenRenumbered = area;
    chosenRenumbered[3] = makeHeader(40, "Sender 1", "All", "chat 1", 0);
    std::vector<MessageHeader> chosenUnpicked = area;
    chosenUnpicked[7] = makeHeader(2, "Sender 2", "All", "now bagged", statusBagged);
    std::vector<MessageHeader> keptDeleted = area;
    keptDeleted[2].bytes[HEADER_DELETED] = 1;  // 12 gone: nothing chosen anew
    // Added after the first look: higher numbers, and a new message under
    // number 1 while the host deletes the chosen one.
    std::vector<MessageHeader> appended = area;
    appended[3].bytes[HEADER_DELETED] = 1;
    for (const uint16_t n : {13, 1, 14})
        appended.push_back(makeHeader(n, "Late", "All", "late", 0));
    const Row rows[] = {
        {"a chosen message deleted by the host",
         [&] { hostWrites(3 * RECORD, recordBytes(chosenDeleted[3])); },
         {1, 7},
         chosenDeleted},
        {"a chosen message renumbered by the host",
         [&] { hostWrites(3 * RECORD, recordBytes(chosenRenumbered[3])); },
         {1, 7},
         chosenRenumbered},
        {"a chosen message the rule no longer picks (bagged, with /MB)",
         [&] { hostWrites(7 * RECORD, recordBytes(chosenUnpicked[7])); },
         {1, 3},
         chosenUnpicked},
        {"a kept message deleted by the host",
         [&] { hostWrites(2 * RECORD, recordBytes(keptDeleted[2])); },
         {1, 3, 7},
         keptDeleted},
        {"messages appended by the host",
         [&] {
             hostWrites(3 * RECORD, recordBytes(appended[3]));
             hostWrites(static_cast<int64_t>(area.size()) * RECORD,
                        fileOf({appended.begin() + 12, appended.end()}));
         },
         {1, 7},
         appended},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        writeHeaders(area);
        std::filesystem::remove_all(tmp.file("GTMSGS"));
        tmp.makeDir("GTMSGS");
        writeTexts(area);
        std::filesystem::remove(logPath());
        context.options.markBagged = true;  // so that the host's bagging unpicks
        bool struck = false;
        // The host writes once the first look is over: just before the
        // second look's read of the file's block.
        int blockReads = 0;
        hookBlockReads([&] {
            if (++blockReads == 2 && !struck) {
                struck = true;
                row.host();
            }
        });
        startLog();

        EXPECT_EQ(keepLast(LOCATION_ANY, "", 9), ScanOutcome::Done);
        unhookBlockReads();

        ASSERT_TRUE(struck);
        std::vector<MessageHeader> expected = row.hostLeft;
        std::string expectedLog = processing(Mode::Mark);
        for (const std::size_t place : row.acted) {
            expectedLog += messageLine(expected[place]);
            expected[place].bytes[HEADER_STATUS] = statusBagged;
        }
        expectedLog += expectedlog::count(Mode::Mark, static_cast<int>(row.acted.size()));
        EXPECT_EQ(headerBytes(), fileOf(expected));
        EXPECT_EQ(finishLog(), expectedLog);
        context.options = RunOptions{};
    }
}

// A key or an abort between two records of the first look ends the scan as
// it would anywhere: nothing in the area is acted on, and no line is logged.
// Between two records of the second look, as for any rule: what was done
// stays, without the count line.
TEST_F(KeepLastTest, KeysDuringEitherLook) {
    const std::vector<MessageHeader> area = shuffledArea();
    struct Row {
        const char* name;
        int keysOfNoInterest;  // dropped one a record before the key
        uint16_t key;
        ScanOutcome outcome;
        std::vector<std::size_t> acted;
    };
    const int firstLook = static_cast<int>(area.size());
    // KEEP_LAST 6: records 1 (3), 3 (1), 5 (4), 7 (2), 9 (6) and 11 (5) chosen.
    const Row rows[] = {
        {"F1 at the first look's third record", 2, KEY_F1, ScanOutcome::SearchEnded, {}},
        {"F3 at the first look's last record", firstLook - 1, KEY_F3, ScanOutcome::Aborted, {}},
        {"F2 at the first look's first record", 0, KEY_F2, ScanOutcome::AreaLeft, {}},
        {"F1 at the second look's fifth record",
         firstLook + 4,
         KEY_F1,
         ScanOutcome::SearchEnded,
         {1, 3}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        writeHeaders(area);
        std::filesystem::remove_all(tmp.file("GTMSGS"));
        tmp.makeDir("GTMSGS");
        writeTexts(area);
        std::filesystem::remove(logPath());
        for (int i = 0; i < row.keysOfNoInterest; ++i)
            platform.keys.push(KEY_A);
        platform.keys.push(row.key);
        startLog();

        EXPECT_EQ(keepLast(LOCATION_ANY, "", 6), row.outcome);

        EXPECT_TRUE(platform.keys.queue.empty());
        std::vector<MessageHeader> expected = area;
        std::string expectedLog;
        std::set<unsigned> deleted;
        for (const std::size_t place : row.acted) {
            if (place == row.acted.front())
                expectedLog += processing(Mode::Delete);
            expectedLog += messageLine(expected[place]);
            expected[place].bytes[HEADER_DELETED] = 1;
            deleted.insert(expected[place].number());
        }
        EXPECT_EQ(headerBytes(), fileOf(expected));
        EXPECT_EQ(finishLog(), expectedLog);
        expectTextsWithout(deleted);
        context.abortRequested = false;
    }
}

// A break noted during the first look is carried out before the next record.
TEST_F(KeepLastTest, AnAbortAskedForDuringTheFirstLookActsOnNothing) {
    const std::vector<MessageHeader> area = shuffledArea();
    writeHeaders(area);
    writeTexts(area);
    // The break comes with the first look's read of the file's block.
    hookBlockReads([this] { context.abortRequested = true; });
    startLog();
    EXPECT_EQ(keepLast(LOCATION_ANY, "", 0), ScanOutcome::Aborted);
    unhookBlockReads();
    EXPECT_EQ(headerBytes(), fileOf(area));
    EXPECT_EQ(finishLog(), "");
    expectTextsWithout({});
}

// The meter shows the second look; an area the first look chose nothing in
// has no second look, and its meter is full at once.
TEST_F(KeepLastTest, TheMeterShowsTheSecondLook) {
    const std::vector<MessageHeader> area = shuffledArea();
    for (const uint16_t count : {20, 4}) {
        SCOPED_TRACE(count);
        writeHeaders(area);
        report.calls.clear();
        EXPECT_EQ(keepLast(LOCATION_ANY, "", count), ScanOutcome::Done);
        std::vector<std::string> meters;
        for (const std::string& call : report.calls) {
            if (call.rfind("meter ", 0) == 0)
                meters.push_back(call);
        }
        std::vector<std::string> expected;
        if (count == 20) {
            expected = {"meter 12/12"};
        } else {
            for (int i = 1; i <= 12; ++i)
                expected.push_back("meter " + std::to_string(i) + "/12");
        }
        EXPECT_EQ(meters, expected);
        EXPECT_EQ(TestPlatform::rowText(18, 16, 65), std::string(50, '\xDB'));
    }
}

// A dry run picks, reports and logs what the real run acts on, in the same
// order, and changes nothing.
TEST_F(KeepLastTest, ADryRunReportsAndLogsAsTheRealRun) {
    const std::vector<MessageHeader> area = shuffledArea();
    struct Seen {
        ScanOutcome outcome;
        std::string log;
        std::vector<std::string> calls;
        std::vector<platform::Cell> reportRows;
    };
    const auto run = [&](bool dryRun, bool markBagged) {
        writeHeaders(area);
        std::filesystem::remove_all(tmp.file("GTMSGS"));
        tmp.makeDir("GTMSGS");
        writeTexts(area);
        std::filesystem::remove(logPath());
        context.options.dryRun = dryRun;
        context.options.markBagged = markBagged;
        report.calls.clear();
        startLog();
        Seen seen;
        seen.outcome = keepLast(LOCATION_SUBJECT, "sale", 2);
        seen.log = finishLog();
        seen.calls = report.calls;
        for (int row = 20; row <= 22; ++row) {
            for (int col = 6; col <= 74; ++col)
                seen.reportRows.push_back(TestPlatform::cell(col, row));
        }
        return seen;
    };
    for (const bool markBagged : {false, true}) {
        SCOPED_TRACE(markBagged ? "/MB" : "delete");
        const Seen dry = run(true, markBagged);
        EXPECT_EQ(headerBytes(), fileOf(area));
        expectTextsWithout({});
        const Seen real = run(false, markBagged);
        EXPECT_EQ(dry.outcome, real.outcome);
        EXPECT_EQ(dry.log, real.log);
        EXPECT_EQ(dry.calls, real.calls);
        EXPECT_TRUE(dry.reportRows == real.reportRows);
        EXPECT_NE(real.log.find(expectedlog::count(markBagged ? Mode::Mark : Mode::Delete, 4)),
                  std::string::npos);
    }
}

// More records than message numbers: every number twice over 131,072
// records and a part-record, in 257 blocks, and the rule picks those under
// 0, 5 and 65535 in both halves. The choice is held per number, so its size
// does not grow with the file; the later of the two records under a number
// is the newer.
TEST_F(KeepLastTest, MoreRecordsThanNumbers) {
    constexpr std::size_t NUMBERS_ALL = 65536;
    std::vector<MessageHeader> area;
    area.reserve(2 * NUMBERS_ALL);
    for (std::size_t pass = 0; pass < 2; ++pass) {
        for (std::size_t n = 0; n < NUMBERS_ALL; ++n) {
            const bool pick = n == 0 || n == 5 || n == NUMBERS_ALL - 1;
            area.push_back(makeHeader(static_cast<uint16_t>(n), pass == 0 ? "Old" : "New", "B",
                                      pick ? "Pick" : "S", 0));
        }
    }
    const std::string fragment(60, '\x7E');
    tmp.write("MESSAGE.CTL", fileOf(area) + fragment);
    context.options.noMeter = true;
    context.options.markBagged = true;
    // 3 stay: the second 65535, the first 65535, the second 5.
    EXPECT_EQ(keepLast(LOCATION_SUBJECT, "pick", 3), ScanOutcome::Done);
    std::vector<MessageHeader> expected = area;
    for (const std::size_t place : {std::size_t{5}, std::size_t{0}, NUMBERS_ALL})
        expected[place].bytes[HEADER_STATUS] = statusBagged;
    EXPECT_TRUE(headerBytes() == fileOf(expected) + fragment);
}

// The choice alone: under a number picked several times the earliest are
// taken up to the last one's place, never more than chosen; a place past
// what the choice can hold chooses nothing at all.
TEST(KeepLastChoice, DuplicatesAndPlacesPastFourBillion) {
    KeepLastChoice choice;
    for (const int64_t place : {0, 3, 5})
        choice.picked(place, 9);
    choice.picked(4, 10);
    choice.keepNewest(2);  // 10 at 4 and 9 at 5 stay
    ASSERT_TRUE(choice.anyChosen());
    EXPECT_FALSE(choice.take(4, 10));
    EXPECT_FALSE(choice.take(6, 9)) << "past the last place under its number";
    EXPECT_TRUE(choice.take(0, 9));
    EXPECT_TRUE(choice.take(3, 9));
    EXPECT_FALSE(choice.take(5, 9)) << "no more than chosen";

    KeepLastChoice huge;
    huge.picked(1, 1);
    huge.picked(int64_t{1} << 32, 2);
    huge.keepNewest(0);
    EXPECT_FALSE(huge.anyChosen());
    EXPECT_FALSE(huge.take(1, 1));
}

// A rule that reached the scan without its count acts on nothing (the rule
// runner refuses it before).
TEST_F(KeepLastTest, NoCountActsOnNothing) {
    const std::vector<MessageHeader> area = shuffledArea();
    writeHeaders(area);
    setRule("");
    context.rule.count.reset();
    EXPECT_EQ(scan(LOCATION_ANY, CRITERIA_KEEP_LAST), ScanOutcome::SearchEnded);
    EXPECT_EQ(headerBytes(), fileOf(area));
}

}  // namespace
