// The real program with --report=FILE, headless as cron runs it: a FILE that
// cannot be made stops the run before anything is opened (exit 73, the base
// byte for byte as it was, no log), a FILE that is a symlink is replaced
// and its target left alone, and a run stopped by SIGTERM part-way leaves
// the rows of what it did, in FILE's place.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "faults/base_checks.h"
#include "faults/program_process.h"
#include "faults/traced_run.h"
#include "support/csv_reader.h"

namespace {

using e2e::BbsFixture;
using e2e::FixtureMessage;

const std::vector<FixtureMessage>& SALE = e2e::SALE_MESSAGES;

// Every file under the fixture's root, byte for byte, the run's own stderr
// file aside.
std::map<std::string, std::string> everyFile(const BbsFixture& bbs) {
    std::map<std::string, std::string> files;
    const std::string errName = std::filesystem::path(faults::stderrPath(bbs)).filename();
    for (const auto& entry : std::filesystem::recursive_directory_iterator(bbs.root())) {
        const std::string rel = std::filesystem::relative(entry.path(), bbs.root()).string();
        if (rel == errName)
            continue;
        files[rel] = entry.is_regular_file() ? bbs.dir.read(rel) : std::string("<dir>");
    }
    return files;
}

// The report's rows, read back as CSV, the header row left out.
std::vector<testsupport::CsvRecord> reportRows(const BbsFixture& bbs, const std::string& rel) {
    const auto records = testsupport::readCsv(bbs.dir.read(rel));
    EXPECT_TRUE(records.has_value());
    if (!records || records->empty())
        return {};
    return {records->begin() + 1, records->end()};
}

struct UnmakeableCase {
    const char* name;
    const char* file;  // relative to the fixture's root
    const char* reason;
};

void PrintTo(const UnmakeableCase& c, std::ostream* os) {
    *os << c.name;
}

class UnmakeableReport : public ::testing::TestWithParam<UnmakeableCase> {};

TEST_P(UnmakeableReport, EndsWith73BeforeAnythingIsOpened) {
    BbsFixture bbs;
    bbs.writeArea("FORSALE", SALE);
    bbs.writeRules({"C:\\BBS\\FORSALE", "for sale", "SUBJECT KILL_ALL", "END"});
    bbs.dir.makeDir("taken.csv");
    const std::map<std::string, std::string> before = everyFile(bbs);
    const std::string file = bbs.root() + "/" + GetParam().file;
    const faults::HeadlessRun run = faults::runHeadless(bbs, {"/LOG", "--report=" + file});
    EXPECT_EQ(run.exitCode, 73) << run.err;
    EXPECT_EQ(run.err,
              "cullward: cannot create report '" + file + "': " + GetParam().reason + "\n");
    EXPECT_EQ(run.out, "") << "nothing is drawn";
    EXPECT_TRUE(everyFile(bbs) == before) << "nothing may change, no log be made";
}

INSTANTIATE_TEST_SUITE_P(Files, UnmakeableReport,
                         ::testing::Values(UnmakeableCase{"MissingDirectory", "gone/night.csv",
                                                          "No such file or directory"},
                                           UnmakeableCase{"ADirectoryAtTheName", "taken.csv",
                                                          "Is a directory"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReportProgram, ASymlinkAtFileIsReplacedItsTargetUntouched) {
    BbsFixture bbs;
    bbs.writeArea("FORSALE", SALE);
    bbs.writeRules({"C:\\BBS\\FORSALE", "for sale", "SUBJECT KILL_ALL", "END"});
    bbs.dir.write("victim", "not a report\n");
    ASSERT_EQ(::symlink(bbs.dir.file("victim").c_str(), bbs.dir.file("night.csv").c_str()), 0);
    const faults::HeadlessRun run =
        faults::runHeadless(bbs, {"--report", bbs.dir.file("night.csv")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(bbs.dir.read("victim"), "not a report\n");
    struct stat st {};
    ASSERT_EQ(::lstat(bbs.dir.file("night.csv").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(reportRows(bbs, "night.csv"), (std::vector<testsupport::CsvRecord>{
                                                {"C:\\BBS\\FORSALE\\", "1", "delete", "",
                                                 "John Smith", "All", "FOR SALE: bike", "", "2"},
                                                {"C:\\BBS\\FORSALE\\", "3", "delete", "",
                                                 "Ted Baker", "All", "for sale modem", "", "2"}}));
}

// SIGTERM once the scan has deleted a record picked by the seed, at a
// number of system calls later: the rows are those of the records deleted,
// in order, the file complete and in its place.
TEST(ReportProgram, StoppedBySigtermLeavesTheRowsOfWhatItDid) {
    if (!faults::tracingAvailable())
        GTEST_SKIP() << faults::NO_TRACING;
    BbsFixture bbs;
    const std::vector<FixtureMessage> messages = faults::largeArea(2000);
    bbs.writeArea("BIG", messages);
    bbs.writeRules({"C:\\BBS\\BIG", "topic", "SUBJECT KILL_ALL", "END"});
    bbs.dir.write("night.csv", "last night\r\n");
    faults::Launch launch{
        {"--report=" + bbs.dir.file("night.csv")}, faults::programEnvironment(bbs), bbs.root()};
    launch.traced = true;
    const pid_t pid = faults::launchProgram(launch);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(faults::signalAfterRecord(pid, bbs.bbs("BIG/MESSAGE.CTL"), 700, 150, SIGTERM));
    EXPECT_EQ(faults::exitCodeOf(faults::waitForExit(pid, 30000)), 128 + SIGTERM);
    const std::vector<bool> deleted = faults::deletedRecords(bbs, "BIG", messages);
    const std::size_t prefix = faults::leadingDeleted(deleted);
    EXPECT_GT(prefix, 700u);
    EXPECT_LT(prefix, messages.size());
    const std::vector<testsupport::CsvRecord> rows = reportRows(bbs, "night.csv");
    ASSERT_EQ(rows.size(), prefix);
    for (std::size_t i = 0; i < rows.size(); i += 53) {
        EXPECT_EQ(rows[i][1], std::to_string(i + 1));
        EXPECT_EQ(rows[i][2], "delete");
    }
    for (const auto& entry : std::filesystem::directory_iterator(bbs.root()))
        EXPECT_EQ(entry.path().filename().string().find(".cw"), std::string::npos)
            << "left behind: " << entry.path();
}

}  // namespace
