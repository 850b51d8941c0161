// The system-call filter of cullward.service against what real runs do: each
// run below is traced with strace -f, and every call it made must be in the
// groups the unit's SystemCallFilter= allows, as systemd-analyze
// syscall-filter lists them with their nested groups expanded. A call
// outside them would kill the nightly run with SIGSYS. Skips, saying why,
// where strace, systemd-analyze or (for the terminal run) tmux is missing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/tmux_harness.h"
#include "support/test_platform.h"

namespace {

using e2e::runCommand;
using e2e::shellQuote;

bool have(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        out.push_back(word);
    return out;
}

// The value of SystemCallFilter= in the shipped unit, as words.
std::vector<std::string> unitFilter() {
    std::ifstream in(CULLWARD_SOURCE_DIR "/packaging/cullward.service.in");
    const std::string key = "SystemCallFilter=";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key, 0) == 0)
            return words(line.substr(key.size()));
    }
    return {};
}

// Every call name a group holds, its nested groups expanded.
void expandGroup(const std::string& group, std::set<std::string>& calls,
                 std::set<std::string>& seen) {
    if (!seen.insert(group).second)
        return;
    const std::string listed =
        runCommand("systemd-analyze syscall-filter " + shellQuote(group) + " 2>/dev/null");
    std::istringstream in(listed);
    std::string line;
    std::getline(in, line);  // the group's own name
    while (std::getline(in, line)) {
        const std::vector<std::string> w = words(line);
        if (w.empty() || w[0][0] == '#')
            continue;
        if (w[0][0] == '@')
            expandGroup(w[0], calls, seen);
        else
            calls.insert(w[0]);
    }
}

std::set<std::string> allowedCalls(const std::vector<std::string>& filter) {
    std::set<std::string> calls, seen;
    for (const std::string& entry : filter) {
        if (entry[0] == '@')
            expandGroup(entry, calls, seen);
        else
            calls.insert(entry);
    }
    return calls;
}

// The call names of strace -c's table: the last column of each row between
// the two rules of dashes.
std::set<std::string> tracedCalls(const std::string& summary) {
    std::set<std::string> calls;
    std::istringstream in(summary);
    int rules = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("------", 0) == 0) {
            ++rules;
            continue;
        }
        const std::vector<std::string> w = words(line);
        if (rules == 1 && !w.empty())
            calls.insert(w.back());
    }
    return calls;
}

// The sample BBS of the demo, or one area of 30,000 messages: enough records
// are marked there for the run to watch the header file's directories with
// inotify, whose notices come as a signal.
enum class Tree { Demo, BigArea };

struct FilterCase {
    const char* name;
    Tree tree;
    const char* rules;  // lines of CULLWARD.CNF, CR LF added
    const char* switches;
    bool terminal;
};

// gtest names each case; its bytes would say nothing.
void PrintTo(const FilterCase& c, std::ostream* out) {
    *out << c.name;
}

const FilterCase CASES[] = {
    {"KillAllAndPurge", Tree::Demo,
     "C:\\BBS\\FORSALE sale\nfor sale\nSUBJECT KILL_ALL\nsysop\nRECEIVER CHANGE_TO System "
     "Operator\nEND\nGLOBAL\ntest message\nSUBJECT RECEIVED\nEND\n",
     "/LOG", false},
    // The report made beside its name, flushed and renamed into place.
    {"KillAllWithReport", Tree::Demo,
     "C:\\BBS\\FORSALE sale\nfor sale\nSUBJECT KILL_ALL\nsysop\nRECEIVER CHANGE_TO System "
     "Operator\nEND\n",
     "/LOG --report=night.csv", false},
    {"MarkBaggedWithTheWatch", Tree::BigArea, "C:\\BBS\\BIG big\nSixth\nSUBJECT KILL_ALL\nEND\n",
     "/MB /LOG", false},
    {"AtATerminal", Tree::Demo,
     "C:\\BBS\\FORSALE sale\nfor sale\nSUBJECT KILL_ALL\nEND\nGLOBAL\ntest message\nSUBJECT "
     "RECEIVED\nEND\n",
     "/LOG", true},
};

class SyscallFilter : public ::testing::TestWithParam<FilterCase> {
  protected:
    void SetUp() override {
        // strace runs on the host: under qemu-user it would see the
        // emulator's own system calls, not the program's.
        if (!testsupport::emulator().empty())
            GTEST_SKIP() << "under " << testsupport::emulator()
                         << " strace sees the emulator's system calls, not the program's";
        for (const char* tool : {"strace", "systemd-analyze"}) {
            if (!have(tool))
                GTEST_SKIP() << tool << " is not installed; the service's filter is not checked";
        }
        if (std::system("strace -f -o /dev/null true >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "strace cannot trace here (no ptrace); the filter is not checked";
        if (GetParam().terminal && !e2e::tmuxAvailable())
            GTEST_SKIP() << "tmux is not installed; the terminal run is not traced";
        filter_ = unitFilter();
        ASSERT_FALSE(filter_.empty()) << "no SystemCallFilter= in the unit";
        for (const std::string& entry : filter_)
            ASSERT_NE(entry[0], '~') << "only an allow list is checked here";
    }

    void writeTree(const FilterCase& c) const {
        const std::string bigArea = c.tree == Tree::BigArea ? " --bench 30000" : "";
        ASSERT_EQ(std::system((std::string(CULLWARD_SAMPLE) + " " + shellQuote(dir_.path()) +
                               bigArea + " >/dev/null")
                                  .c_str()),
                  0);
        std::string text;
        for (const char ch : std::string(c.rules))
            text += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
        dir_.write("BBS/TOLVANE/CULLWARD.CNF", text);
    }

    // A sanitizer build's leak check cannot run under a tracer and would end
    // the run with its own exit code; the calls are the program's all the same.
    std::string runLine(const FilterCase& c) const {
        return "cd " + shellQuote(dir_.path()) +
               " && GTPATH='C:\\BBS' CULLWARD_DRIVE_C=" + shellQuote(dir_.path()) +
               " ASAN_OPTIONS=detect_leaks=0 strace -f -c -o trace.txt " + CULLWARD_BINARY + " " +
               c.switches;
    }

    // Headless: no terminal anywhere, as under systemd.
    int runHeadless(const FilterCase& c) const {
        const int status =
            std::system((runLine(c) + " </dev/null >screen.txt 2>stderr.txt").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // In an 80x25 tmux pane; the run starts once the pane has its size.
    int runAtTerminal(const FilterCase& c) const {
        const std::string go = dir_.file("go.fifo");
        if (mkfifo(go.c_str(), 0600) != 0)
            return -1;
        e2e::TmuxSession session("cat " + shellQuote(go) + " >/dev/null; " + runLine(c) +
                                     "; echo $? > " + shellQuote(dir_.file("rc.tmp")) + "; mv " +
                                     shellQuote(dir_.file("rc.tmp")) + " " +
                                     shellQuote(dir_.file("rc")) + "; exec sleep 120",
                                 "xterm");
        std::ofstream(go) << "go";
        for (int waitedMs = 0; waitedMs < 60000; waitedMs += 20) {
            std::ifstream in(dir_.file("rc"));
            int rc = -1;
            if (in >> rc)
                return rc;
            usleep(20 * 1000);
        }
        return -1;
    }

    std::vector<std::string> filter_;
    testsupport::TempDir dir_;
};

TEST_P(SyscallFilter, EveryCallOfARunIsAllowed) {
    const FilterCase& c = GetParam();
    writeTree(c);
    const int rc = c.terminal ? runAtTerminal(c) : runHeadless(c);
    ASSERT_EQ(rc, 0) << (c.terminal ? "" : dir_.read("stderr.txt"));
    // The run did its work: the log tells of it.
    ASSERT_TRUE(dir_.exists("BBS/TOLVANE/CULLWARD.LOG"));

    // It kept its journal under TOLVANE\UNDO and held TOLVANE\CULLWARD.LCK, so
    // the calls of both (the lock's fcntl, the journal's fdatasync) are
    // among those traced and checked.
    const std::vector<std::string> undo = dir_.list("BBS/TOLVANE/UNDO");
    EXPECT_TRUE(std::find(undo.begin(), undo.end(), "00000001.JNL") != undo.end())
        << testing::PrintToString(undo);
    EXPECT_TRUE(dir_.exists("BBS/TOLVANE/CULLWARD.LCK"));

    const std::set<std::string> traced = tracedCalls(dir_.read("trace.txt"));
    ASSERT_FALSE(traced.empty()) << dir_.read("trace.txt");
    for (const char* call : {"fcntl", "fdatasync"})
        EXPECT_EQ(traced.count(call), 1u) << call << " not traced";
    const std::set<std::string> allowed = allowedCalls(filter_);
    ASSERT_FALSE(allowed.empty()) << "systemd-analyze listed no calls";
    std::vector<std::string> outside;
    for (const std::string& call : traced) {
        if (allowed.count(call) == 0 && call != "total")
            outside.push_back(call);
    }
    EXPECT_TRUE(outside.empty()) << "not in the unit's SystemCallFilter: "
                                 << testing::PrintToString(outside);
}

INSTANTIATE_TEST_SUITE_P(Runs, SyscallFilter, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The check itself finds a call outside the filter: a call the filter does
// not hold (reboot is in @reboot, never in a service's set) is named.
TEST(SyscallFilterCheck, NamesACallOutsideTheGroups) {
    if (!have("systemd-analyze"))
        GTEST_SKIP() << "systemd-analyze is not installed";
    const std::set<std::string> allowed = allowedCalls(unitFilter());
    EXPECT_EQ(allowed.count("reboot"), 0u);
    EXPECT_EQ(allowed.count("init_module"), 0u);
    // Nested groups are expanded: fsync comes from @sync, kill from @signal.
    EXPECT_EQ(allowed.count("fsync"), 1u);
    EXPECT_EQ(allowed.count("kill"), 1u);
}

}  // namespace
