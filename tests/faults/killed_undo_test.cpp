// A deleting run stopped at a seeded system call (SIGKILL gives it no
// chance to tidy up; SIGTERM ends it as a stop), then `--undo`: whatever the
// run had got to, a header group journaled and not written, a copy made and
// not renamed, a rename done and the directory not flushed, the base is
// given back exactly as it was before the run, copies at temporary names
// included.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "faults/base_checks.h"
#include "faults/program_process.h"
#include "faults/traced_run.h"
#include "faults/tree_snapshot.h"

namespace {

constexpr std::size_t AREA_SIZE = 300;
constexpr int EXIT_TIMEOUT_MS = 30000;

struct Kill {
    int signal;
    unsigned seed;
};

void PrintTo(const Kill& kill, std::ostream* os) {
    *os << (kill.signal == SIGKILL ? "SIGKILL" : "SIGTERM") << " seed " << kill.seed;
}

std::vector<Kill> allKills() {
    std::vector<Kill> kills;
    for (unsigned i = 0; i < 16; ++i)
        kills.push_back({SIGKILL, 500 + i});
    for (unsigned i = 0; i < 4; ++i)
        kills.push_back({SIGTERM, 700 + i});
    return kills;
}

class KilledThenUndone : public ::testing::TestWithParam<Kill> {
  protected:
    e2e::BbsFixture bbs;
};

TEST_P(KilledThenUndone, TheBaseIsAsBeforeTheRun) {
    if (!faults::tracingAvailable())
        GTEST_SKIP() << faults::NO_TRACING;
    // Every other message goes: the cuts leave the files, none is removed
    // whole, and the copies of many files wait for their batch's flush.
    std::vector<e2e::FixtureMessage> messages = faults::largeArea(AREA_SIZE);
    for (std::size_t i = 0; i < messages.size(); i += 2)
        messages[i].subject = "gone " + messages[i].subject;
    bbs.writeArea("BIG", messages);
    bbs.writeRules({"C:\\BBS\\BIG", "gone", "SUBJECT KILL_ALL", "END"});
    const auto before = faults::treeSnapshot(bbs.bbs());

    const Kill kill = GetParam();
    std::mt19937 random(kill.seed);
    const std::size_t record = 2 * std::uniform_int_distribution<std::size_t>(1, 140)(random);
    const int extraStops = std::uniform_int_distribution<int>(0, 300)(random);
    faults::Launch launch{{"/NOMETER"}, faults::programEnvironment(bbs), bbs.root(), -1, -1, -1};
    launch.traced = true;
    const pid_t pid = faults::launchProgram(launch);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(
        faults::signalAfterRecord(pid, bbs.bbs("BIG/MESSAGE.CTL"), record, extraStops, kill.signal))
        << "the run ended before the stop";
    ASSERT_NE(faults::waitForExit(pid, EXIT_TIMEOUT_MS), std::nullopt);
    ASSERT_NE(faults::treeDifferences(faults::treeSnapshot(bbs.bbs()), before), "");

    const auto undone = faults::runHeadless(bbs, {"--undo"});
    EXPECT_EQ(undone.exitCode, 0) << undone.err;
    EXPECT_EQ(faults::treeDifferences(faults::treeSnapshot(bbs.bbs()), before), "");
}

INSTANTIATE_TEST_SUITE_P(Stops, KilledThenUndone, ::testing::ValuesIn(allKills()));

// A SIGTERM at a seeded system call of the undo itself: it ends with 143
// once it has begun putting things back (its end entry says it is not
// done), and a second undo of that run finishes it.
TEST(StoppedUndo, ASecondUndoFinishesIt) {
    if (!faults::tracingAvailable())
        GTEST_SKIP() << faults::NO_TRACING;
    int stoppedOnes = 0;
    for (unsigned seed = 0; seed < 8; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        e2e::BbsFixture bbs;
        std::vector<e2e::FixtureMessage> messages = faults::largeArea(AREA_SIZE);
        for (std::size_t i = 0; i < messages.size(); i += 3)
            messages[i].subject = "gone " + messages[i].subject;
        bbs.writeArea("BIG", messages);
        bbs.writeRules({"C:\\BBS\\BIG", "gone", "SUBJECT KILL_ALL", "END"});
        const auto before = faults::treeSnapshot(bbs.bbs());
        ASSERT_EQ(faults::runHeadless(bbs, {"/NOMETER"}).exitCode, 0);

        // Once the undo has added its start to the journal (it is putting
        // things back from then on), a seeded number of system calls more.
        std::mt19937 random(seed);
        const int stops = std::uniform_int_distribution<int>(0, 600)(random);
        const std::string journal = bbs.bbs("TOLVANE/UNDO/00000001.JNL");
        const auto sizeOf = [&journal] {
            struct stat st {};
            return ::stat(journal.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1L;
        };
        const long runsOwn = sizeOf();
        faults::Launch launch{{"--undo"}, faults::programEnvironment(bbs), bbs.root(), -1, -1, -1};
        launch.traced = true;
        const pid_t pid = faults::launchProgram(launch);
        ASSERT_GT(pid, 0);
        bool started = false;
        int seen = 0;
        const bool signalled = faults::traceUntil(pid, [&] {
            if (!started) {
                started = sizeOf() > runsOwn;
                return false;
            }
            if (++seen < stops)
                return false;
            ::kill(pid, SIGTERM);
            return true;
        });
        const int code = faults::exitCodeOf(faults::waitForExit(pid, EXIT_TIMEOUT_MS));
        if (signalled && code == 143)
            ++stoppedOnes;
        else
            EXPECT_EQ(code, 0);
        const auto finished = faults::runHeadless(bbs, {"--undo=1"});
        EXPECT_EQ(finished.exitCode, 0) << finished.err;
        EXPECT_EQ(faults::treeDifferences(faults::treeSnapshot(bbs.bbs()), before), "");
    }
    EXPECT_GT(stoppedOnes, 0) << "no stop landed while the undo put things back";
}

}  // namespace
