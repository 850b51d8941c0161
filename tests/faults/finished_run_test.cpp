// A run killed after it wrote headers deleted and before it cut their texts,
// then an ordinary run: the later run cuts those texts from their files as
// they now stand, adds the cuts to the killed run's journal (a Recut entry
// before each try), and says so on stderr and in the log. A record the host
// reused since keeps its text; a file the host added to keeps what it added;
// a copy left at the temporary name goes; a killed run whose renames all
// came leaves nothing to do; a torn last entry is cut away first.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "faults/base_checks.h"
#include "faults/program_process.h"
#include "faults/traced_run.h"
#include "faults/tree_snapshot.h"
#include "msgbase/journal_format.h"
#include "support/expected_log.h"

namespace {

using e2e::BbsFixture;
using e2e::FixtureMessage;

constexpr int EXIT_TIMEOUT_MS = 30000;
constexpr char AREA[] = "FORSALE";
constexpr char AREA_PATH[] = "C:\\BBS\\FORSALE\\";
const std::string KILLED_JOURNAL = "TOLVANE/UNDO/00000001.JNL";

// Thirty messages in three text files; the rule picks some in each.
std::vector<FixtureMessage> area() {
    std::vector<FixtureMessage> messages;
    for (int i = 1; i <= 30; ++i) {
        const bool picked = i % 4 == 0 || i == 29;
        messages.push_back(
            {"Sender " + std::to_string(i), "All",
             picked ? "for sale item " + std::to_string(i) : "Topic " + std::to_string(i),
             static_cast<uint8_t>(i % 2)});
    }
    return messages;
}

std::vector<bool> pickedOf(const std::vector<FixtureMessage>& messages) {
    std::vector<bool> picked;
    for (const FixtureMessage& m : messages)
        picked.push_back(m.subject.rfind("for sale", 0) == 0);
    return picked;
}

std::string finishedLine(unsigned run, unsigned texts) {
    return "cullward: finished run " + std::to_string(run) +
           ", which was stopped: " + std::to_string(texts) + " message texts cut\n";
}

std::vector<journal::Entry> entriesOf(const std::string& bytes, bool* clean = nullptr) {
    EXPECT_TRUE(journal::isFileHeader(bytes));
    journal::EntryReader reader;
    reader.feed(std::string_view(bytes).substr(journal::HEADER_BYTES));
    reader.endOfFile();
    std::vector<journal::Entry> entries;
    while (auto e = reader.next())
        entries.push_back(*e);
    if (clean != nullptr)
        *clean = !reader.ended();
    return entries;
}

std::string textName(std::size_t fileIndex) {
    char name[48];
    std::snprintf(name, sizeof name, "%s/GTMSGS/%05zu.MES", AREA, fileIndex + 1);
    return name;
}

// Whether message index i's block is in its text file now.
bool blockThere(const BbsFixture& bbs, const std::vector<FixtureMessage>& messages, std::size_t i) {
    const std::string name = textName(i / 10);
    if (!bbs.exists(name))
        return false;
    return bbs.read(name).find(BbsFixture::messageBlock(
               static_cast<unsigned>(i % 10), static_cast<uint16_t>(i + 1), messages[i])) !=
           std::string::npos;
}

class FinishedRun : public ::testing::Test {
  protected:
    void SetUp() override {
        messages = area();
        picked = pickedOf(messages);
        bbs.writeArea(AREA, messages);
        bbs.writeRules({std::string("C:\\BBS\\") + AREA, "for sale", "SUBJECT KILL_ALL", "END"});
    }

    std::size_t lastPicked() const {
        std::size_t last = 0;
        for (std::size_t i = 0; i < picked.size(); ++i) {
            if (picked[i])
                last = i;
        }
        return last;
    }

    // Killed by SIGKILL at the system call right after the last picked
    // header was written deleted: every header of the rule is deleted, and
    // at least the last text file's texts are still whole (the texts of a
    // file are cut once the scan has moved past it, or at the scan's end).
    void killBetweenHeadersAndTexts() {
        faults::Launch launch{{"/LOG"}, faults::programEnvironment(bbs), bbs.root(), -1, -1, -1};
        launch.traced = true;
        const pid_t pid = faults::launchProgram(launch);
        ASSERT_GT(pid, 0);
        const bool stopped = faults::signalAfterRecord(
            pid, bbs.bbs(std::string(AREA) + "/MESSAGE.CTL"), lastPicked(), 0, SIGKILL);
        const auto status = faults::waitForExit(pid, EXIT_TIMEOUT_MS);
        ASSERT_TRUE(stopped) << "the run did not reach the last picked record";
        ASSERT_TRUE(status.has_value());
        ASSERT_EQ(faults::deletedRecords(bbs, AREA, messages), picked);
        ASSERT_TRUE(blockThere(bbs, messages, lastPicked()))
            << "the kill came after the last text was cut";
    }

    // The deleted messages whose texts are still in their files.
    unsigned textsLeft() const {
        unsigned left = 0;
        for (std::size_t i = 0; i < messages.size(); ++i)
            left += picked[i] && blockThere(bbs, messages, i) ? 1 : 0;
        return left;
    }

    faults::HeadlessRun ordinaryRun() {
        // A rule that picks nothing more: the messages it picked are deleted.
        return faults::runHeadless(bbs, {"/LOG"});
    }

    // The entries a later run added to the killed run's journal after
    // `before` entries: Recut, then its try's TextFile, TextBlocks, TextCut.
    void expectRecutEntries(std::size_t before, unsigned texts) {
        bool clean = false;
        const auto entries = entriesOf(bbs.read(KILLED_JOURNAL), &clean);
        EXPECT_TRUE(clean) << "the killed run's journal reads to its end";
        ASSERT_GT(entries.size(), before);
        EXPECT_FALSE(std::holds_alternative<journal::RunEnd>(entries.back()))
            << "the killed run keeps no end of its own";
        unsigned blocks = 0;
        std::optional<uint16_t> file;
        for (std::size_t i = before; i < entries.size(); ++i) {
            const journal::Entry& entry = entries[i];
            if (const auto* recut = std::get_if<journal::Recut>(&entry)) {
                file = recut->file;
                ASSERT_LT(i + 1, entries.size());
                const auto* text = std::get_if<journal::TextFile>(&entries[i + 1]);
                ASSERT_NE(text, nullptr) << "a Recut is followed by its try's TextFile";
                EXPECT_EQ(text->file, recut->file);
            } else if (std::holds_alternative<journal::TextFile>(entry)) {
                EXPECT_TRUE(std::holds_alternative<journal::Recut>(entries[i - 1]));
            } else if (const auto* block = std::get_if<journal::TextBlock>(&entry)) {
                ASSERT_TRUE(file.has_value()) << "a block cut by a later run follows a Recut";
                EXPECT_EQ(block->file, *file);
                ++blocks;
            } else if (const auto* cut = std::get_if<journal::TextCut>(&entry)) {
                ASSERT_TRUE(file.has_value());
                EXPECT_EQ(cut->file, *file);
            } else {
                ADD_FAILURE() << "entry " << i << " of type index " << entry.index()
                              << " is no part of a later run's cut";
            }
        }
        EXPECT_EQ(blocks, texts);
    }

    BbsFixture bbs;
    std::vector<FixtureMessage> messages;
    std::vector<bool> picked;
};

TEST_F(FinishedRun, ALaterRunCutsTheTextsAKilledRunLeft) {
    if (!faults::tracingAvailable())
        GTEST_SKIP() << faults::NO_TRACING;
    killBetweenHeadersAndTexts();
    const unsigned left = textsLeft();
    ASSERT_GT(left, 0u);
    const std::size_t journaled = entriesOf(bbs.read(KILLED_JOURNAL)).size();
    const std::size_t logBefore = faults::readLog(bbs).size();

    const faults::HeadlessRun run = ordinaryRun();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    faults::expectTextFiles(bbs, AREA, messages, picked);
    faults::expectNoTemporaryFiles(bbs, AREA);
    EXPECT_NE(run.err.find(finishedLine(1, left)), std::string::npos) << run.err;
    const std::string log = faults::readLog(bbs).substr(logBefore);
    EXPECT_NE(log.find(expectedlog::recut(1, AREA_PATH, left)), std::string::npos) << log;
    expectRecutEntries(journaled, left);

    // Done once: the next run finds nothing more to do for it.
    const std::string journal = bbs.read(KILLED_JOURNAL);
    const faults::HeadlessRun next = ordinaryRun();
    EXPECT_EQ(next.exitCode, 0) << next.err;
    EXPECT_EQ(next.err.find("finished run"), std::string::npos) << next.err;
    EXPECT_EQ(bbs.read(KILLED_JOURNAL), journal);
}

// The host reused one deleted record for a message of its own, and added a
// block to the same text file: that record and its text are the host's
// now, and the file keeps the added block; the other deleted messages'
// blocks are cut from the file as it now stands.
TEST_F(FinishedRun, TheHostsChangesSinceAreKept) {
    if (!faults::tracingAvailable())
        GTEST_SKIP() << faults::NO_TRACING;
    killBetweenHeadersAndTexts();
    // Message 24, in the last text file with 28 and 29: whole at the kill.
    const std::size_t reused = 23;
    const std::size_t file = lastPicked() / 10;
    ASSERT_TRUE(picked[reused] && reused / 10 == file);
    ASSERT_TRUE(blockThere(bbs, messages, reused));
    const FixtureMessage live{"New Caller", "Sysop", "hello there", 0x00};
    {
        std::string ctl = bbs.read(std::string(AREA) + "/MESSAGE.CTL");
        ctl.replace(reused * 128, 128, e2e::headerBytes(static_cast<uint16_t>(reused + 1), live));
        bbs.dir.write(std::string("BBS/") + AREA + "/MESSAGE.CTL", ctl);
    }
    // After the live message of slot 9: every cut keeps what follows a
    // higher marker.
    ASSERT_FALSE(picked[file * 10 + 9]);
    const std::string extra = "\x18SOM9\r\nAdded by the host\r\n";
    bbs.dir.write("BBS/" + textName(file), bbs.read(textName(file)) + extra);
    std::vector<bool> cut = picked;
    cut[reused] = false;
    unsigned left = 0;
    for (std::size_t i = 0; i < messages.size(); ++i)
        left += cut[i] && blockThere(bbs, messages, i) ? 1 : 0;

    const faults::HeadlessRun run = ordinaryRun();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find(finishedLine(1, left)), std::string::npos) << run.err;
    EXPECT_TRUE(blockThere(bbs, messages, reused)) << "the reused record's text stays";
    for (std::size_t f = 0; f < 3; ++f) {
        SCOPED_TRACE(textName(f));
        std::optional<std::string> expected = faults::expectedTextFile(messages, cut, f);
        if (f == file)
            expected = expected.value_or("") + extra;
        ASSERT_EQ(bbs.exists(textName(f)), expected.has_value());
        if (expected) {
            EXPECT_EQ(bbs.read(textName(f)), *expected);
        }
    }
}

// A copy the killed run left at a text file's temporary name is removed,
// never renamed into place, and the file is cut from what it holds.
TEST_F(FinishedRun, ALeftoverCopyIsRemovedNeverRenamedIntoPlace) {
    if (!faults::tracingAvailable())
        GTEST_SKIP() << faults::NO_TRACING;
    killBetweenHeadersAndTexts();
    const std::string copy = std::string(AREA) + "/GTMSGS/00003.$$$";
    if (!bbs.exists(copy))
        bbs.dir.write("BBS/" + copy, "\x18SOM0\r\na copy that must never be the text file\r\n");
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, bbs.bbs(copy).c_str(), old, AT_SYMLINK_NOFOLLOW), 0);

    const faults::HeadlessRun run = ordinaryRun();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(bbs.exists(copy));
    faults::expectTextFiles(bbs, AREA, messages, picked);
}

// A torn last entry (the kill came in the middle of a journal write) is cut
// away before the later run's entries are added.
TEST_F(FinishedRun, ATornTailIsCutAwayFirst) {
    if (!faults::tracingAvailable())
        GTEST_SKIP() << faults::NO_TRACING;
    killBetweenHeadersAndTexts();
    const unsigned left = textsLeft();
    const std::size_t journaled = entriesOf(bbs.read(KILLED_JOURNAL)).size();
    {
        std::string torn = bbs.read(KILLED_JOURNAL);
        torn += std::string("\x40\x01\x00\x00\x03\x01\x00", 7);  // a HeaderChange cut short
        bbs.dir.write("BBS/" + KILLED_JOURNAL, torn);
        ASSERT_EQ(::chmod(bbs.bbs(KILLED_JOURNAL).c_str(), 0600), 0);
    }
    const faults::HeadlessRun run = ordinaryRun();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    faults::expectTextFiles(bbs, AREA, messages, picked);
    EXPECT_NE(run.err.find(finishedLine(1, left)), std::string::npos) << run.err;
    expectRecutEntries(journaled, left);
}

// A run killed before it could write its end, every cut made: nothing to
// do, nothing said, its journal left as it is. And one whose last rename
// never came (the copy was complete, its TextCut on the disk): that file
// is cut again.
TEST_F(FinishedRun, RenamesThatAllCameLeaveNothingToDo) {
    const faults::HeadlessRun first = ordinaryRun();
    ASSERT_EQ(first.exitCode, 0) << first.err;
    std::string journal = bbs.read(KILLED_JOURNAL);
    auto entries = entriesOf(journal);
    ASSERT_TRUE(std::holds_alternative<journal::RunEnd>(entries.back()));
    // Without its RunEnd, as a run killed just before writing it.
    std::string cut = journal::fileHeader();
    for (std::size_t i = 0; i + 1 < entries.size(); ++i)
        journal::appendEntry(entries[i], cut);
    bbs.dir.write("BBS/" + KILLED_JOURNAL, cut);
    ASSERT_EQ(::chmod(bbs.bbs(KILLED_JOURNAL).c_str(), 0600), 0);
    const std::vector<bool> none(messages.size(), false);
    faults::expectTextFiles(bbs, AREA, messages, picked);

    const faults::HeadlessRun second = ordinaryRun();
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(second.err.find("finished run"), std::string::npos) << second.err;
    EXPECT_EQ(bbs.read(KILLED_JOURNAL), cut);
    faults::expectTextFiles(bbs, AREA, messages, picked);

    // The second file's rename never came: it is as it was before the run.
    const std::string whole = *faults::expectedTextFile(messages, none, 1);
    bbs.dir.write("BBS/" + textName(1), whole);
    unsigned inSecond = 0;
    for (std::size_t i = 10; i < 20; ++i)
        inSecond += picked[i] ? 1 : 0;
    const faults::HeadlessRun third = ordinaryRun();
    EXPECT_EQ(third.exitCode, 0) << third.err;
    EXPECT_NE(third.err.find(finishedLine(1, inSecond)), std::string::npos) << third.err;
    faults::expectTextFiles(bbs, AREA, messages, picked);
    expectRecutEntries(entries.size() - 1, inSecond);
}

// The round trip: a killed run, the run that finishes it, then the undo of
// the killed run: every file of the base as it was before the killed run.
TEST_F(FinishedRun, TheKilledRunsUndoPutsBackTheFinishedCutsToo) {
    if (!faults::tracingAvailable())
        GTEST_SKIP() << faults::NO_TRACING;
    const auto before = faults::treeSnapshot(bbs.bbs());
    killBetweenHeadersAndTexts();
    const unsigned left = textsLeft();
    const faults::HeadlessRun run = ordinaryRun();
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_NE(run.err.find(finishedLine(1, left)), std::string::npos) << run.err;
    faults::expectTextFiles(bbs, AREA, messages, picked);

    const faults::HeadlessRun undone = faults::runHeadless(bbs, {"--undo=1"});
    EXPECT_EQ(undone.exitCode, 0) << undone.err;
    EXPECT_EQ(faults::treeDifferences(faults::treeSnapshot(bbs.bbs()), before), "");
}

}  // namespace
