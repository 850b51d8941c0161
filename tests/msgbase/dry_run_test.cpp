// A dry run picks, reports and logs exactly as a real run and changes nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "msgbase/area_scan.h"
#include "msgbase_fixture.h"
#include "support/expected_log.h"

namespace {

using msgtest::makeHeader;
using msgtest::marker;
using testsupport::TestPlatform;

// The text differs from slot to slot, so cutting the wrong message out of a file would change the
// bytes a test compares.
std::string block(int slot) {
    return marker(slot) + "Text " + std::to_string(slot) + "\r\n";
}

// What a run leaves behind to be compared: its result, its log and the screen cells of its report.
// The result starts as Aborted, so an Outcome never filled in cannot pass for a finished run.
struct Outcome {
    ScanOutcome result = ScanOutcome::Aborted;
    std::string log;
    std::vector<platform::Cell> report;
};

class DryRunTest : public msgtest::AreaTest {
  protected:
    DryRunTest() {
        // Messages 1, 3 and 4 have "sale" in their subjects, in differing case; message 4 also
        // differs in its last argument, and the delete count expected further down is 2, not 3.
        writeHeaders({makeHeader(1, "John", "Sysop", "for sale: bike", 0x21),
                      makeHeader(2, "Ann", "All", "Hello", 0x01),
                      makeHeader(3, "Bob", "sysop", "For Sale", 0x10),
                      makeHeader(4, "Eve", "Sysop", "sale", 0x00, 1)});
        writeText("00001.MES", block(0) + block(1) + block(2) + block(3));
        writeText("00002.MES", block(0));
    }

    // Every file of the area, by name, with its bytes.
    std::vector<std::pair<std::string, std::string>> snapshot() const {
        std::vector<std::pair<std::string, std::string>> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(tmp.path())) {
            // The log is left out because a dry run writes it too; counting it would make every
            // dry run look like a change.
            if (!entry.is_regular_file() || entry.path().filename() == "CULLWARD.LOG")
                continue;
            // The iterator gives full paths while tmp.read takes one relative to the temporary
            // directory, hence the conversion.
            files.emplace_back(entry.path().string(),
                               tmp.read(std::filesystem::relative(entry.path(), tmp.path())));
        }
        // Directory iteration has no fixed order, so two snapshots of the same files compare equal
        // only once sorted.
        std::sort(files.begin(), files.end());
        return files;
    }

    // Makes one scan with its own log. The old log is removed before startLog, so the text
    // returned by finishLog belongs to this run alone and the two runs can be compared whole.
    Outcome run(bool dryRun, uint8_t location, uint8_t criteria) {
        std::filesystem::remove(logPath());
        startLog();
        context.options.dryRun = dryRun;
        Outcome outcome;
        outcome.result = scan(location, criteria);
        outcome.log = finishLog();
        // Rows 20 to 22 and columns 6 to 74 give 3 x 69 = 207 cells, copied now because the next
        // run draws over the same screen.
        for (int row = 20; row <= 22; ++row) {
            for (int col = 6; col <= 74; ++col)
                outcome.report.push_back(TestPlatform::cell(col, row));
        }
        return outcome;
    }
};

struct Mode {
    const char* what;
    bool markBagged;
    uint8_t location;
    uint8_t criteria;
    const char* search;
};

TEST_F(DryRunTest, EachModeLogsAndReportsAsARealRunAndChangesNothing) {
    const Mode modes[] = {
        {"delete", false, LOCATION_SUBJECT, CRITERIA_KILL_ALL, "sale"},
        {"mark bagged", true, LOCATION_ANY, CRITERIA_ANY, "o"},
        {"change", false, LOCATION_RECEIVER, CRITERIA_CHANGE_TO, "sysop"},
    };
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.what);
        // The context outlives each round, so the option is set for every mode; otherwise "change"
        // would inherit true from "mark bagged".
        context.options.markBagged = mode.markBagged;
        setRule(mode.search, "System Operator");
        const auto before = snapshot();
        const Outcome dry = run(true, mode.location, mode.criteria);
        EXPECT_EQ(snapshot(), before);

        setRule(mode.search, "System Operator");
        const Outcome real = run(false, mode.location, mode.criteria);
        // Guards the comparisons below: if the rule picked nothing, both runs would agree
        // trivially and prove nothing.
        EXPECT_NE(snapshot(), before) << "the real run should have acted";
        EXPECT_EQ(dry.result, real.result);
        EXPECT_EQ(dry.log, real.log);
        // Two logs without a single picked message would be equal as well, so the log must show
        // this mark at least once.
        EXPECT_NE(dry.log.find("*-->"), std::string::npos);
        EXPECT_TRUE(dry.report == real.report);

        // Back to the untouched area for the next mode.
        for (const auto& [path, bytes] : before) {
            tmp.write(std::filesystem::relative(path, tmp.path()), bytes);
        }
        // Writing the old bytes back cannot take away a file that the real run added. Left here,
        // it would become part of the next mode's starting snapshot.
        std::filesystem::remove(tmp.file("GTMSGS/00001.$$$"));
    }
}

// The area as the host BBS may share it: nothing in it writable by us. Run
// as root, the check only means something for another user, so the scan then
// runs in a child that gives up root first.
TEST_F(DryRunTest, ReadOnlyHeaderFileWorksInADryRun) {
    const auto before = snapshot();
    setRule("sale");
    startLog();  // opened here: the child writes through the inherited descriptor
    context.options.dryRun = true;
    ::chmod(tmp.path().c_str(), 0755);
    ::chmod(tmp.file("MESSAGE.CTL").c_str(), 0444);
    ::chmod(tmp.file("GTMSGS/00001.MES").c_str(), 0444);
    ::chmod(tmp.file("GTMSGS/00002.MES").c_str(), 0444);
    ::chmod(tmp.file("GTMSGS").c_str(), 0555);
    // The statement runs in a child process, so its outcome comes back only as an exit code: 0 for
    // a finished scan, 90 if root could not be given up, 91 if the header file could still be
    // opened for writing, 92 for another scan result. The group is changed before the user, since
    // a process that has given up root may no longer change its group. The log is closed by hand
    // because _exit runs no destructors and flushes no buffers.
    EXPECT_EXIT(
        {
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(90);
            const int fd = ::open(tmp.file("MESSAGE.CTL").c_str(), O_RDWR);
            if (fd >= 0)
                ::_exit(91);  // the file is not read-only for us
            const ScanOutcome result = scan(LOCATION_SUBJECT, CRITERIA_KILL_ALL);
            context.log.close();
            ::_exit(result == ScanOutcome::Done ? 0 : 92);
        },
        ::testing::ExitedWithCode(0), "");
    ::chmod(tmp.file("GTMSGS").c_str(), 0755);
    // A snapshot holds names and bytes but no permissions, so the chmod calls above do not count
    // as changes.
    EXPECT_EQ(snapshot(), before);
    const std::string log = finishLog();
    EXPECT_NE(log.find(expectedlog::message(1, "John", "Sysop", "for sale: bike")),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(expectedlog::count(expectedlog::Mode::Delete, 2)), std::string::npos) << log;
}

}  // namespace
