// Memory failing at every allocation of small real runs of the program, its
// start before main and its exit path included: a heap that can grow no more
// from allocation k on (as under `ulimit -v`), one that refuses allocation k
// alone, and an exhausted one whose first allocation failed too (the C++
// runtime's emergency pool for exceptions, which it takes from the heap at
// start). The heap is the one of failing_malloc.cpp, preloaded, so every path
// to it counts: operator new, the C library's own, the exceptions' objects.
// Each run ends by exit, never by a signal: code 3 with "Error Mallocing" on
// stderr, the base as a kill at that point would leave it (every header
// record its old or its new self, every text file its old version or its
// version without the blocks of the messages deleted by then) and no working
// copy left; or, where the C library took the failure in its stride, as the
// run does with memory to spare.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "faults/base_checks.h"
#include "faults/program_process.h"
#include "support/sanitizer.h"
#include "support/test_platform.h"

namespace {

#ifdef FAILING_MALLOC_LIBRARY
const char* const PRELOAD = FAILING_MALLOC_LIBRARY;
#else
const char* const PRELOAD = nullptr;
#endif

using e2e::BbsFixture;
using e2e::FixtureMessage;

constexpr int SHARDS = 2;
constexpr int RUN_TIMEOUT_MS = 30000;
const std::string NO_MEMORY_LINE = "cullward: Error Mallocing: Cannot allocate memory\n";

enum class Scenario {
    // An area block cutting texts, a GLOBAL block changing headers over the
    // area directory, an invalid word's alert; logged.
    DeleteGlobalAlert,
    // /MB marking instead of deleting, stopped by F3 typed ahead; logged.
    MarkBaggedStopped,
};

enum class Heap { Once, Exhausted, ExhaustedWithoutPool };

struct FailureCase {
    Scenario scenario;
    Heap heap;
    int shard;
};

const char* scenarioName(Scenario s) {
    return s == Scenario::DeleteGlobalAlert ? "DeleteGlobalAlert" : "MarkBaggedStopped";
}

const char* heapName(Heap h) {
    switch (h) {
        case Heap::Once:
            return "Once";
        case Heap::Exhausted:
            return "Exhausted";
        case Heap::ExhaustedWithoutPool:
            return "ExhaustedWithoutPool";
    }
    return "";
}

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << scenarioName(c.scenario) << " " << heapName(c.heap) << " shard " << c.shard;
}

std::vector<FixtureMessage> salesArea() {
    std::vector<FixtureMessage> messages;
    for (int i = 1; i <= 25; ++i)
        messages.push_back({"Seller " + std::to_string(i), "All",
                            (i % 2 ? "For sale " : "Hello ") + std::to_string(i),
                            static_cast<uint8_t>(i % 3 ? 0x01 : 0x11)});
    return messages;
}

std::vector<FixtureMessage> chatArea() {
    std::vector<FixtureMessage> messages;
    for (int i = 1; i <= 12; ++i)
        messages.push_back(
            {"Chatter", i % 3 ? "Bob Ray" : "Ann Lee", "Chat " + std::to_string(i), 0x01});
    return messages;
}

// The files of the areas, by path under the fixture's root.
using Files = std::map<std::string, std::string>;

struct Area {
    std::string name;
    std::vector<FixtureMessage> messages;
};

std::vector<Area> areasOf(Scenario s) {
    if (s == Scenario::DeleteGlobalAlert)
        return {{"SALES", salesArea()}, {"CHAT", chatArea()}};
    return {{"SALES", salesArea()}};
}

void writeBase(BbsFixture& bbs, Scenario s) {
    for (const Area& area : areasOf(s))
        bbs.writeArea(area.name, area.messages);
    if (s == Scenario::DeleteGlobalAlert) {
        bbs.writeAreaDirectory({"1 C:\\BBS\\SALES Sales", "2 C:\\BBS\\CHAT Chat"});
        bbs.writeRules({"C:\\BBS\\SALES", "for sale", "SUBJECT KILL_ALL", "END", "GLOBAL",
                        "bob ray", "RECEIVER CHANGE_TO Robert Ray", "zap", "SUBJECT EVERYTHING",
                        "END"});
    } else {
        bbs.writeRules({"C:\\BBS\\SALES", "for sale", "SUBJECT KILL_ALL", "END"});
        // Keys a scan takes one a record: twelve that do nothing, then F3.
        bbs.dir.write("keys", std::string(12, 'x') + "\x1bOR");
    }
}

Files areaFiles(const BbsFixture& bbs, Scenario s) {
    Files files;
    for (const Area& area : areasOf(s)) {
        const std::string dir = "BBS/" + area.name;
        files[dir + "/MESSAGE.CTL"] = bbs.dir.read(dir + "/MESSAGE.CTL");
        for (const std::string& name : bbs.dir.list(dir + "/GTMSGS"))
            files[dir + "/GTMSGS/" + name] = bbs.dir.read(dir + "/GTMSGS/" + name);
    }
    return files;
}

struct Outcome {
    int status = -1;  // the wait status; -1 when the run did not end in time
    std::string err;
    long made = -1;     // allocations the run made
    long refused = -1;  // and of those, refused
};

std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The program over the fixture, with the heap as asked; k < 0: no failure.
Outcome runProgram(const BbsFixture& bbs, Scenario s, Heap heap, long k) {
    std::vector<std::string> args{"/LOG"};
    if (s == Scenario::MarkBaggedStopped)
        args.push_back("/MB");
    std::vector<std::string> env = faults::programEnvironment(bbs, "xterm");
    const std::string countPath = bbs.dir.file("allocations");
    env.push_back(std::string("LD_PRELOAD=") + PRELOAD);
    env.push_back("CULLWARD_ALLOCATION_COUNT=" + countPath);
    if (k >= 0) {
        env.push_back("CULLWARD_FAIL_ALLOCATION=" + std::to_string(k));
        env.push_back(std::string("CULLWARD_FAIL_MODE=") +
                      (heap == Heap::Once ? "once" : "exhausted"));
        if (heap == Heap::ExhaustedWithoutPool)
            env.push_back("CULLWARD_FAIL_FIRST=1");
    }
    const std::string errPath = bbs.dir.file("stderr");
    const int errFd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::string keysPath =
        s == Scenario::MarkBaggedStopped ? bbs.dir.file("keys") : std::string("/dev/null");
    const int inFd = ::open(keysPath.c_str(), O_RDONLY | O_CLOEXEC);
    Outcome outcome;
    if (errFd < 0 || inFd < 0) {
        ADD_FAILURE() << "cannot open the run's stdin or stderr";
        return outcome;
    }
    std::vector<std::string> words{CULLWARD_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string cwd = bbs.root();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int devNull = ::open("/dev/null", O_WRONLY);
        ::dup2(inFd, STDIN_FILENO);
        ::dup2(devNull, STDOUT_FILENO);
        ::dup2(errFd, STDERR_FILENO);
        if (::chdir(cwd.c_str()) != 0)
            ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(errFd);
    ::close(inFd);
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        return outcome;
    }
    if (const auto status = faults::waitForExit(pid, RUN_TIMEOUT_MS))
        outcome.status = *status;
    outcome.err = readWhole(errPath);
    std::istringstream counts(readWhole(countPath));
    counts >> outcome.made >> outcome.refused;
    return outcome;
}

class MemoryFailure : public ::testing::TestWithParam<FailureCase> {};

std::vector<FailureCase> allCases() {
    std::vector<FailureCase> cases;
    for (const Scenario s : {Scenario::DeleteGlobalAlert, Scenario::MarkBaggedStopped})
        for (const Heap h : {Heap::Once, Heap::Exhausted, Heap::ExhaustedWithoutPool})
            for (int shard = 0; shard < SHARDS; ++shard)
                cases.push_back({s, h, shard});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryAllocation, MemoryFailure, ::testing::ValuesIn(allCases()),
                         [](const auto& info) {
                             return std::string(scenarioName(info.param.scenario)) +
                                    heapName(info.param.heap) + "Shard" +
                                    std::to_string(info.param.shard);
                         });

// Each header record its old or its new self; each text file its old self
// or its new self less exactly the blocks of the messages deleted by now.
void expectAsAKillWouldLeaveIt(const BbsFixture& bbs, Scenario s, const Files& before,
                               const Files& after) {
    for (const Area& area : areasOf(s)) {
        const std::string ctl = "BBS/" + area.name + "/MESSAGE.CTL";
        const std::string now = bbs.dir.read(ctl);
        ASSERT_EQ(now.size(), before.at(ctl).size()) << ctl;
        std::vector<bool> deleted(area.messages.size(), false);
        for (std::size_t i = 0; i < area.messages.size(); ++i) {
            const std::string record = now.substr(i * 128, 128);
            EXPECT_TRUE(record == before.at(ctl).substr(i * 128, 128) ||
                        record == after.at(ctl).substr(i * 128, 128))
                << ctl << " record " << i + 1 << " is neither its old nor its new self";
            deleted[i] = record[0] == 1;
        }
        const std::vector<bool> none(area.messages.size(), false);
        for (std::size_t f = 0; f * 10 < area.messages.size(); ++f) {
            char name[48];
            std::snprintf(name, sizeof name, "/GTMSGS/%05zu.MES", f + 1);
            const std::string path = "BBS/" + area.name + name;
            const auto whole = faults::expectedTextFile(area.messages, none, f);
            const auto cut = faults::expectedTextFile(area.messages, deleted, f);
            const bool present = bbs.dir.exists(path);
            const bool asOld = present && whole && bbs.dir.read(path) == *whole;
            const bool asCut = cut ? present && bbs.dir.read(path) == *cut : !present;
            EXPECT_TRUE(asOld || asCut) << path << " is neither its old nor its cut self";
        }
        faults::expectNoTemporaryFiles(bbs, area.name);
    }
}

TEST_P(MemoryFailure, EveryAllocationFailingEndsWithExitThreeAndAWholeBase) {
#ifdef CULLWARD_TEST_UNDER_SANITIZER
    GTEST_SKIP() << "the sanitizer's own allocator replaces the C library's heap, so a "
                    "preloaded one is never asked";
#endif
    if (PRELOAD == nullptr)
        GTEST_SKIP() << "no preloadable heap in this build (a cross or sanitizer build)";
    if (!testsupport::emulator().empty())
        GTEST_SKIP() << "under " << testsupport::emulator()
                     << " the preloaded heap would be the emulator's own";
    const FailureCase& c = GetParam();
    // The run with memory to spare: what the program does, and how often it
    // asks for memory doing it.
    Files before, after;
    Outcome whole;
    {
        BbsFixture bbs;
        writeBase(bbs, c.scenario);
        before = areaFiles(bbs, c.scenario);
        whole = runProgram(bbs, c.scenario, c.heap, -1);
        after = areaFiles(bbs, c.scenario);
    }
    ASSERT_TRUE(WIFEXITED(whole.status) && WEXITSTATUS(whole.status) == 0) << whole.err;
    ASSERT_EQ(whole.refused, 0);
    ASSERT_GT(whole.made, 100) << "the preloaded heap was not asked";
    ASSERT_NE(after, before) << "the run changed nothing: " << whole.err;
    if (c.scenario == Scenario::MarkBaggedStopped && whole.err.find("aborted") == std::string::npos)
        GTEST_SKIP() << "F3 as xterm sends it was not read (no terminfo entry for xterm?): "
                     << whole.err;
    const std::string summary = faults::lastLine(whole.err);

    const auto started = std::chrono::steady_clock::now();
    long runs = 0, threes = 0;
    for (long k = c.shard; k < whole.made; k += SHARDS) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(whole.made));
        BbsFixture bbs;
        writeBase(bbs, c.scenario);
        const Outcome run = runProgram(bbs, c.scenario, c.heap, k);
        ++runs;
        ASSERT_TRUE(WIFEXITED(run.status))
            << (WIFSIGNALED(run.status) ? strsignal(WTERMSIG(run.status)) : "no end in time")
            << "\n"
            << run.err;
        const int code = WEXITSTATUS(run.status);
        if (code == 3) {
            ++threes;
            // No count when the process ended without memory to end by exit().
            if (run.refused >= 0) {
                EXPECT_GT(run.refused, 0);
            }
            EXPECT_NE(run.err.find(NO_MEMORY_LINE), std::string::npos) << run.err;
            expectAsAKillWouldLeaveIt(bbs, c.scenario, before, after);
            EXPECT_FALSE(bbs.exists("TOLVANE/$$CW$$.$$$")) << "the working copy was left";
        } else {
            // The C library took the failure in its stride, or the heap
            // refused nothing (what was freed met every later request).
            EXPECT_EQ(code, 0) << run.err;
            EXPECT_EQ(areaFiles(bbs, c.scenario), after);
            EXPECT_EQ(faults::lastLine(run.err), summary) << run.err;
        }
        if (HasFailure())
            break;  // one k's failure says it; the next ones would repeat it
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - started)
                        .count();
    RecordProperty("runs", static_cast<int>(runs));
    RecordProperty("milliseconds", static_cast<int>(ms));
    // Most failures must reach the program itself; a heap whose failures
    // were all absorbed by the C library would test nothing.
    EXPECT_GT(threes * 2, runs);
}

}  // namespace
