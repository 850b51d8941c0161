// A long deleting run stopped at a seeded point, a hundred times over, by
// every signal a sysop, a systemd stop or a crash can send: SIGKILL gives the
// program no chance to tidy up, the others must end it as a user abort. After
// each stop the base must be one the program could have left at a record
// boundary, and the log must say exactly what was done.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "faults/base_checks.h"
#include "faults/program_process.h"
#include "faults/traced_run.h"
#include "support/expected_log.h"

namespace {

using e2e::FixtureMessage;

constexpr std::size_t AREA_SIZE = 1000;
constexpr int EXIT_TIMEOUT_MS = 30000;
constexpr int SEEDS_PER_SIGNAL = 25;
const std::string ABORT_LINE = expectedlog::abortLine();
constexpr std::size_t MESSAGE_LINE_BYTES = expectedlog::MESSAGE_LINE_BYTES;

struct Stop {
    int signal;
    unsigned seed;
};

const char* signalName(int signal) {
    switch (signal) {
        case SIGKILL:
            return "SIGKILL";
        case SIGTERM:
            return "SIGTERM";
        case SIGINT:
            return "SIGINT";
        default:
            return "SIGHUP";
    }
}

void PrintTo(const Stop& stop, std::ostream* os) {
    *os << signalName(stop.signal) << " seed " << stop.seed;
}

std::vector<Stop> allStops() {
    std::vector<Stop> stops;
    for (const int signal : {SIGKILL, SIGTERM, SIGINT, SIGHUP})
        for (int i = 0; i < SEEDS_PER_SIGNAL; ++i)
            stops.push_back({signal, static_cast<unsigned>(1000 + signal * 100 + i)});
    return stops;
}

// The message numbers of the log's whole message lines, in order. Every line
// must be whole, and the line of its message, but for the last after SIGKILL:
// one write for a line that crosses a page of the file can be cut between its
// two pages.
std::vector<unsigned> loggedNumbers(const std::string& log, bool killed,
                                    const std::vector<FixtureMessage>& messages) {
    std::vector<unsigned> numbers;
    const std::string start = "\r\n    #";
    for (std::size_t at = log.find(start); at != std::string::npos; at = log.find(start, at + 1)) {
        const std::size_t end = log.find("\r\n", at + 2);
        const std::size_t length = (end == std::string::npos ? log.size() : end) - (at + 2);
        if (killed && end == std::string::npos && length < MESSAGE_LINE_BYTES)
            break;  // the line being written when the kill came
        EXPECT_EQ(length, MESSAGE_LINE_BYTES) << "log line at byte " << at << " is not whole";
        const auto number = static_cast<unsigned>(std::stoul(log.substr(at + 7, 4)));
        if (number >= 1 && number <= messages.size()) {
            const FixtureMessage& m = messages[number - 1];
            EXPECT_EQ(log.substr(at, length + 2),
                      expectedlog::message(number, m.sender, m.receiver, m.subject));
        }
        numbers.push_back(number);
    }
    return numbers;
}

std::vector<std::string> temporaryNames(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* entry = readdir(d)) {
            const std::string name = entry->d_name;
            if (name.size() > 4 && name.substr(name.size() - 4) == ".$$$")
                names.push_back(name);
        }
        closedir(d);
    }
    return names;
}

class KilledRun : public ::testing::TestWithParam<Stop> {
  protected:
    void SetUp() override {
        messages = faults::largeArea(AREA_SIZE);
        bbs.writeArea("BIG", messages);
        bbs.writeRules({"C:\\BBS\\BIG", "topic", "SUBJECT KILL_ALL", "END"});
    }

    // Lets the run go until the seed's record is deleted, then a seeded
    // number of system calls more, and sends the signal there: it lands
    // anywhere in the work on a message (a header write, a log line, a copy,
    // a flush, a rename), at the same point however busy the machine is.
    bool stopAtRandom(pid_t pid, const Stop& stop) {
        std::mt19937 rng(stop.seed);
        const std::size_t target = std::uniform_int_distribution<std::size_t>(5, 400)(rng);
        const int extraStops = std::uniform_int_distribution<int>(0, 400)(rng);
        return faults::signalAfterRecord(pid, bbs.bbs("BIG/MESSAGE.CTL"), target - 1, extraStops,
                                         stop.signal);
    }

    // The text files match the deleted headers. The texts of one text file
    // are cut out together, once the scan has written the header of a
    // message in the next file, and on a local disk the copies of a few
    // hundred files wait to share one flush before they take their files'
    // places: after SIGKILL any file up to that of the last deleted message
    // may still be whole. Each file is either whole or fully cut.
    void expectTextFiles(const std::vector<bool>& deleted, std::size_t prefix, bool killed) {
        std::vector<bool> textGone = deleted;
        if (killed && prefix > 0) {
            const std::size_t lastFile = (prefix - 1) / 10;
            const std::vector<bool> none(deleted.size(), false);
            for (std::size_t file = 0; file <= lastFile; ++file) {
                char name[48];
                std::snprintf(name, sizeof name, "BIG/GTMSGS/%05zu.MES", file + 1);
                const auto whole = faults::expectedTextFile(messages, none, file);
                if (whole.has_value() && bbs.exists(name) && bbs.read(name) == *whole) {
                    for (std::size_t i = file * 10; i < std::min(prefix, file * 10 + 10); ++i)
                        textGone[i] = false;
                }
            }
        }
        faults::expectTextFiles(bbs, "BIG", messages, textGone);
    }

    // No temporary name is left, but after SIGKILL: a copy flushed with its
    // batch and not yet renamed over its text file can be left at its
    // temporary name, and each such file is then still its whole self (the
    // next purge of that file removes the copy).
    void expectNoTemporaryFile(bool killed) {
        const std::vector<std::string> left = temporaryNames(bbs.bbs("BIG/GTMSGS"));
        if (!killed || left.empty()) {
            EXPECT_EQ(left, std::vector<std::string>{});
            return;
        }
        for (const std::string& name : left) {
            SCOPED_TRACE(name);
            const std::size_t fileIndex = std::stoul(name) - 1;
            const auto whole =
                faults::expectedTextFile(messages, std::vector<bool>(messages.size()), fileIndex);
            ASSERT_TRUE(whole.has_value());
            const std::string textFile = "BIG/GTMSGS/" + name.substr(0, 5) + ".MES";
            ASSERT_TRUE(bbs.exists(textFile));
            EXPECT_EQ(bbs.read(textFile), *whole) << "each copy is left beside a whole text file";
        }
    }

    void expectLog(std::size_t prefix, bool killed) {
        const std::string log = faults::readLog(bbs);
        const std::vector<unsigned> numbers = loggedNumbers(log, killed, messages);
        for (std::size_t i = 0; i < numbers.size(); ++i)
            ASSERT_EQ(numbers[i], i + 1) << "log lines must be the deleted messages in order";
        if (killed) {
            EXPECT_TRUE(numbers.size() == prefix || numbers.size() + 1 == prefix)
                << numbers.size() << " log lines for " << prefix << " deletions";
            return;
        }
        EXPECT_EQ(numbers.size(), prefix);
        ASSERT_GE(log.size(), ABORT_LINE.size());
        EXPECT_EQ(log.substr(log.size() - ABORT_LINE.size()), ABORT_LINE);
    }

    // After a kill, whatever the last line came to, the next run's header
    // starts on a line of its own.
    void expectNextRunHeaderOnItsOwnLine() {
        const std::size_t before = faults::readLog(bbs).size();
        bbs.writeRules({"C:\\BBS\\BIG", "no such text anywhere", "SUBJECT KILL_ALL", "END"});
        const faults::Launch launch{{"/LOG"}, faults::programEnvironment(bbs), bbs.root(), -1, -1,
                                    -1};
        const pid_t pid = faults::launchProgram(launch);
        ASSERT_GT(pid, 0);
        ASSERT_EQ(faults::exitCodeOf(faults::waitForExit(pid, EXIT_TIMEOUT_MS)), 0);
        const std::string log = faults::readLog(bbs);
        ASSERT_GT(log.size(), before + 2);
        EXPECT_EQ(log.substr(before, 2), "\r\n");
        EXPECT_NE(log.find(" CULLWARD 3.1", before), std::string::npos);
    }

    e2e::BbsFixture bbs;
    std::vector<FixtureMessage> messages;
};

TEST_P(KilledRun, LeavesTheBaseAndTheLogAtARecordBoundary) {
    const Stop stop = GetParam();
    if (!faults::tracingAvailable())
        GTEST_SKIP() << faults::NO_TRACING;
    faults::Launch launch{{"/LOG"}, faults::programEnvironment(bbs), bbs.root(), -1, -1, -1};
    launch.traced = true;
    const pid_t pid = faults::launchProgram(launch);
    ASSERT_GT(pid, 0);
    const bool stopped = stopAtRandom(pid, stop);
    const auto status = faults::waitForExit(pid, EXIT_TIMEOUT_MS);
    ASSERT_TRUE(stopped) << "the run did not reach the record to stop at";
    ASSERT_TRUE(status.has_value()) << "the run did not end after the signal";
    const bool killed = stop.signal == SIGKILL;
    const std::vector<bool> deleted = faults::deletedRecords(bbs, "BIG", messages);
    const std::size_t prefix = faults::leadingDeleted(deleted);
    EXPECT_EQ(static_cast<std::size_t>(std::count(deleted.begin(), deleted.end(), true)), prefix)
        << "deleted records must be the first ones scanned";
    EXPECT_LT(prefix, AREA_SIZE) << "the signal was sent mid-run, so the run must stop";
    if (!killed) {
        EXPECT_EQ(faults::exitCodeOf(status), faults::stopExitCode(stop.signal))
            << "SIGINT ends the run as a user abort, SIGTERM and SIGHUP as a stop";
    }
    expectTextFiles(deleted, prefix, killed);
    expectNoTemporaryFile(killed);
    expectLog(prefix, killed);
    if (killed)
        expectNextRunHeaderOnItsOwnLine();
}

INSTANTIATE_TEST_SUITE_P(Seeded, KilledRun, ::testing::ValuesIn(allStops()),
                         [](const ::testing::TestParamInfo<Stop>& info) {
                             return std::string(signalName(info.param.signal)) + "_" +
                                    std::to_string(info.param.seed);
                         });

}  // namespace
