// The program started with some of fds 0-2 closed, as "cullward <&- >&- 2>&-"
// or a careless wrapper leaves it. The files it opens must not take those
// numbers: the screen written at exit, the keys read and the notes said on
// stderr would then go to a header file, the rule file or the activity log.
#include <dirent.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "faults/base_checks.h"
#include "faults/program_process.h"
#include "faults/traced_run.h"

namespace {

using e2e::BbsFixture;

constexpr int EXIT_TIMEOUT_MS = 30000;
constexpr std::size_t AREA_SIZE = 200;
// Enough rules over the area that a signal sent while its header file is open
// is carried out by one of their scans, with the header file open.
constexpr int RULES_IN_BLOCK = 200;

// Each run is stopped by SIGTERM while the header file is open: the abort
// then ends the process from inside the scan, with every file of the run
// still open, and the screen is written out at that moment.
struct ClosedStart {
    const char* name;
    std::vector<int> closedFds;
    std::vector<std::string> args;
};

void PrintTo(const ClosedStart& start, std::ostream* os) {
    *os << start.name;
}

std::string caseName(const ::testing::TestParamInfo<ClosedStart>& info) {
    return info.param.name;
}

std::string canonical(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? resolved : path;
}

// True when one of the process's descriptors is open on hostPath.
bool holdsOpen(pid_t pid, const std::string& hostPath) {
    const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(fdDir.c_str()), closedir);
    if (dir == nullptr)
        return false;
    while (const dirent* entry = readdir(dir.get())) {
        char target[PATH_MAX];
        const std::string link = fdDir + "/" + entry->d_name;
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == hostPath)
            return true;
    }
    return false;
}

class ClosedDescriptors : public ::testing::TestWithParam<ClosedStart> {
  protected:
    void SetUp() override {
        bbs.writeArea("AREA1", faults::largeArea(AREA_SIZE));
        std::vector<std::string> rules{"C:\\BBS\\AREA1"};
        // Matches no message, so the header file must come out as it went in.
        for (int i = 0; i < RULES_IN_BLOCK; ++i)
            rules.insert(rules.end(), {"no such subject", "SUBJECT ANY"});
        rules.push_back("END");
        bbs.writeRules(rules);
        headerFile = bbs.read("AREA1/MESSAGE.CTL");
        ruleFile = bbs.read("TOLVANE/CULLWARD.CNF");
    }

    BbsFixture bbs;
    std::string headerFile;
    std::string ruleFile;
};

TEST_P(ClosedDescriptors, NoScreenTextLandsInAFile) {
    const ClosedStart& start = GetParam();
    faults::Launch launch{start.args, faults::programEnvironment(bbs), bbs.root()};
    launch.closedFds = start.closedFds;
    if (!faults::tracingAvailable())
        GTEST_SKIP() << faults::NO_TRACING;
    launch.traced = true;
    const pid_t pid = faults::launchProgram(launch);
    ASSERT_GT(pid, 0);
    // The signal comes while the program holds the header file open, at the
    // first system call after it opened it: inside a scan, however busy the
    // machine is.
    const std::string header = canonical(bbs.bbs("AREA1/MESSAGE.CTL"));
    const bool seen = faults::traceUntil(pid, [&] {
        if (!holdsOpen(pid, header))
            return false;
        kill(pid, SIGTERM);
        return true;
    });
    EXPECT_EQ(faults::exitCodeOf(faults::waitForExit(pid, EXIT_TIMEOUT_MS)), 128 + SIGTERM);
    ASSERT_TRUE(seen) << "the header file was never seen open";

    // Compared whole, but not printed: a failure would show kilobytes.
    EXPECT_TRUE(bbs.read("AREA1/MESSAGE.CTL") == headerFile) << "the header file was written";
    EXPECT_TRUE(bbs.read("TOLVANE/CULLWARD.CNF") == ruleFile) << "the rule file was written";
    const std::string log = faults::readLog(bbs);
    EXPECT_EQ(log.find("Thank You For Using"), std::string::npos) << "screen text in the log";
    if (!start.args.empty()) {
        EXPECT_NE(log.find("Aborted At User Request"), std::string::npos)
            << "the run was not stopped inside a scan";
    }
}

INSTANTIATE_TEST_SUITE_P(Starts, ClosedDescriptors,
                         ::testing::Values(ClosedStart{"AllClosed", {0, 1, 2}, {}},
                                           ClosedStart{"StdoutClosedWithLog", {1}, {"/LOG"}}),
                         caseName);

}  // namespace
