// --report=FILE on the command line: both GNU forms, any unambiguous prefix
// (no other option begins with "r"), any case, FILE as typed; refused
// without a FILE, so a script whose variable came out empty does not run
// without the report it meant to read.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "run/run_fixture.h"
#include "run/switches.h"

namespace {

struct ReportSwitchCase {
    const char* name;
    std::vector<std::string> words;
    SwitchesRead read;
    const char* path;     // for Run
    const char* refusal;  // the first line, for Refused
};

void PrintTo(const ReportSwitchCase& c, std::ostream* os) {
    *os << c.name;
}

class ReportSwitchTest : public ::testing::TestWithParam<ReportSwitchCase> {};

TEST_P(ReportSwitchTest, ReadAsAnyLongOption) {
    Arguments args(GetParam().words);
    RunOptions options;
    std::string refusal;
    EXPECT_EQ(parseSwitches(args.argc(), args.argv(), options, &refusal), GetParam().read);
    if (GetParam().read == SwitchesRead::Run) {
        EXPECT_EQ(options.reportPath, GetParam().path);
    } else {
        EXPECT_EQ(refusal.substr(0, refusal.find('\n')),
                  std::string("cullward: ") + GetParam().refusal);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Words, ReportSwitchTest,
    ::testing::Values(
        ReportSwitchCase{"Equals", {"--report=night.csv"}, SwitchesRead::Run, "night.csv", ""},
        ReportSwitchCase{"NextWord",
                         {"--report", "/var/x y.csv", "/DRY"},
                         SwitchesRead::Run,
                         "/var/x y.csv",
                         ""},
        ReportSwitchCase{"Prefix", {"--re=a.csv"}, SwitchesRead::Run, "a.csv", ""},
        ReportSwitchCase{"OneLetter", {"--r", "b.csv"}, SwitchesRead::Run, "b.csv", ""},
        ReportSwitchCase{"AnyCase", {"--REPORT=C.csv"}, SwitchesRead::Run, "C.csv", ""},
        ReportSwitchCase{"LaterCounts", {"--report=a", "--report=b"}, SwitchesRead::Run, "b", ""},
        ReportSwitchCase{"NoFile",
                         {"--report"},
                         SwitchesRead::Refused,
                         "",
                         "option '--report' requires an argument"},
        ReportSwitchCase{"EmptyFile",
                         {"--report="},
                         SwitchesRead::Refused,
                         "",
                         "option '--report' requires an argument"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
