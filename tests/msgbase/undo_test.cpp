// The undo engine over journals made as a run makes them: the header
// changes as the scan writes them and the text cuts as the purge cuts them
// (the purge's own SlotCut finds the blocks), the files on the disk left as
// the run leaves them. Then the undo: everything byte for byte as before,
// or exactly the host's changes left and named.
#include "msgbase/undo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "msgbase/journal_format.h"
#include "msgbase/message_header.h"
#include "msgbase/slot_cut.h"
#include "msgbase/text_put_back.h"
#include "msgbase_fixture.h"
#include "platform/file_meta.h"
#include "support/file_faults.h"

namespace {

using msgtest::makeHeader;
using msgtest::marker;
using undo::Outcome;

// The journal's entries in memory: what the run wrote, and what the undo
// adds to it.
class MemoryJournal : public undo::JournalSource, public undo::UndoMarks {
  public:
    bool restart() override {
        at_ = 0;
        return true;
    }
    long read(char* into, std::size_t count) override {
        const std::size_t n = std::min(count, bytes.size() - at_);
        std::copy_n(bytes.data() + at_, n, into);
        at_ += n;
        return static_cast<long>(n);
    }
    bool mark(const journal::Entry& entry) override {
        journal::appendEntry(entry, bytes);
        marks.push_back(entry);
        return true;
    }
    void add(const journal::Entry& entry) { journal::appendEntry(entry, bytes); }

    std::string bytes;
    std::vector<journal::Entry> marks;

  private:
    std::size_t at_ = 0;
};

std::string textName(uint16_t file) {
    char name[16];
    std::snprintf(name, sizeof name, "%05u.MES", file);
    return name;
}

class UndoTest : public msgtest::AreaTest {
  protected:
    void SetUp() override {
        journal.add(
            journal::RunStart{7, 1700000000, "C:\\BBS\\TOLVANE\\CULLWARD.CNF", "C:\\BBS\\", false});
        journal.add(journal::Area{1, areaPath()});
    }

    // The run writes record `index` of `headers` as `after`.
    void runWrites(std::vector<MessageHeader>& headers, std::size_t index,
                   const MessageHeader& after) {
        journal::HeaderChange change;
        change.area = 1;
        change.offset = static_cast<int64_t>(index * 128);
        change.number = headers[index].number();
        change.before = headers[index].bytes;
        change.after = after.bytes;
        journal.add(change);
        headers[index] = after;
        writeHeaders(headers);
    }
    MessageHeader deleted(const MessageHeader& header) {
        MessageHeader after = header;
        after.bytes[HEADER_DELETED] = 1;
        return after;
    }

    // The purge cuts the slots out of the file as it stands: the blocks
    // journaled, the file replaced (or removed) unless `renamed` is false.
    void runCuts(uint16_t file, const std::vector<int>& slots, bool renamed = true,
                 bool abandoned = false) {
        const std::string name = textName(file);
        const std::string original = text(name);
        platform::FileMeta meta;
        ASSERT_TRUE(platform::readFileMeta(areaPath() + "GTMSGS/" + name, meta));
        journal::TextFile entry{
            1, file, {meta.uid, meta.gid, meta.mode, meta.attributes, meta.xattrs}};
        journal.add(entry);
        std::string kept;
        SlotCut cut(slots, [&](int slot, std::string_view bytes) {
            journal.add(journal::TextBlock{1, file, static_cast<uint8_t>(slot),
                                           static_cast<int64_t>(kept.size()), std::string(bytes)});
        });
        cut.take(original, kept);
        cut.finish(kept);
        journal.add(journal::TextCut{1, file, kept.empty(), static_cast<int64_t>(original.size()),
                                     journal::crc32(original), static_cast<int64_t>(kept.size()),
                                     journal::crc32(kept)});
        if (abandoned) {
            journal.add(journal::TextAbandoned{1, file});
            return;
        }
        if (!renamed)
            return;
        if (kept.empty())
            ASSERT_EQ(::unlink(tmp.file("GTMSGS/" + name).c_str()), 0);
        else
            writeText(name, kept);
    }

    Outcome undoNow(undo::Settings settings = {}) {
        platform::clearNameCache();
        return undo::undoRun(journal, &journal, settings);
    }

    // Every file of the area, by name, with its bytes.
    std::map<std::string, std::string> tree() const {
        std::map<std::string, std::string> files;
        files["MESSAGE.CTL"] = headerBytes();
        for (const std::string& name : textDir())
            files["GTMSGS/" + name] = text(name);
        return files;
    }

    static std::string lefts(const Outcome& outcome) {
        std::string all;
        for (const undo::LeftItem& item : outcome.left)
            all += "#" + std::to_string(item.number) + " " + item.why + "\n";
        return all;
    }

    MemoryJournal journal;
};

// A file of five blocks with what hosts leave in them: text before the
// first marker, bare LF lines, a stray CR, a line of 700 bytes, a missing
// slot, NUL and Ctrl-Z bytes.
std::string awkwardText() {
    return "before any marker\r\n" + marker(0) + "zero\n" + marker(1) + "one\rstray\r\n" +
           std::string(700, 'L') + "\r\n" + marker(3) + "three\r\n" + std::string("nul\0z\x1a", 6) +
           "\r\n" + marker(5) + "five, no line end";
}

TEST_F(UndoTest, ARunOfDeletesIsPutBackByteForByte) {
    std::vector<MessageHeader> headers;
    for (uint16_t n = 1; n <= 12; ++n)
        headers.push_back(makeHeader(n, "Sender", "Receiver", "Subject", 0));
    writeHeaders(headers);
    writeText(textName(1), awkwardText());
    writeText(textName(2), marker(0) + "eleven\r\n" + marker(1) + "twelve\r\n");
    ::chmod(tmp.file("GTMSGS/" + textName(2)).c_str(), 0640);
    const auto before = tree();

    for (const std::size_t index : {0u, 3u, 5u, 10u, 11u})
        runWrites(headers, index, deleted(headers[index]));
    runCuts(1, {0, 3, 5});
    runCuts(2, {0, 1});  // the file goes
    ASSERT_FALSE(textExists(textName(2)));
    ASSERT_NE(tree(), before);

    const Outcome outcome = undoNow();
    EXPECT_EQ(outcome.ended, Outcome::Ended::Done);
    EXPECT_EQ(outcome.run, 7u);
    EXPECT_EQ(outcome.headers, 5u);
    EXPECT_EQ(outcome.texts, 2u);
    EXPECT_EQ(lefts(outcome), "");
    EXPECT_EQ(tree(), before);
#ifndef _WIN32
    // Made again with the mode it had (Windows keeps no such bits).
    struct stat st {};
    ASSERT_EQ(::stat(tmp.file("GTMSGS/" + textName(2)).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
#endif
    // Its own entries: a start, and an end that says it is complete.
    ASSERT_EQ(journal.marks.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<journal::UndoStart>(journal.marks[0]));
    const auto& end = std::get<journal::UndoEnd>(journal.marks[1]);
    EXPECT_TRUE(end.complete);
    EXPECT_EQ(end.headers, 5u);
    EXPECT_EQ(end.texts, 2u);
}

TEST_F(UndoTest, AnUndoAppliedTwiceChangesNothingMore) {
    std::vector<MessageHeader> headers{makeHeader(1, "A", "B", "C", 0)};
    writeHeaders(headers);
    writeText(textName(1), marker(0) + "one\r\n");
    const auto before = tree();
    runWrites(headers, 0, deleted(headers[0]));
    runCuts(1, {0});
    ASSERT_EQ(undoNow().headers, 1u);
    ASSERT_EQ(tree(), before);
    // Its end entry says it is done: a second undo finds nothing to do.
    const Outcome again = undoNow();
    EXPECT_TRUE(again.alreadyUndone);
    EXPECT_EQ(again.headers + again.texts, 0u);
    EXPECT_EQ(tree(), before);
}

TEST_F(UndoTest, ChangesAndMarksAndAChangedRecordGoBackToTheirFirstBytes) {
    // One record changed twice (a CHANGE_TO, then a later rule's delete),
    // one marked bagged, and a change that was not made after all.
    std::vector<MessageHeader> headers{makeHeader(1, "A", "B", "FOR SALE", 0x21),
                                       makeHeader(2, "A", "B", "Hello", 0x01)};
    writeHeaders(headers);
    const auto before = tree();
    MessageHeader changed = headers[0];
    std::snprintf(changed.subject(), HEADER_TEXT_FIELD, "%s", "SOLD");
    runWrites(headers, 0, changed);
    runWrites(headers, 0, deleted(headers[0]));
    MessageHeader bagged = headers[1];
    bagged.bytes[HEADER_STATUS] = statusBagged;
    runWrites(headers, 1, bagged);
    // A third change journaled whose write never came.
    journal::HeaderChange never{1, 128, 2, bagged.bytes, deleted(bagged).bytes};
    journal.add(never);
    journal.add(journal::HeaderNotMade{1, 128});

    const Outcome outcome = undoNow();
    EXPECT_EQ(outcome.headers, 2u);
    EXPECT_EQ(lefts(outcome), "");
    EXPECT_EQ(tree(), before);
}

TEST_F(UndoTest, ARecordTheHostReusedIsLeftAndNamedAndItsTextStays) {
    std::vector<MessageHeader> headers{makeHeader(1, "A", "B", "one", 0),
                                       makeHeader(2, "A", "B", "two", 0)};
    writeHeaders(headers);
    writeText(textName(1), marker(0) + "one\r\n" + marker(1) + "two\r\n");
    runWrites(headers, 0, deleted(headers[0]));
    runWrites(headers, 1, deleted(headers[1]));
    runCuts(1, {0, 1});
    // The host writes a new message into record 1 and a new text file.
    headers[1] = makeHeader(2, "Host", "Someone", "new", 0);
    writeHeaders(headers);

    const Outcome outcome = undoNow();
    EXPECT_EQ(outcome.ended, Outcome::Ended::Done);
    EXPECT_EQ(lefts(outcome), std::string("#2 ") + undo::HOST_CHANGED_RECORD + "\n");
    EXPECT_EQ(outcome.headers, 1u);
    EXPECT_EQ(msgtest::recordAt(headerBytes(), 0),
              msgtest::recordBytes(makeHeader(1, "A", "B", "one", 0)));
    EXPECT_EQ(msgtest::recordAt(headerBytes(), 1), msgtest::recordBytes(headers[1]));
    // Message 1's text back, message 2's not.
    EXPECT_EQ(text(textName(1)), marker(0) + "one\r\n");
}

TEST_F(UndoTest, ABlockTheHostAddedStaysAndTheRunsGoBackInSlotOrder) {
    std::vector<MessageHeader> headers;
    for (uint16_t n = 1; n <= 5; ++n)
        headers.push_back(makeHeader(n, "A", "B", "s", 0));
    writeHeaders(headers);
    writeText(textName(1), marker(0) + "zero\r\n" + marker(2) + "two\r\n" + marker(4) + "four\r\n");
    runWrites(headers, 0, deleted(headers[0]));
    runWrites(headers, 2, deleted(headers[2]));
    runCuts(1, {0, 2});
    ASSERT_EQ(text(textName(1)), marker(4) + "four\r\n");
    // The host appends message 6 (slot 5) and writes message 4 (slot 3).
    writeText(textName(1),
              marker(3) + "host three\r\n" + marker(4) + "four\r\n" + marker(5) + "host five\r\n");

    const Outcome outcome = undoNow();
    EXPECT_EQ(lefts(outcome), "");
    EXPECT_EQ(outcome.texts, 1u);
    EXPECT_EQ(outcome.headers, 2u);
    EXPECT_EQ(text(textName(1)), marker(0) + "zero\r\n" + marker(2) + "two\r\n" + marker(3) +
                                     "host three\r\n" + marker(4) + "four\r\n" + marker(5) +
                                     "host five\r\n");
}

TEST_F(UndoTest, ASlotTheHostFilledSinceKeepsTheHostsBlock) {
    std::vector<MessageHeader> headers{makeHeader(1, "A", "B", "s", 0),
                                       makeHeader(2, "A", "B", "s", 0)};
    writeHeaders(headers);
    writeText(textName(1), marker(0) + "zero\r\n" + marker(1) + "one\r\n");
    runWrites(headers, 0, deleted(headers[0]));
    runWrites(headers, 1, deleted(headers[1]));
    runCuts(1, {0, 1});
    // The whole file went; the host made it again with a slot 1 of its own.
    writeText(textName(1), marker(1) + "host one\r\n");

    const Outcome outcome = undoNow();
    EXPECT_EQ(lefts(outcome), std::string("#2 ") + MergeCut::SLOT_TAKEN + "\n");
    EXPECT_EQ(text(textName(1)), marker(0) + "zero\r\n" + marker(1) + "host one\r\n");
    EXPECT_EQ(outcome.ended, Outcome::Ended::Done);
}

TEST_F(UndoTest, ACutWhoseRenameNeverCameNeedsNothingButItsHeaders) {
    std::vector<MessageHeader> headers{makeHeader(1, "A", "B", "s", 0)};
    writeHeaders(headers);
    writeText(textName(1), marker(0) + "zero\r\n" + marker(1) + "one\r\n");
    const auto before = tree();
    runWrites(headers, 0, deleted(headers[0]));
    runCuts(1, {0}, false);
    const Outcome outcome = undoNow();
    EXPECT_EQ(outcome.headers, 1u);
    EXPECT_EQ(outcome.texts, 0u);
    EXPECT_EQ(tree(), before);
}

TEST_F(UndoTest, TwoCutsOfOneFileAndAnAbandonedTryGoBackInTurn) {
    std::vector<MessageHeader> headers;
    for (uint16_t n = 1; n <= 4; ++n)
        headers.push_back(makeHeader(n, "A", "B", "s", 0));
    writeHeaders(headers);
    writeText(textName(1), "lead\n" + marker(0) + "zero\r\n" + marker(1) + "one\r\n" + marker(2) +
                               "two\r\n" + marker(3) + "three\r\n");
    const auto before = tree();
    runWrites(headers, 1, deleted(headers[1]));
    runCuts(1, {1});
    runCuts(1, {2}, true, true);  // given up: the file stayed
    runWrites(headers, 0, deleted(headers[0]));
    runWrites(headers, 3, deleted(headers[3]));
    runCuts(1, {0, 3});
    const Outcome outcome = undoNow();
    EXPECT_EQ(lefts(outcome), "");
    EXPECT_EQ(outcome.texts, 2u);
    EXPECT_EQ(tree(), before);
}

TEST_F(UndoTest, ADryRunListsWhatItWouldPutBackAndChangesNothing) {
    std::vector<MessageHeader> headers{makeHeader(1, "A", "B", "s", 0),
                                       makeHeader(2, "A", "B", "s", 0)};
    writeHeaders(headers);
    writeText(textName(1), marker(0) + "zero\r\n" + marker(1) + "one\r\n");
    runWrites(headers, 0, deleted(headers[0]));
    runWrites(headers, 1, deleted(headers[1]));
    runCuts(1, {0});
    headers[1] = makeHeader(2, "Host", "B", "s", 0);
    writeHeaders(headers);
    const auto after = tree();
    const std::size_t journalBytes = journal.bytes.size();
    std::vector<std::string> told;
    undo::Settings settings;
    settings.dryRun = true;
    settings.wouldPutBack = [&](const undo::PutBackItem& item) {
        told.push_back(item.textFile.empty() ? "#" + std::to_string(item.number) : item.textFile);
    };
    const Outcome outcome = undoNow(settings);
    EXPECT_EQ(outcome.headers, 1u);
    EXPECT_EQ(outcome.texts, 1u);
    EXPECT_EQ(lefts(outcome), std::string("#2 ") + undo::HOST_CHANGED_RECORD + "\n");
    EXPECT_EQ(told, (std::vector<std::string>{areaPath() + "GTMSGS\\00001.MES", "#1"}));
    EXPECT_EQ(tree(), after);
    EXPECT_EQ(journal.bytes.size(), journalBytes);
}

TEST_F(UndoTest, AnAreaOutsideTheRootRefusesTheWholeJournal) {
    std::vector<MessageHeader> headers{makeHeader(1, "A", "B", "s", 0)};
    writeHeaders(headers);
    runWrites(headers, 0, deleted(headers[0]));
    const auto after = tree();
    undo::Settings settings;
    settings.areaAllowed = [](const std::string&) { return false; };
    const Outcome outcome = undoNow(settings);
    EXPECT_EQ(outcome.ended, Outcome::Ended::AreaRefused);
    EXPECT_EQ(outcome.refusedArea, areaPath());
    EXPECT_EQ(tree(), after);
    EXPECT_TRUE(journal.marks.empty());
}

// A run that emptied every text file of an area: the undo makes each one
// again in a directory it changes with every file, and each file is missing
// until it is made, so each is looked for without regard to case. The area's
// listing is read a few times at most, not once per file.
TEST_F(UndoTest, RemakingManyTextFilesListsTheirDirectoryAFewTimesOnly) {
    constexpr uint16_t FILES = 200;
    std::vector<MessageHeader> headers;
    for (uint16_t n = 1; n <= FILES; ++n)
        headers.push_back(makeHeader(n, "A", "B", "s", 0));
    writeHeaders(headers);
    for (uint16_t file = 1; file <= FILES; ++file)
        writeText(textName(file), marker(0) + "text of " + std::to_string(file) + "\r\n");
    const auto before = tree();
    for (std::size_t index = 0; index < FILES; ++index)
        runWrites(headers, index, deleted(headers[index]));
    for (uint16_t file = 1; file <= FILES; ++file)
        runCuts(file, {0});
    ASSERT_TRUE(textDir().empty());

    const long listed = filefaults::directoriesListed();
    const Outcome outcome = undoNow();
    EXPECT_EQ(outcome.ended, Outcome::Ended::Done);
    EXPECT_EQ(outcome.texts, FILES);
    EXPECT_EQ(lefts(outcome), "");
    EXPECT_EQ(tree(), before);
    EXPECT_LE(filefaults::directoriesListed() - listed, 3);
}

TEST_F(UndoTest, AStoppedUndoSaysSoAndASecondOneFinishesIt) {
    std::vector<MessageHeader> headers;
    for (uint16_t n = 1; n <= 20; ++n)
        headers.push_back(makeHeader(n, "A", "B", "s", 0));
    writeHeaders(headers);
    writeText(textName(1), marker(0) + "zero\r\n" + marker(1) + "one\r\n");
    writeText(textName(2), marker(0) + "eleven\r\n");
    const auto before = tree();
    for (std::size_t index = 0; index < 20; ++index)
        runWrites(headers, index, deleted(headers[index]));
    runCuts(1, {0, 1});
    runCuts(2, {0});
    int asked = 0;
    undo::Settings settings;
    settings.stopAsked = [&] { return ++asked > 2; };
    const Outcome stopped = undoNow(settings);
    EXPECT_EQ(stopped.ended, Outcome::Ended::Stopped);
    ASSERT_EQ(journal.marks.size(), 2u);
    EXPECT_FALSE(std::get<journal::UndoEnd>(journal.marks[1]).complete);
    EXPECT_NE(tree(), before);

    const Outcome finished = undoNow();
    EXPECT_EQ(finished.ended, Outcome::Ended::Done);
    EXPECT_FALSE(finished.alreadyUndone);
    EXPECT_EQ(tree(), before);
}

}  // namespace
