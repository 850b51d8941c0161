// A scan gathers the texts of the messages it deletes per message-text file
// and rewrites each file once. The files must come out byte for byte as one
// purge per message, in the scan's order, leaves them, whatever the scan's
// end: the last record, F1, F2, an abort, a failed header write.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "msgbase/purge.h"
#include "msgbase/rule_words.h"
#include "msgbase_fixture.h"
#include "platform/file_rewrite.h"
#include "support/file_faults.h"

namespace {

using msgtest::makeHeader;
using msgtest::marker;

#ifdef _WIN32
constexpr bool LOCAL_DISKS_BATCH = false;  // every replace is written through at once
#else
constexpr bool LOCAL_DISKS_BATCH = true;
#endif

constexpr uint16_t KEY_F1 = 0x3B00;
constexpr uint16_t KEY_F2 = 0x3C00;
constexpr uint16_t KEY_F3 = 0x3D00;
constexpr uint16_t KEY_A = 0x1E61;

std::string block(int slot, int lines = 2) {
    std::string text = marker(slot);
    for (int i = 0; i < lines; ++i)
        text += "Message " + std::to_string(slot) + " line " + std::to_string(i) + "\r\n";
    return text;
}

std::string blocks(std::initializer_list<int> slots) {
    std::string text;
    for (const int slot : slots)
        text += block(slot);
    return text;
}

std::string fullFile() {
    return blocks({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
}

using TextFiles = std::map<std::string, std::string>;

// Records of the given numbers in this order; "kill" in the subject picks one.
std::vector<MessageHeader> headersOf(const std::vector<uint16_t>& numbers,
                                     const std::vector<uint16_t>& picked) {
    std::vector<MessageHeader> headers;
    for (const uint16_t n : numbers) {
        const bool pick = std::find(picked.begin(), picked.end(), n) != picked.end();
        headers.push_back(makeHeader(n, "From", "To", pick ? "kill me" : "keep me", 0));
    }
    return headers;
}

class PurgeBatchTest : public msgtest::AreaTest {
  protected:
    PurgeBatchTest() { reference.makeDir("GTMSGS"); }

    void writeTexts(const TextFiles& files) const {
        for (const auto& [name, bytes] : files) {
            writeText(name, bytes);
            reference.write("GTMSGS/" + name, bytes);
        }
    }
    // What one purge per message, in the scan's order, leaves.
    void purgeOneByOne(const std::vector<uint16_t>& numbers) const {
        for (const uint16_t n : numbers)
            purgeMessageText(reference.path() + "/", n);
    }
    void expectTextsAsOneByOne() const {
        const std::vector<std::string> names = reference.list("GTMSGS");
        ASSERT_EQ(textDir(), names);
        for (const std::string& name : names)
            EXPECT_EQ(text(name), reference.read("GTMSGS/" + name)) << name;
    }
    // Counts the copies renamed over an original (a file left empty is
    // removed instead, and not counted).
    void countReplaces() {
        filefaults::beforeRewriteReplace([this] { ++replaces; });
    }

    testsupport::TempDir reference;
    int replaces = 0;
};

struct BatchCase {
    const char* what;
    TextFiles files;
    std::vector<uint16_t> records;  // message numbers in record order
    std::vector<uint16_t> picked;
};

TEST_F(PurgeBatchTest, FilesComeOutAsOnePurgePerMessage) {
    const std::string longLine = std::string(3000, 'L') + "\r\n";
    const std::string preface = "Lines before any marker\r\n";
    const BatchCase cases[] = {
        {"every message of a file",
         {{"00001.MES", fullFile()}},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"every second message over three files",
         {{"00001.MES", fullFile()}, {"00002.MES", fullFile()}, {"00003.MES", fullFile()}},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24},
         {2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24}},
        {"absent blocks", {{"00001.MES", blocks({0, 2, 5})}}, {1, 2, 3, 4, 5, 6}, {2, 3, 4, 6}},
        {"duplicate slots", {{"00001.MES", blocks({0, 1, 1, 2, 1})}}, {1, 2, 3}, {2, 3}},
        {"higher slots first",
         {{"00001.MES", blocks({7, 5, 2, 3, 0})}},
         {1, 3, 4, 6, 8},
         {8, 3, 1}},
        {"slot 0 and the lines before the first marker",
         {{"00001.MES", preface + blocks({0, 1, 2})}},
         {1, 2, 3},
         {1, 3}},
        {"non-digit markers",
         {{"00001.MES", block(0) + "\x18SOMx\r\nodd\r\n" + block(1) + "\x18SOM\r\n" + block(2)}},
         {1, 2, 3},
         {2, 3}},
        {"long lines",
         {{"00001.MES", block(0) + marker(1) + longLine + marker(2) + longLine + "tail"}},
         {1, 2, 3},
         {1, 3}},
        {"numbers out of order over two files",
         {{"00001.MES", fullFile()}, {"00002.MES", fullFile()}},
         {11, 1, 12, 2, 20, 3},
         {11, 1, 12, 2, 20, 3}},
        {"a file that is not there", {{"00002.MES", fullFile()}}, {1, 2, 11, 12}, {1, 11, 2}},
        {"the same number twice", {{"00001.MES", fullFile()}}, {4, 4, 5}, {4, 5}},
    };
    // Read and cut a stretch at a time too, as a longer file is: every marker
    // split at every place, in the blocks kept before the last slot as well.
    for (const std::size_t stretchBytes : {0u, 1u, 3u, 5u, 11u, 12u, 13u, 17u, 299u}) {
        for (const BatchCase& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", stretches of " + std::to_string(stretchBytes));
            for (const std::string& name : textDir())
                std::filesystem::remove(tmp.file("GTMSGS/" + name));
            for (const std::string& name : reference.list("GTMSGS"))
                std::filesystem::remove(reference.file("GTMSGS/" + name));
            writeTexts(c.files);
            writeHeaders(headersOf(c.records, c.picked));
            setRule("kill");
            filefaults::rewriteInStretchesOf(stretchBytes);
            ASSERT_EQ(scan(LOCATION_SUBJECT, CRITERIA_KILL_ALL), ScanOutcome::Done);
            filefaults::rewriteInStretchesOf(0);
            std::vector<uint16_t> order;
            for (const uint16_t n : c.records)
                if (std::find(c.picked.begin(), c.picked.end(), n) != c.picked.end())
                    order.push_back(n);
            purgeOneByOne(order);
            expectTextsAsOneByOne();
        }
    }
}

// Thirty messages over three files, every second one deleted: each file is
// copied and renamed once, not five times.
TEST_F(PurgeBatchTest, EachFileIsRewrittenOnce) {
    writeTexts({{"00001.MES", fullFile()}, {"00002.MES", fullFile()}, {"00003.MES", fullFile()}});
    std::vector<uint16_t> numbers, picked;
    for (uint16_t n = 1; n <= 30; ++n) {
        numbers.push_back(n);
        if (n % 2 == 0)
            picked.push_back(n);
    }
    writeHeaders(headersOf(numbers, picked));
    setRule("kill");
    countReplaces();
    ASSERT_EQ(scan(LOCATION_SUBJECT, CRITERIA_KILL_ALL), ScanOutcome::Done);
    EXPECT_EQ(replaces, 3);
    purgeOneByOne(picked);
    expectTextsAsOneByOne();
}

// A text still leaves its file only after its header was written: when the
// scan writes the header of message 12, message 11 of the same file is still
// there. On a local disk file 1's copy then waits to share its flush with
// the next ones, and takes its place at the scan's end; elsewhere (FUSE, a
// network mount) it is flushed alone and file 1 is already rewritten.
TEST_F(PurgeBatchTest, AHeaderIsWrittenBeforeItsTextLeaves) {
    struct Row {
        const char* what;
        long type;  // statfs f_type
        bool batched;
    };
    for (const Row row : {Row{"ext4", 0xEF53, true}, Row{"FUSE", 0x65735546, false}}) {
        SCOPED_TRACE(row.what);
        writeTexts({{"00001.MES", fullFile()}, {"00002.MES", fullFile()}});
        std::vector<uint16_t> numbers;
        for (uint16_t n = 1; n <= 20; ++n)
            numbers.push_back(n);
        writeHeaders(headersOf(numbers, {5, 11, 12}));
        std::vector<std::string> seenAtWrites;
        filefaults::fakeFileSystemType(row.type);
        filefaults::afterRecordTransfer([&](bool wrote, int64_t offset) {
            if (wrote)
                seenAtWrites.push_back(std::to_string(offset / 128 + 1) + ":" + text("00001.MES") +
                                       "|" + text("00002.MES"));
        });
        setRule("kill");
        ASSERT_EQ(scan(LOCATION_SUBJECT, CRITERIA_KILL_ALL), ScanOutcome::Done);
        filefaults::afterRecordTransfer({});
        filefaults::fakeFileSystemType(0);
        const std::string file1After = blocks({0, 1, 2, 3, 5, 6, 7, 8, 9});
        EXPECT_EQ(seenAtWrites,
                  (std::vector<std::string>{
                      "5:" + fullFile() + "|" + fullFile(),
                      "11:" + fullFile() + "|" + fullFile(),
                      "12:" + (row.batched && LOCAL_DISKS_BATCH ? fullFile() : file1After) + "|" +
                          fullFile(),
                  }));
        EXPECT_EQ(text("00001.MES"), file1After);
        EXPECT_EQ(text("00002.MES"), blocks({2, 3, 4, 5, 6, 7, 8, 9}));
    }
}

struct EndCase {
    const char* what;
    std::vector<uint16_t> keys;  // one taken per record
    bool abortBeforeFifth;
    bool failFifthWrite;
    ScanOutcome outcome;
};

// Whatever ends the scan, the texts of the messages whose headers were
// written leave their files, and no other.
TEST_F(PurgeBatchTest, EveryEndOfTheScanCutsWhatWasGathered) {
    // Keys of no interest are taken one per record: the fifth key is seen
    // before record 5.
    auto keysThen = [](uint16_t key) {
        return std::vector<uint16_t>{KEY_A, KEY_A, KEY_A, KEY_A, key};
    };
    const EndCase cases[] = {
        {"F1 before record 5", keysThen(KEY_F1), false, false, ScanOutcome::SearchEnded},
        {"F2 before record 5", keysThen(KEY_F2), false, false, ScanOutcome::AreaLeft},
        {"F3 before record 5", keysThen(KEY_F3), false, false, ScanOutcome::Aborted},
        {"a break before record 5", {}, true, false, ScanOutcome::Aborted},
        {"record 5 cannot be written", {}, false, true, ScanOutcome::SearchEnded},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.what);
        writeTexts({{"00001.MES", fullFile()}});
        std::vector<uint16_t> numbers;
        for (uint16_t n = 1; n <= 8; ++n)
            numbers.push_back(n);
        writeHeaders(headersOf(numbers, numbers));
        platform.keys.queue.clear();
        for (const uint16_t key : c.keys)
            platform.keys.push(key);
        context.abortRequested = false;
        msgtest::HookedKeys hooked;
        if (c.abortBeforeFifth) {
            // As the break handler sets it, at the key poll before record 5.
            hooked.onPoll = [this](int poll) {
                if (poll == 5)
                    context.abortRequested = true;
            };
            platform::installBackends({&platform.display, &hooked, &platform.clock});
        }
        if (c.failFifthWrite) {
            filefaults::afterRecordTransfer([](bool wrote, int64_t offset) {
                if (wrote && offset == 3 * 128)
                    filefaults::failNextRecordWrite();
            });
        }
        setRule("kill");
        EXPECT_EQ(scan(LOCATION_SUBJECT, CRITERIA_KILL_ALL), c.outcome);
        filefaults::afterRecordTransfer({});
        platform::installBackends({&platform.display, &platform.keys, &platform.clock});
        EXPECT_EQ(text("00001.MES"), blocks({4, 5, 6, 7, 8, 9}));
    }
}

}  // namespace

// The host put a new header file in place after the third header was
// written: those three messages may be live in it, so their texts stay, as
// does every later one.
TEST_F(PurgeBatchTest, TextsStayWhenTheHeaderFileWasReplaced) {
    writeTexts({{"00001.MES", fullFile()}});
    std::vector<uint16_t> numbers;
    for (uint16_t n = 1; n <= 8; ++n)
        numbers.push_back(n);
    writeHeaders(headersOf(numbers, numbers));
    const std::string packed = msgtest::fileOf(headersOf(numbers, numbers));
    filefaults::afterRecordTransfer([&](bool wrote, int64_t offset) {
        if (wrote && offset == 2 * 128) {
            tmp.write("MESSAGE.NEW", packed);
            std::filesystem::rename(tmp.file("MESSAGE.NEW"), tmp.file("MESSAGE.CTL"));
        }
    });
    setRule("kill");
    EXPECT_EQ(scan(LOCATION_SUBJECT, CRITERIA_KILL_ALL), ScanOutcome::SearchEnded);
    filefaults::afterRecordTransfer({});
    EXPECT_EQ(text("00001.MES"), fullFile());
    EXPECT_EQ(headerBytes(), packed);
}
