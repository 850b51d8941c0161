// The command-line switches, and the help and version words.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "run/run_control.h"
#include "run/run_fixture.h"

namespace {

std::string describe(const RunOptions& o) {
    return std::string("log=") + (o.logging ? "1" : "0") + " mb=" + (o.markBagged ? "1" : "0") +
           " nometer=" + (o.noMeter ? "1" : "0") + " dry=" + (o.dryRun ? "1" : "0") +
           " c=" + o.ruleFilePath + " g=" + o.areaDirectoryPath;
}

struct SwitchCase {
    const char* name;
    std::vector<std::string> args;
    std::string expected;
};

void PrintTo(const SwitchCase& c, std::ostream* os) {
    *os << c.name;
}

class Switches : public RunTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(Switches, SetTheRunOptions) {
    Arguments args(GetParam().args);
    EXPECT_EQ(parseSwitches(args.argc(), args.argv(), context.options), SwitchesRead::Run);
    EXPECT_EQ(describe(context.options), GetParam().expected);
}

const std::string NONE = "log=0 mb=0 nometer=0 dry=0 c= g=";

INSTANTIATE_TEST_SUITE_P(
    Table, Switches,
    ::testing::Values(
        SwitchCase{"NoArguments", {}, NONE},
        SwitchCase{"Log", {"/LOG"}, "log=1 mb=0 nometer=0 dry=0 c= g="},
        SwitchCase{"LogDashLowerCase", {"-log"}, "log=1 mb=0 nometer=0 dry=0 c= g="},
        SwitchCase{"LogPrefixOfLongerWord", {"/LOGGING"}, "log=1 mb=0 nometer=0 dry=0 c= g="},
        SwitchCase{"LogTooShort", {"/LO"}, NONE},
        SwitchCase{
            "RuleFileAsTyped", {"/C:rules.txt"}, "log=0 mb=0 nometer=0 dry=0 c=rules.txt g="},
        SwitchCase{"RuleFileDashKeepsCase",
                   {"-c:D:\\Other\\Rules.Cnf"},
                   "log=0 mb=0 nometer=0 dry=0 c=D:\\Other\\Rules.Cnf g="},
        SwitchCase{"RuleFileSwitchAlone", {"/C:"}, NONE},
        SwitchCase{"RuleFileWithoutColon", {"/Cfile"}, NONE},
        SwitchCase{"RuleFileTwiceLaterCounts",
                   {"/C:first", "/C:second"},
                   "log=0 mb=0 nometer=0 dry=0 c=second g="},
        SwitchCase{"EmptyLaterRuleFileLeavesEarlier",
                   {"/C:first", "-C:"},
                   "log=0 mb=0 nometer=0 dry=0 c=first g="},
        SwitchCase{"AreaDirectory",
                   {"/G:D:\\HOST\\AREAS.DIR"},
                   "log=0 mb=0 nometer=0 dry=0 c= g=D:\\HOST\\AREAS.DIR"},
        SwitchCase{"AreaDirectoryAlone", {"-g:"}, NONE},
        SwitchCase{"MarkBagged", {"-mb"}, "log=0 mb=1 nometer=0 dry=0 c= g="},
        SwitchCase{"MarkBaggedPrefix", {"/MBX"}, "log=0 mb=1 nometer=0 dry=0 c= g="},
        SwitchCase{"MarkBaggedTooShort", {"/M"}, NONE},
        SwitchCase{"NoMeterLowerCase", {"-nometer"}, "log=0 mb=0 nometer=1 dry=0 c= g="},
        SwitchCase{"NoMeterTooShort", {"/NOMETE"}, NONE},
        SwitchCase{"DryRun", {"/DRY"}, "log=0 mb=0 nometer=0 dry=1 c= g="},
        SwitchCase{"DryRunLongerWord", {"-dryrun"}, "log=0 mb=0 nometer=0 dry=1 c= g="},
        SwitchCase{"DryRunTooShort", {"/DR"}, NONE},
        SwitchCase{"UnknownWordsIgnored", {"LOG", "C:rules", "--log", "/X", ""}, NONE},
        SwitchCase{"AllTogetherAmongUnknowns",
                   {"junk", "/NOMETER", "/C:a.cnf", "x", "-G:b.dir", "/mb", "/Log", "/Dry"},
                   "log=1 mb=1 nometer=1 dry=1 c=a.cnf g=b.dir"}),
    [](const ::testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

class HelpWords : public RunTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(HelpWords, PrintTheUsageAndTakeNoOtherSwitch) {
    Arguments args({"/LOG", "/C:rules.txt", GetParam(), "/MB"});
    testing::internal::CaptureStdout();
    const SwitchesRead result = parseSwitches(args.argc(), args.argv(), context.options);
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(result, SwitchesRead::Answered);
    EXPECT_EQ(describe(context.options), NONE);
    for (const char* part : {"Usage:", "/LOG", "/C:", "/G:", "/MB", "/NOMETER", "/DRY", "GTPATH",
                             "CULLWARD_DRIVE_X", "TOLVANE\\CULLWARD.CNF", "TOLVANE\\CULLWARD.LOG",
                             "GTMDIR.BBS", "Exit codes", "2  the rule file"}) {
        EXPECT_NE(out.find(part), std::string::npos) << part;
    }
}

INSTANTIATE_TEST_SUITE_P(Words, HelpWords, ::testing::Values("/?", "-?", "-h", "--help"));

// Help and version count only as spelled; any other word, however close, is
// an unknown argument: ignored, the other switches taken, the run going on.
class NotHelpWords : public RunTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(NotHelpWords, AreIgnoredAndTheRunGoesOn) {
    Arguments args({"/LOG", GetParam(), "/MB"});
    testing::internal::CaptureStdout();
    const SwitchesRead result = parseSwitches(args.argc(), args.argv(), context.options);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(result, SwitchesRead::Run);
    EXPECT_EQ(describe(context.options), "log=1 mb=1 nometer=0 dry=0 c= g=");
}

INSTANTIATE_TEST_SUITE_P(Words, NotHelpWords,
                         ::testing::Values("-hourly", "--versions", "--helpme", "-help", "-H",
                                           "--HELP", "--Version", "/??", "-?x", "--version="));

TEST_F(RunTest, VersionPrintsTheNameAndVersionOnly) {
    Arguments args({"/LOG", "--version"});
    testing::internal::CaptureStdout();
    EXPECT_EQ(parseSwitches(args.argc(), args.argv(), context.options), SwitchesRead::Answered);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "CULLWARD 3.1\n");
    EXPECT_FALSE(context.options.logging);
}

TEST_F(RunTest, OrdinarySwitchesPrintNothing) {
    Arguments args({"/LOG", "/MB"});
    testing::internal::CaptureStdout();
    EXPECT_EQ(parseSwitches(args.argc(), args.argv(), context.options), SwitchesRead::Run);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
