// Nothing reaches the message base before its journal entry is on the disk:
// every header record is written only after a flush of the journal that
// holds its before and after bytes, and every text file is renamed over
// only after a flush that holds its cut (its blocks, its lengths and CRCs).
// What the journal holds is enough to put the base back: each record's
// first before-bytes are what it held, its last after-bytes what it holds,
// and each text file's blocks, put back at their places, give the file as
// it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "msgbase/rule_words.h"
#include "msgbase_fixture.h"
#include "platform/system_calls.h"
#include "support/expected_log.h"
#include "support/file_faults.h"
#include "support/recording_journal.h"

namespace {

using msgtest::makeHeader;
using msgtest::marker;
using msgtest::recordBytes;
using testsupport::RecordingJournal;

constexpr long EXT4 = 0xEF53;
constexpr int64_t RECORD = 128;

std::string block(int number) {
    return marker((number - 1) % 10) + "Text of message " + std::to_string(number) + "\r\n";
}

// What the journal says of the changes: a header write is checked against
// it, and so is every rename of a text file's copy.
RecordingJournal* watched = nullptr;
std::vector<std::string> faults;

bool headerEntryFlushed(int64_t offset, const std::string& written) {
    const auto changes = watched->all<journal::HeaderChange>(true);
    for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
        if (it->offset == offset)
            return std::string(it->after.begin(), it->after.end()) == written;
    }
    return false;
}

#ifndef _WIN32
// Every cut the journal was told of is on the disk before a copy is renamed.
int replaceChecked(int fromDir, const char* from, int toDir, const char* to) {
    if (watched->all<journal::TextCut>().size() != watched->all<journal::TextCut>(true).size())
        faults.push_back(std::string("renamed before its cut was flushed: ") + to);
    return platform::detail::SYSTEM_CALLS.replaceAt(fromDir, from, toDir, to);
}
#endif

class WriteAheadTest : public msgtest::AreaTest {
  protected:
    WriteAheadTest() {
        auto owned = std::make_unique<RecordingJournal>();
        journal = owned.get();
        context.journal = std::move(owned);
        watched = journal;
        faults.clear();
    }
    ~WriteAheadTest() override {
        filefaults::reset();
        platform::detail::systemCalls = platform::detail::SYSTEM_CALLS;
        watched = nullptr;
    }

    // `count` messages, ten to a text file; every third one's subject says
    // "sale".
    void writeArea(uint16_t count) {
        area.clear();
        texts.clear();
        for (uint16_t n = 1; n <= count; ++n) {
            area.push_back(makeHeader(n, "Sender", "All", n % 3 == 0 ? "for sale" : "hello", 0));
            texts[(n - 1) / 10 + 1] += block(n);
        }
        writeHeaders(area);
        for (const auto& [file, bytes] : texts)
            writeText(nameOf(file), bytes);
    }
    static std::string nameOf(uint16_t file) {
        char name[16];
        std::snprintf(name, sizeof name, "%05u.MES", file);
        return name;
    }
    // Every header write finds its entry flushed, and every rename its cut.
    void watchWrites() {
        filefaults::afterRecordTransfer([this](bool wrote, int64_t offset) {
            if (!wrote)
                return;
            const std::string now = headerBytes().substr(static_cast<std::size_t>(offset), RECORD);
            if (!headerEntryFlushed(offset, now))
                faults.push_back("record at " + std::to_string(offset) + " written unjournaled");
        });
#ifndef _WIN32
        platform::detail::systemCalls.replaceAt = replaceChecked;
#endif
    }
    // The journal puts the headers back as they were, and says what they are.
    void expectHeadersJournaled() const {
        const std::string now = headerBytes();
        std::map<int64_t, journal::HeaderChange> first, last;
        for (const auto& change : journal->all<journal::HeaderChange>()) {
            first.emplace(change.offset, change);
            last[change.offset] = change;
        }
        for (const auto& notMade : journal->all<journal::HeaderNotMade>())
            last.erase(notMade.offset);
        for (std::size_t i = 0; i < area.size(); ++i) {
            const auto offset = static_cast<int64_t>(i) * RECORD;
            const std::string stored = now.substr(i * RECORD, RECORD);
            if (!last.count(offset)) {
                EXPECT_EQ(stored, recordBytes(area[i])) << "record " << i << " changed unjournaled";
                continue;
            }
            const auto& before = first.at(offset).before;
            const auto& after = last.at(offset).after;
            EXPECT_EQ(std::string(before.begin(), before.end()), recordBytes(area[i])) << i;
            EXPECT_EQ(std::string(after.begin(), after.end()), stored) << i;
        }
    }
    // Each file's blocks, put back at their places in what it holds now (or
    // in nothing, when it was removed), give the file as it was.
    void expectTextsJournaled() const {
        std::map<uint16_t, std::vector<journal::TextBlock>> blocks;
        for (const auto& entry : journal->entries) {
            if (const auto* file = std::get_if<journal::TextFile>(&entry))
                blocks[file->file].clear();
            else if (const auto* piece = std::get_if<journal::TextBlock>(&entry))
                blocks[piece->file].push_back(*piece);
            else if (const auto* abandoned = std::get_if<journal::TextAbandoned>(&entry))
                blocks.erase(abandoned->file);
        }
        for (const auto& [file, original] : texts) {
            std::string rebuilt = textExists(nameOf(file)) ? text(nameOf(file)) : "";
            std::size_t shift = 0;
            for (const auto& piece : blocks[file]) {
                rebuilt.insert(static_cast<std::size_t>(piece.offset) + shift, piece.bytes);
                shift += piece.bytes.size();
            }
            EXPECT_EQ(rebuilt, original) << nameOf(file);
        }
    }

    RecordingJournal* journal = nullptr;
    std::vector<MessageHeader> area;
    std::map<uint16_t, std::string> texts;
};

struct Way {
    const char* name;
    CriteriaCode criteria;
    bool markBagged;
    long fileSystem;          // 0: as it is; EXT4: the texts' copies share one flush
    std::size_t stretch = 0;  // the texts read this many bytes at a time (0: as usual)
};

// Across several groups (600 records, 200 picked) and every mode.
TEST_F(WriteAheadTest, EveryChangeFollowsTheFlushOfItsEntries) {
    const Way ways[] = {
        {"delete, copies flushed alone", CRITERIA_KILL_ALL, false, 0},
        {"delete, copies in a batch", CRITERIA_KILL_ALL, false, EXT4},
        // Blocks and markers split across reads: each block's place still
        // the bytes kept before it.
        {"delete, texts read seven bytes at a time", CRITERIA_KILL_ALL, false, 0, 7},
        {"/MB", CRITERIA_KILL_ALL, true, 0},
        {"CHANGE_TO", CRITERIA_CHANGE_TO, false, 0},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        journal->entries.clear();
        journal->flushed = 0;
        writeArea(600);
        watchWrites();
        filefaults::fakeFileSystemType(way.fileSystem);
        if (way.stretch != 0)
            filefaults::rewriteInStretchesOf(way.stretch);
        context.options.markBagged = way.markBagged;
        setRule("sale", "Sold");
        EXPECT_EQ(scan(LOCATION_SUBJECT, way.criteria), ScanOutcome::Done);
        filefaults::reset();
        platform::detail::systemCalls = platform::detail::SYSTEM_CALLS;
        EXPECT_EQ(faults, std::vector<std::string>{});
        EXPECT_EQ(journal->all<journal::HeaderChange>().size(), 200u);
        expectHeadersJournaled();
        expectTextsJournaled();
        EXPECT_EQ(journal->flushed, journal->entries.size());
    }
}

// The host rewrites a picked record between the group's flush and its
// write: still picked, it gets an entry of its own, flushed before its write;
// no longer picked, its change is said never made, and it keeps the host's
// bytes.
TEST_F(WriteAheadTest, ARecordTheHostChangesAfterTheFlushIsJudgedAfresh) {
    for (const bool stillPicked : {true, false}) {
        SCOPED_TRACE(stillPicked ? "still picked" : "no longer picked");
        journal->entries.clear();
        journal->flushed = 0;
        writeArea(30);
        const MessageHeader fresh =
            makeHeader(6, "Host", "All", stillPicked ? "sale again" : "kept", 0);
        MessageHeader hosts = fresh;
        bool changed = false;
        journal->onFlush = [&] {
            if (changed)
                return;
            changed = true;
            std::string bytes = headerBytes();
            bytes.replace(5 * RECORD, RECORD, recordBytes(hosts));
            tmp.write("MESSAGE.CTL", bytes);
        };
        watchWrites();
        setRule("sale");
        EXPECT_EQ(scan(LOCATION_SUBJECT, CRITERIA_KILL_ALL), ScanOutcome::Done);
        journal->onFlush = {};
        EXPECT_EQ(faults, std::vector<std::string>{});
        const std::string record6 = headerBytes().substr(5 * RECORD, RECORD);
        const auto notMade = journal->all<journal::HeaderNotMade>();
        if (stillPicked) {
            hosts.bytes[HEADER_DELETED] = 1;
            EXPECT_EQ(record6, recordBytes(hosts));
            EXPECT_TRUE(notMade.empty());
            const auto changes = journal->all<journal::HeaderChange>();
            ASSERT_EQ(changes.size(), 11u);  // ten picked, one of them twice
            EXPECT_EQ(changes.back().offset, 5 * RECORD);
            EXPECT_EQ(std::string(changes.back().before.begin(), changes.back().before.end()),
                      recordBytes(fresh));
        } else {
            EXPECT_EQ(record6, recordBytes(fresh));
            ASSERT_EQ(notMade.size(), 1u);
            EXPECT_EQ(notMade[0].offset, 5 * RECORD);
        }
    }
}

// The journal cannot be flushed any more in the middle of an area: the
// records of the groups flushed before are written, no other; every record
// picked is still reported and logged, as a dry run would; the texts of the
// headers written are cut where their cuts reached the journal, and no
// text is cut that the journal does not hold.
TEST_F(WriteAheadTest, AJournalThatFailsMidAreaTurnsTheRestDry) {
    // A group is 256 records (scan_state.h): 300 picked make a second one.
    constexpr int GROUP = 256;
    writeArea(900);
    journal->failFlush = [](const RecordingJournal& j) {
        return j.all<journal::HeaderChange>().size() > GROUP;
    };
    watchWrites();
    setRule("sale");
    startLog();
    EXPECT_EQ(scan(LOCATION_SUBJECT, CRITERIA_KILL_ALL), ScanOutcome::Done);
    const std::string log = finishLog();
    EXPECT_TRUE(journal->failed());
    EXPECT_EQ(faults, std::vector<std::string>{});
    const std::string now = headerBytes();
    int written = 0;
    for (std::size_t i = 0; i < area.size(); ++i)
        written += now[i * RECORD] == 1 ? 1 : 0;
    EXPECT_EQ(written, GROUP);
    journal->entries.resize(journal->flushed);  // what reached the disk
    expectHeadersJournaled();
    expectTextsJournaled();
    // All 300 reported, as the count line says.
    EXPECT_NE(log.find(expectedlog::count(expectedlog::Mode::Delete, 300)), std::string::npos);
}

}  // namespace
