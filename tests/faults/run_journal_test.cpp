// The run's journal as the program keeps it: made in TOLVANE\UNDO before
// the first area is opened, numbered from LASTRUN.NUM, ended with the run's
// counts and exit code; a journal that cannot be made leaves the base as it
// was and ends with 73; --no-journal; retention by age; the lock that makes
// a second run end with 75; and the listing of the kept runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "faults/base_checks.h"
#include "faults/program_process.h"
#include "msgbase/journal_format.h"
#include "platform/files.h"
#include "platform/run_lock.h"

namespace {

using e2e::BbsFixture;
using e2e::FixtureMessage;

const std::vector<FixtureMessage>& SALE = e2e::SALE_MESSAGES;

// The message base's files (every area's), byte for byte.
std::map<std::string, std::string> baseFiles(const BbsFixture& bbs) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(bbs.bbs())) {
        const std::string rel = std::filesystem::relative(entry.path(), bbs.bbs()).string();
        if (rel.rfind("TOLVANE", 0) == 0 || !entry.is_regular_file())
            continue;
        files[rel] = bbs.read(rel);
    }
    return files;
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

class RunJournalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        bbs.writeArea("FORSALE", SALE);
        bbs.writeRules({"C:\\BBS\\FORSALE", "for sale", "SUBJECT KILL_ALL", "END"});
    }
    BbsFixture bbs;
};

TEST_F(RunJournalTest, ARunKeepsItsJournalFromStartToEnd) {
    const faults::HeadlessRun first = faults::runHeadless(bbs, {});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(faults::deletedRecords(bbs, "FORSALE", SALE), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(bbs.read("TOLVANE/UNDO/LASTRUN.NUM"), "1\r\n");
    bool clean = false;
    const auto entries = entriesOf(bbs.read("TOLVANE/UNDO/00000001.JNL"), &clean);
    EXPECT_TRUE(clean);
    ASSERT_GE(entries.size(), 2u);
    const auto* start = std::get_if<journal::RunStart>(&entries.front());
    ASSERT_NE(start, nullptr) << "the journal begins with its RunStart";
    EXPECT_EQ(start->run, 1u);
    EXPECT_EQ(start->ruleFile, "C:\\BBS\\TOLVANE\\CULLWARD.CNF");
    EXPECT_EQ(start->bbsRoot, "C:\\BBS\\");
    EXPECT_LE(std::abs(start->startSeconds - static_cast<int64_t>(std::time(nullptr))), 600);
    const auto* end = std::get_if<journal::RunEnd>(&entries.back());
    ASSERT_NE(end, nullptr) << "the journal ends with its RunEnd";
    EXPECT_EQ(end->deleted, 2u);
    EXPECT_EQ(end->exitCode, 0);

    // The next run takes the next number, even with every journal gone.
    std::filesystem::remove(bbs.bbs("TOLVANE/UNDO/00000001.JNL"));
    bbs.writeArea("FORSALE", SALE);
    const faults::HeadlessRun second = faults::runHeadless(bbs, {});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_TRUE(bbs.exists("TOLVANE/UNDO/00000002.JNL"));
    EXPECT_EQ(bbs.read("TOLVANE/UNDO/LASTRUN.NUM"), "2\r\n");

    // A run that finds nothing to change keeps no journal and spends no
    // number: there is nothing to undo.
    const faults::HeadlessRun third = faults::runHeadless(bbs, {});
    ASSERT_EQ(third.exitCode, 0) << third.err;
    EXPECT_FALSE(bbs.exists("TOLVANE/UNDO/00000003.JNL"));
    EXPECT_EQ(bbs.read("TOLVANE/UNDO/LASTRUN.NUM"), "2\r\n");
}

// The journal's directory cannot be made: nothing of the base changes, the
// run goes on as a dry run, stderr names the journal and --no-journal.
TEST_F(RunJournalTest, NoJournalNoChange) {
    bbs.dir.write("BBS/TOLVANE/UNDO", "a file at the directory's name");
    const auto before = baseFiles(bbs);
    const faults::HeadlessRun run = faults::runHeadless(bbs, {"/LOG"});
    EXPECT_EQ(run.exitCode, 73) << run.err;
    EXPECT_EQ(baseFiles(bbs), before) << "a change was made without its journal";
    EXPECT_NE(run.err.find("cannot write the run's journal C:\\BBS\\TOLVANE\\UNDO: " +
                           platform::openErrorText(ENOTDIR)),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("--no-journal"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("(dry run)"), std::string::npos) << "the summary says a dry run";
    EXPECT_EQ(bbs.read("TOLVANE/UNDO"), "a file at the directory's name");
}

TEST_F(RunJournalTest, NoJournalSwitchRunsWithoutOneAndSaysSo) {
    const faults::HeadlessRun run = faults::runHeadless(bbs, {"--no-journal"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(faults::deletedRecords(bbs, "FORSALE", SALE), (std::vector<bool>{true, false, true}));
    EXPECT_FALSE(bbs.exists("TOLVANE/UNDO"));
    EXPECT_NE(run.err.find("cullward: --no-journal: this run keeps no journal"), std::string::npos)
        << run.err;
}

// A dry run and a check keep no journal and remove none.
TEST_F(RunJournalTest, ADryRunKeepsNoneAndRemovesNone) {
    bbs.dir.makeDir("BBS/TOLVANE/UNDO");
    bbs.dir.write("BBS/TOLVANE/UNDO/00000003.JNL", "old");
    const std::string old = bbs.bbs("TOLVANE/UNDO/00000003.JNL");
    const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, old.c_str(), times, 0), 0);
    const faults::HeadlessRun run = faults::runHeadless(bbs, {"/DRY"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(bbs.dir.list("BBS/TOLVANE/UNDO"), std::vector<std::string>{"00000003.JNL"});
}

// By their files' age: one older than --keep-runs days goes, one touched
// since stays; with 0 every earlier one goes and the run's own is kept.
TEST_F(RunJournalTest, RetentionByAge) {
    struct Case {
        std::vector<std::string> switches;
        std::vector<std::string> left;
    };
    for (const Case& c :
         {Case{{}, {"00000006.JNL", "00000008.JNL", "LASTRUN.NUM"}},
          Case{{"--keep-runs=40"}, {"00000005.JNL", "00000006.JNL", "00000008.JNL", "LASTRUN.NUM"}},
          Case{{"--keep-runs=0"}, {"00000008.JNL", "LASTRUN.NUM"}}}) {
        std::filesystem::remove_all(bbs.bbs("TOLVANE/UNDO"));
        bbs.dir.makeDir("BBS/TOLVANE/UNDO");
        bbs.dir.write("BBS/TOLVANE/UNDO/LASTRUN.NUM", "7\r\n");
        const int64_t now = static_cast<int64_t>(std::time(nullptr));
        for (const auto& [name, daysOld] :
             std::vector<std::pair<std::string, int>>{{"00000005.JNL", 31}, {"00000006.JNL", 2}}) {
            bbs.dir.write("BBS/TOLVANE/UNDO/" + name, "kept");
            const time_t at = static_cast<time_t>(now - daysOld * 86400);
            const timespec times[2] = {{at, 0}, {at, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, bbs.bbs("TOLVANE/UNDO/" + name).c_str(), times, 0), 0);
        }
        bbs.writeArea("FORSALE", SALE);
        const faults::HeadlessRun run = faults::runHeadless(bbs, c.switches);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(bbs.dir.list("BBS/TOLVANE/UNDO"), c.left);
    }
}

// While another process holds the lock, a second run ends at once with 75,
// naming the holder, and changes nothing; the holder signals through a pipe
// that it holds it, and ends when the pipe is closed.
TEST_F(RunJournalTest, ASecondRunEndsWith75WhileTheLockIsHeld) {
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const std::string drive = bbs.root();
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        ::setenv("CULLWARD_DRIVE_C", drive.c_str(), 1);
        platform::RunLock lock;
        const char said =
            lock.take("C:\\BBS\\TOLVANE\\CULLWARD.LCK") == platform::RunLock::Taken::Yes ? 'y'
                                                                                         : 'n';
        if (::write(ready[1], &said, 1) != 1)
            ::_exit(2);
        char end;
        while (::read(release[0], &end, 1) > 0) {
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char said = 0;
    ASSERT_EQ(::read(ready[0], &said, 1), 1);
    ASSERT_EQ(said, 'y');
    const auto before = baseFiles(bbs);
    for (const std::vector<std::string>& switches :
         std::vector<std::vector<std::string>>{{"/LOG"}, {"--list-runs"}}) {
        const faults::HeadlessRun run = faults::runHeadless(bbs, switches);
        EXPECT_EQ(run.exitCode, 75) << run.err;
        EXPECT_EQ(run.err, "cullward: C:\\BBS\\TOLVANE\\CULLWARD.LCK is held by process " +
                               std::to_string(holder) +
                               ": another run, undo or listing works on this BBS; nothing was "
                               "changed\n");
        EXPECT_EQ(run.out, "") << "nothing is drawn";
    }
    EXPECT_EQ(baseFiles(bbs), before);
    EXPECT_FALSE(bbs.exists("TOLVANE/CULLWARD.LOG"));
    EXPECT_FALSE(bbs.exists("TOLVANE/UNDO"));
    ::close(release[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    ::close(ready[0]);
    const faults::HeadlessRun after = faults::runHeadless(bbs, {});
    EXPECT_EQ(after.exitCode, 0) << after.err;
}

TEST_F(RunJournalTest, ListRunsNewestFirst) {
    ASSERT_EQ(faults::runHeadless(bbs, {}).exitCode, 0);
    // Run 1 deleted the first and third records of FORSALE; run 2 marks
    // only the first. Then the area is packed: its header file cut to one
    // record, shorter than run 1 wrote it and as long as run 2 did.
    bbs.writeArea("FORSALE", SALE);
    bbs.writeRules({"C:\\BBS\\FORSALE", "FOR SALE: bike", "SUBJECT KILL_ALL", "END"});
    ASSERT_EQ(faults::runHeadless(bbs, {"/MB"}).exitCode, 0);
    const std::string kept = bbs.read("FORSALE/MESSAGE.CTL").substr(0, 128);
    bbs.dir.write("BBS/FORSALE/MESSAGE.CTL", kept);
    const auto before = baseFiles(bbs);
    const faults::HeadlessRun list = faults::runHeadless(bbs, {"--list-runs"});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(baseFiles(bbs), before);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < list.out.size();) {
        const std::size_t end = list.out.find('\n', at);
        lines.push_back(list.out.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_EQ(lines.size(), 2u) << list.out;
    const auto fields = [](const std::string& line) {
        std::vector<std::string> f;
        std::size_t at = 0;
        for (std::size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1)
            f.push_back(line.substr(at, tab - at));
        f.push_back(line.substr(at));
        return f;
    };
    const auto newest = fields(lines[0]);
    const auto oldest = fields(lines[1]);
    ASSERT_EQ(newest.size(), 7u) << lines[0];
    ASSERT_EQ(oldest.size(), 7u) << lines[1];
    EXPECT_EQ(newest[0], "2");
    EXPECT_EQ(oldest[0], "1");
    EXPECT_EQ(newest[1].size(), 20u) << newest[1];  // 2027-01-03T23:53:14Z
    EXPECT_EQ(newest[1][10], 'T');
    EXPECT_EQ(newest[1].back(), 'Z');
    EXPECT_EQ(newest[2], "C:\\BBS\\TOLVANE\\CULLWARD.CNF");
    EXPECT_EQ((std::vector<std::string>{newest[3], newest[4], newest[5]}),
              (std::vector<std::string>{"0", "1", "0"}));
    EXPECT_EQ((std::vector<std::string>{oldest[3], oldest[4], oldest[5]}),
              (std::vector<std::string>{"2", "0", "0"}));
    EXPECT_EQ(oldest[6], "packed since");
    EXPECT_EQ(newest[6], "") << "run 2 wrote no record past the cut";
}

}  // namespace
