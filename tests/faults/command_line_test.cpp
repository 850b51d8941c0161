// The command line as cron and scripts meet it: each long option does what
// its DOS switch does (twin trees, one run each, byte-identical results); a
// refused option or mistyped switch ends the program with 64 before it reads
// or writes a file;
// an ignored word is named on stderr; help that cannot be written gives 74.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "faults/program_process.h"

namespace {

using e2e::BbsFixture;
using e2e::FixtureMessage;

// Every file under the fixture's root (stderr.txt aside) with its bytes; the
// log's run header, which holds the date and time, is left out, and so are
// the bytes of the run journals, which hold the run's start time: their names
// are compared.
std::map<std::string, std::string> treeOf(const BbsFixture& bbs) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(bbs.root())) {
        if (!entry.is_regular_file())
            continue;
        const std::string rel = std::filesystem::relative(entry.path(), bbs.root()).string();
        if (rel == "stderr.txt")
            continue;
        if (rel.starts_with("BBS/TOLVANE/UNDO/") && rel.ends_with(".JNL")) {
            files[rel] = "";
            continue;
        }
        std::string bytes = bbs.dir.read(rel);
        if (rel == "BBS/TOLVANE/CULLWARD.LOG") {
            const std::size_t headerEnd = bytes.find('\n', 2);
            bytes = headerEnd == std::string::npos ? "" : bytes.substr(headerEnd);
        }
        files[rel] = bytes;
    }
    return files;
}

// Two areas, a GLOBAL block and an area block, an area directory and a
// second rule file and area directory for the path options.
void writeTree(BbsFixture& bbs) {
    bbs.writeArea("SALE", {{"John Smith", "All", "FOR SALE: bike", 0x01},
                           {"Mary Jones", "Sysop", "Wanted: modem", 0x11},
                           {"Ted Baker", "All", "for sale modem", 0x00}});
    bbs.writeArea("CHAT", {{"Bob Ray", "All", "test message", 0x01},
                           {"Jim Fox", "SYSOP", "Door games?", 0x10}});
    bbs.writeAreaDirectory({"1 C:\\BBS\\SALE Buy and Sell", "2 C:\\BBS\\CHAT General chat"});
    bbs.writeRules({"C:\\BBS\\SALE", "for sale", "SUBJECT KILL_ALL", "END", "GLOBAL", "test",
                    "SUBJECT ANY", "END"});
    bbs.dir.write("BBS/OTHER.CNF", "GLOBAL\r\ndoor\r\nSUBJECT KILL_ALL\r\nEND\r\n");
    bbs.dir.write("BBS/ONLYCHAT.DIR", "1 C:\\BBS\\CHAT Chat\r\n");
}

struct TwinCase {
    const char* name;
    std::vector<std::string> longForm;
    std::vector<std::string> dosForm;
};

void PrintTo(const TwinCase& c, std::ostream* os) {
    *os << c.name;
}

class LongAgainstDos : public ::testing::TestWithParam<TwinCase> {};

TEST_P(LongAgainstDos, TwinTreesEndAlike) {
    BbsFixture longTree, dosTree;
    writeTree(longTree);
    writeTree(dosTree);
    const faults::HeadlessRun longRun = faults::runHeadless(longTree, GetParam().longForm);
    const faults::HeadlessRun dosRun = faults::runHeadless(dosTree, GetParam().dosForm);
    EXPECT_EQ(longRun.exitCode, 0) << longRun.err;
    EXPECT_EQ(longRun.exitCode, dosRun.exitCode);
    EXPECT_EQ(longRun.out, dosRun.out);
    EXPECT_EQ(longRun.err, dosRun.err);
    EXPECT_EQ(treeOf(longTree), treeOf(dosTree));
    // Each pair changes something, or, dry, logs it, so a long option taken
    // for nothing cannot pass as its twin.
    BbsFixture untouched;
    writeTree(untouched);
    EXPECT_NE(treeOf(longTree), treeOf(untouched));
}

INSTANTIATE_TEST_SUITE_P(
    Table, LongAgainstDos,
    ::testing::Values(
        TwinCase{"LogAndDryRun", {"--log", "--dry-run"}, {"/LOG", "/DRY"}},
        TwinCase{"PrefixesInAnyCase", {"--LOG", "--Dry"}, {"-log", "-dry"}},
        TwinCase{"MarkBaggedNoMeter", {"--mark-bagged", "--no-meter"}, {"/MB", "/NOMETER"}},
        TwinCase{"Deleting", {"--no-meter"}, {"/NOMETER"}},
        TwinCase{"PathsWithEquals",
                 {"--config=C:\\BBS\\OTHER.CNF", "--areas=C:\\BBS\\ONLYCHAT.DIR", "--log"},
                 {"/C:C:\\BBS\\OTHER.CNF", "/G:C:\\BBS\\ONLYCHAT.DIR", "/LOG"}},
        TwinCase{"PathsAsNextWord",
                 {"--config", "C:\\BBS\\OTHER.CNF", "--areas", "C:\\BBS\\ONLYCHAT.DIR"},
                 {"-c:C:\\BBS\\OTHER.CNF", "-g:C:\\BBS\\ONLYCHAT.DIR"}}),
    [](const ::testing::TestParamInfo<TwinCase>& info) { return std::string(info.param.name); });

struct RefusedCase {
    const char* name;
    std::vector<std::string> args;
    std::string firstLine;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusedOption : public ::testing::TestWithParam<RefusedCase> {};

// /LOG stands first, so a refusal that came late would leave a log; the
// tree is compared whole, so a working copy or a changed file would show.
TEST_P(RefusedOption, EndsWithSixtyFourBeforeAnyFileIsTouched) {
    BbsFixture bbs;
    writeTree(bbs);
    const auto before = treeOf(bbs);
    std::vector<std::string> args{"/LOG"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const faults::HeadlessRun run = faults::runHeadless(bbs, args);
    EXPECT_EQ(run.exitCode, 64);
    EXPECT_EQ(run.err, "cullward: " + GetParam().firstLine +
                           "\nTry 'cullward --help' for more information.\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(treeOf(bbs), before);
    EXPECT_EQ(bbs.dir.list("BBS/TOLVANE"), std::vector<std::string>{"CULLWARD.CNF"});
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedOption,
    ::testing::Values(
        RefusedCase{"Misspelt", {"--chek"}, "unrecognized option '--chek'"},
        RefusedCase{"DryRunMisspelt", {"--dryrun"}, "unrecognized option '--dryrun'"},
        RefusedCase{"NoLongerIgnored", {"--versions"}, "unrecognized option '--versions'"},
        RefusedCase{
            "Ambiguous", {"--c"}, "option '--c' is ambiguous; possibilities: '--config' '--check'"},
        RefusedCase{"MissingFile", {"--config"}, "option '--config' requires an argument"},
        RefusedCase{"ValueNotAllowed", {"--log=x"}, "option '--log' doesn't allow an argument"},
        // A switch one slip away, or a long option written as a switch,
        // would otherwise be ignored and the deletions run for real.
        RefusedCase{"DryMistyped", {"/DYR"}, "unknown switch '/DYR'; did you mean '/DRY'?"},
        RefusedCase{"DryCutShort", {"-dr"}, "unknown switch '-dr'; did you mean '-DRY'?"},
        RefusedCase{
            "NoMeterMistyped", {"/NOMETRE"}, "unknown switch '/NOMETRE'; did you mean '/NOMETER'?"},
        RefusedCase{"CheckMistyped", {"/CHEK"}, "unknown switch '/CHEK'; did you mean '/CHECK'?"},
        RefusedCase{"LongNameAsSwitch",
                    {"/MARKBAGGED"},
                    "unknown switch '/MARKBAGGED'; did you mean '/MB'?"},
        RefusedCase{
            "AfterAnIgnoredWord", {"/Q", "/LGO"}, "unknown switch '/LGO'; did you mean '/LOG'?"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// The DOS spellings of help and version, in any case, answer as the long
// options do, and open nothing.
TEST(DosHelpAndVersionWords, AnswerAndTouchNoFile) {
    for (const char* word : {"-help", "/HELP", "-H", "/h", "/VERSION", "-version"}) {
        SCOPED_TRACE(word);
        BbsFixture bbs;
        writeTree(bbs);
        const auto before = treeOf(bbs);
        const faults::HeadlessRun run = faults::runHeadless(bbs, {"/LOG", word});
        EXPECT_EQ(run.exitCode, 0);
        const bool version = std::string(word).find_first_of("vV") != std::string::npos;
        EXPECT_EQ(run.out.rfind(version ? "cullward 3.1\n" : "CULLWARD 3.1 - ", 0), 0u) << run.out;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(treeOf(bbs), before);
        EXPECT_EQ(bbs.dir.list("BBS/TOLVANE"), std::vector<std::string>{"CULLWARD.CNF"});
    }
}

TEST(IgnoredSwitch, IsNamedOnStderrAndTheRunGoesOn) {
    BbsFixture bbs;
    writeTree(bbs);
    const faults::HeadlessRun run = faults::runHeadless(bbs, {"/DRY", "-V", "/LOG"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err.rfind("cullward: ignored unknown switch '-V'\n", 0), 0u) << run.err;
    EXPECT_TRUE(bbs.exists("TOLVANE/CULLWARD.LOG"));
}

// The answer that cannot be written is an error a script must see: 1 is
// taken by a missing GTPATH, so it is EX_IOERR.
TEST(AnswerToAFullOutput, IsSaidOnStderrWithSeventyFour) {
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0)
        GTEST_SKIP() << "this system has no /dev/full";
    for (const char* word : {"--help", "--version", "-h"}) {
        SCOPED_TRACE(word);
        BbsFixture bbs;
        const int err =
            ::open(faults::stderrPath(bbs).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(err, 0);
        faults::Launch launch{{word}, faults::programEnvironment(bbs), bbs.root(), full, err, -1};
        const pid_t pid = faults::launchProgram(launch);
        ::close(err);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(faults::exitCodeOf(faults::waitForExit(pid, 60000)), 74);
        EXPECT_EQ(bbs.dir.read("stderr.txt"), "cullward: write error: No space left on device\n");
    }
    ::close(full);
}

}  // namespace

namespace {

// "wel<NUL>xyz" as a search line: read as "wel", it would pick the welcome
// message. A dry run with the log shows what a run would pick: nothing of
// that rule, while the next rule still picks. --check names the line.
TEST(NulByteRuleLine, PicksNothingInADryRunAndIsAnErrorForCheck) {
    using namespace std::string_literals;
    BbsFixture bbs;
    bbs.writeArea("MAIN", {{"Sysop", "All", "Welcome to the board", 0x01},
                           {"Ann Lee", "All", "for sale: desk", 0x01}});
    bbs.dir.write("BBS/TOLVANE/CULLWARD.CNF",
                  "C:\\BBS\\MAIN\r\nwel\0xyz\r\nSUBJECT KILL_ALL\r\nfor sale\r\n"
                  "SUBJECT KILL_ALL\r\nEND\r\n"s);
    const auto before = treeOf(bbs);

    const faults::HeadlessRun dry = faults::runHeadless(bbs, {"/DRY", "/LOG"});
    EXPECT_EQ(dry.exitCode, 0);
    const std::string log = bbs.read("TOLVANE/CULLWARD.LOG");
    EXPECT_EQ(log.find("Welcome"), std::string::npos) << log;
    EXPECT_NE(log.find("for sale: desk"), std::string::npos) << log;
    auto after = treeOf(bbs);
    after.erase("BBS/TOLVANE/CULLWARD.LOG");
    EXPECT_EQ(after, before);

    const faults::HeadlessRun check = faults::runHeadless(bbs, {"--check"});
    EXPECT_EQ(check.exitCode, 4);
    const std::string rules = bbs.bbs("TOLVANE/CULLWARD.CNF");
    EXPECT_EQ(check.out, rules +
                             ":2: error: line holds a NUL byte; its rule is passed over and picks "
                             "nothing\n" +
                             rules + ": 1 error found\n");
}

}  // namespace
