// The command line: the DOS switches, the GNU long options, the words that
// are refused or ignored, and the help and version answers.
#include "run/switches.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "msgbase/rule_words.h"
#include "run/run_fixture.h"

namespace {

// Flattens the options into one line, so that one string comparison covers seven fields and the
// ignored words together. A switch that sets its own field but also disturbs another one fails its
// case. The order and spelling of the pieces here are repeated in the expected strings of the
// tables, so the two have to change together.
std::string describe(const RunOptions& o) {
    // The first literal is made a std::string so that the + operators after it join text; two
    // plain char pointers could not be added.
    std::string text = std::string("log=") + (o.logging ? "1" : "0") +
                       " mb=" + (o.markBagged ? "1" : "0") + " nometer=" + (o.noMeter ? "1" : "0") +
                       " dry=" + (o.dryRun ? "1" : "0") + " check=" + (o.check ? "1" : "0") +
                       " c=" + o.ruleFilePath + " g=" + o.areaDirectoryPath;
    // The brackets make an empty word visible, as " ignored[]". With no ignored words nothing is
    // added, so an expected text without that part also demands that nothing was ignored.
    for (const std::string& word : o.ignoredSwitches)
        text += " ignored[" + word + "]";
    return text;
}

struct SwitchCase {
    // Goes into the test's name through the lambda at the end of each table, so it has to be
    // unique within its table and made of letters and digits. "Log" can stand in both tables
    // because their prefixes, Dos and Long, keep the full names apart.
    const char* name;
    std::vector<std::string> args;
    // The complete text of describe(), including the fields that have to stay at their defaults.
    std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// SwitchCase. Without it a failing case would be printed as raw bytes instead of by its name.
void PrintTo(const SwitchCase& c, std::ostream* os) {
    *os << c.name;
}

class Switches : public RunTest, public ::testing::WithParamInterface<SwitchCase> {};

// The fourth argument of parseSwitches is left out here, as no refusal is expected. Both checks
// are EXPECT, so a wrong answer still shows what the options became.
TEST_P(Switches, SetTheRunOptions) {
    Arguments args(GetParam().args);
    EXPECT_EQ(parseSwitches(args.argc(), args.argv(), context.options), SwitchesRead::Run);
    EXPECT_EQ(describe(context.options), GetParam().expected);
}

// What describe() gives for options that no switch has touched. It is a std::string so that the
// rows can append to it with +.
const std::string NONE = "log=0 mb=0 nometer=0 dry=0 check=0 c= g=";

// The DOS words match by their beginning, so "/LOGGING" is /LOG, but "/C" and "/G" need their
// colon: "/Cfile" and "/GLOBAL" are ignored. The check word has to match whole. An empty file name
// changes nothing, so "/C:first" followed by "-C:" leaves "first". A word without a leading slash
// or dash is no switch at all: "DYR" is merely ignored, while "/DYR" is refused in the Mistyped
// table.
INSTANTIATE_TEST_SUITE_P(
    Dos, Switches,
    ::testing::Values(
        SwitchCase{"NoArguments", {}, NONE},
        SwitchCase{"Log", {"/LOG"}, "log=1 mb=0 nometer=0 dry=0 check=0 c= g="},
        SwitchCase{"LogDashLowerCase", {"-log"}, "log=1 mb=0 nometer=0 dry=0 check=0 c= g="},
        SwitchCase{
            "LogPrefixOfLongerWord", {"/LOGGING"}, "log=1 mb=0 nometer=0 dry=0 check=0 c= g="},
        SwitchCase{"RuleFileAsTyped",
                   {"/C:rules.txt"},
                   "log=0 mb=0 nometer=0 dry=0 check=0 c=rules.txt g="},
        SwitchCase{"RuleFileDashKeepsCase",
                   {"-c:D:\\Other\\Rules.Cnf"},
                   "log=0 mb=0 nometer=0 dry=0 check=0 c=D:\\Other\\Rules.Cnf g="},
        SwitchCase{"RuleFileSwitchAlone", {"/C:"}, NONE},
        SwitchCase{"RuleFileWithoutColon", {"/Cfile"}, NONE + " ignored[/Cfile]"},
        SwitchCase{"RuleFileTwiceLaterCounts",
                   {"/C:first", "/C:second"},
                   "log=0 mb=0 nometer=0 dry=0 check=0 c=second g="},
        SwitchCase{"EmptyLaterRuleFileLeavesEarlier",
                   {"/C:first", "-C:"},
                   "log=0 mb=0 nometer=0 dry=0 check=0 c=first g="},
        SwitchCase{"AreaDirectory",
                   {"/G:D:\\HOST\\AREAS.DIR"},
                   "log=0 mb=0 nometer=0 dry=0 check=0 c= g=D:\\HOST\\AREAS.DIR"},
        SwitchCase{"AreaDirectoryAlone", {"-g:"}, NONE},
        SwitchCase{"MarkBagged", {"-mb"}, "log=0 mb=1 nometer=0 dry=0 check=0 c= g="},
        SwitchCase{"MarkBaggedPrefix", {"/MBX"}, "log=0 mb=1 nometer=0 dry=0 check=0 c= g="},
        SwitchCase{"NoMeterLowerCase", {"-nometer"}, "log=0 mb=0 nometer=1 dry=0 check=0 c= g="},
        SwitchCase{"DryRun", {"/DRY"}, "log=0 mb=0 nometer=0 dry=1 check=0 c= g="},
        SwitchCase{"DryRunLongerWord", {"-dryrun"}, "log=0 mb=0 nometer=0 dry=1 check=0 c= g="},
        SwitchCase{
            "CheckOnlyAsTheWordItself", {"/check"}, "log=0 mb=0 nometer=0 dry=0 check=1 c= g="},
        SwitchCase{"CheckDashedInAnyCase", {"-Check"}, "log=0 mb=0 nometer=0 dry=0 check=1 c= g="},
        SwitchCase{"CheckFollowedByMoreIsNoCheck", {"/CHECKING"}, NONE + " ignored[/CHECKING]"},
        // A word that begins with a switch is that switch, however near it
        // also lies to another one.
        SwitchCase{"DryRunPrefixNoMistype", {"/DRYX"}, "log=0 mb=0 nometer=0 dry=1 check=0 c= g="},
        SwitchCase{"DryRunSpeltLong",
                   {"/DRY-RUN", "-dry_run"},
                   "log=0 mb=0 nometer=0 dry=1 check=0 c= g="},
        SwitchCase{"LogWordLongerStill", {"-logo"}, "log=1 mb=0 nometer=0 dry=0 check=0 c= g="},
        SwitchCase{"NoMeterLonger", {"/NOMETERS"}, "log=0 mb=0 nometer=1 dry=0 check=0 c= g="},
        SwitchCase{"RuleFileOneEditFromCheck",
                   {"/C:HECK"},
                   "log=0 mb=0 nometer=0 dry=0 check=0 c=HECK g="},
        // Two edits or more from every switch: ignored, as stored batch
        // files may rely on.
        SwitchCase{"FarFromEverySwitch",
                   {"/Q", "/NOBEEP", "/X:1", "/D", "-L", "/GLOBAL", "/MARK", "DYR"},
                   NONE + " ignored[/Q] ignored[/NOBEEP] ignored[/X:1] ignored[/D] ignored[-L]"
                          " ignored[/GLOBAL] ignored[/MARK] ignored[DYR]"},
        SwitchCase{"UnknownWordsIgnoredAndKept",
                   {"LOG", "C:rules", "/X", "-V", ""},
                   NONE + " ignored[LOG] ignored[C:rules] ignored[/X] ignored[-V] ignored[]"},
        SwitchCase{"AllTogetherAmongUnknowns",
                   {"junk", "/NOMETER", "/C:a.cnf", "-G:b.dir", "/mb", "/Log", "/Dry"},
                   "log=1 mb=1 nometer=1 dry=1 check=0 c=a.cnf g=b.dir ignored[junk]"}),
    [](const ::testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

// Each long option sets exactly what its DOS switch sets, in any case, and
// from any prefix that names it alone.
INSTANTIATE_TEST_SUITE_P(
    Long, Switches,
    ::testing::Values(
        SwitchCase{"Log", {"--log"}, "log=1 mb=0 nometer=0 dry=0 check=0 c= g="},
        SwitchCase{"LogUpperCase", {"--LOG"}, "log=1 mb=0 nometer=0 dry=0 check=0 c= g="},
        SwitchCase{"MarkBagged", {"--mark-bagged"}, "log=0 mb=1 nometer=0 dry=0 check=0 c= g="},
        SwitchCase{"MarkBaggedPrefix", {"--Mark"}, "log=0 mb=1 nometer=0 dry=0 check=0 c= g="},
        SwitchCase{"NoMeter", {"--no-meter"}, "log=0 mb=0 nometer=1 dry=0 check=0 c= g="},
        // "--n" alone is --no-meter or --no-journal, and refused as ambiguous.
        SwitchCase{"NoMeterPrefix", {"--no-m"}, "log=0 mb=0 nometer=1 dry=0 check=0 c= g="},
        SwitchCase{"DryRun", {"--dry-run"}, "log=0 mb=0 nometer=0 dry=1 check=0 c= g="},
        SwitchCase{"DryRunPrefix", {"--dry"}, "log=0 mb=0 nometer=0 dry=1 check=0 c= g="},
        SwitchCase{"DryRunMixedCase", {"--Dry-Run"}, "log=0 mb=0 nometer=0 dry=1 check=0 c= g="},
        SwitchCase{"Check", {"--check"}, "log=0 mb=0 nometer=0 dry=0 check=1 c= g="},
        SwitchCase{"CheckUpperCasePrefix", {"--CHE"}, "log=0 mb=0 nometer=0 dry=0 check=1 c= g="},
        SwitchCase{"ConfigWithEquals",
                   {"--config=D:\\Other\\Rules.Cnf"},
                   "log=0 mb=0 nometer=0 dry=0 check=0 c=D:\\Other\\Rules.Cnf g="},
        SwitchCase{"ConfigNextWord",
                   {"--config", "rules.txt"},
                   "log=0 mb=0 nometer=0 dry=0 check=0 c=rules.txt g="},
        SwitchCase{"ConfigNextWordTakenWhateverItIs",
                   {"--con", "/LOG"},
                   "log=0 mb=0 nometer=0 dry=0 check=0 c=/LOG g="},
        SwitchCase{"AreasWithEquals",
                   {"--AREAS=a=b.dir"},
                   "log=0 mb=0 nometer=0 dry=0 check=0 c= g=a=b.dir"},
        SwitchCase{"AreasNextWordPrefix",
                   {"--a", "D:\\HOST\\AREAS.DIR"},
                   "log=0 mb=0 nometer=0 dry=0 check=0 c= g=D:\\HOST\\AREAS.DIR"},
        SwitchCase{"MixedWithDos",
                   {"/C:first", "--config=second", "-mb", "--log"},
                   "log=1 mb=1 nometer=0 dry=0 check=0 c=second g="}),
    [](const ::testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

struct RefusedCase {
    const char* name;
    std::vector<std::string> args;
    // Only the part that differs between cases; the test puts the program name before it and the
    // hint about --help after it.
    std::string firstLine;  // after "cullward: "
};

// Needed beside the other overload, because GoogleTest chooses the printer by the parameter's
// type.
void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusedOptions : public RunTest, public ::testing::WithParamInterface<RefusedCase> {};

// Serves two tables: the long options in Table and the near misses of DOS switches in Mistyped. In
// the second, the suggestion keeps the leading character that was typed but gives the switch in
// capitals, so "-dri" is answered with '-DRY'.
TEST_P(RefusedOptions, AreRefusedInGetoptWords) {
    Arguments args(GetParam().args);
    std::string refusal;
    // The fourth argument receives the finished message, which lets the test read the text without
    // capturing an output stream.
    EXPECT_EQ(parseSwitches(args.argc(), args.argv(), context.options, &refusal),
              SwitchesRead::Refused);
    // The whole text is compared, so a second complaint would fail the case. With "/MB", "/LGO",
    // "--kill" the message is about "/LGO" alone, since the reading ends there.
    EXPECT_EQ(refusal, "cullward: " + GetParam().firstLine +
                           "\nTry 'cullward --help' for more information.\n");
}

// A long option may be shortened but not lengthened: "--ar" is --areas, while "--versions" is
// unrecognized. A prefix has to fit one option, so "--c" is ambiguous between --config and
// --check, whereas "--con" is not. Unrecognized and ambiguous words are quoted as typed, with
// their value; complaints about a missing or unwanted argument give the full option name, so
// "--dry=1" is reported as '--dry-run'. An empty value, as in "--config=", counts as missing.
// Control bytes are shown as '?'.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedOptions,
    ::testing::Values(
        RefusedCase{"Unknown", {"--chek"}, "unrecognized option '--chek'"},
        RefusedCase{"LongerThanAnOption", {"--versions"}, "unrecognized option '--versions'"},
        RefusedCase{"LongerThanCheck", {"--checking"}, "unrecognized option '--checking'"},
        RefusedCase{"UnknownWithValue", {"--dry-runs=1"}, "unrecognized option '--dry-runs=1'"},
        RefusedCase{"DoubleDashAlone", {"--"}, "unrecognized option '--'"},
        RefusedCase{
            "AfterGoodSwitches", {"/LOG", "--log", "--kill"}, "unrecognized option '--kill'"},
        RefusedCase{"ControlBytesShown", {"--a\x1b[2Jb"}, "unrecognized option '--a?[2Jb'"},
        RefusedCase{
            "Ambiguous", {"--c"}, "option '--c' is ambiguous; possibilities: '--config' '--check'"},
        RefusedCase{"AmbiguousAnyCase",
                    {"--C=x"},
                    "option '--C=x' is ambiguous; possibilities: '--config' '--check'"},
        RefusedCase{"ConfigWithoutFile", {"--config"}, "option '--config' requires an argument"},
        RefusedCase{"AreasPrefixWithoutFile", {"--ar"}, "option '--areas' requires an argument"},
        RefusedCase{"ConfigEmptyFile", {"--config="}, "option '--config' requires an argument"},
        RefusedCase{"LogWithValue", {"--log=yes"}, "option '--log' doesn't allow an argument"},
        RefusedCase{"PrefixWithValue", {"--dry=1"}, "option '--dry-run' doesn't allow an argument"},
        RefusedCase{"HelpWithValue", {"--help=all"}, "option '--help' doesn't allow an argument"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// Scripts and their readers see one name, however the program was started.
TEST(RefusedOption, IsSaidUnderTheProgramsOwnNameWhateverItWasCalled) {
    // The argument vector is built by hand here so that the test decides what argv[0] holds. The
    // strings are not const because argv needs writable char pointers, and they have to outlive
    // the array that points into them.
    std::string program = "/usr/local/sbin/nightly-cull";
    std::string word = "--dryrun";
    // The closing null pointer is the usual end of an argv and is not counted in the 2 passed as
    // argc.
    char* argv[] = {program.data(), word.data(), nullptr};
    RunOptions options;
    std::string refusal;
    EXPECT_EQ(parseSwitches(2, argv, options, &refusal), SwitchesRead::Refused);
    // The message says "cullward", not "nightly-cull". "--dryrun" is refused because it is no
    // prefix of "--dry-run": they part after "dry". With a single dash the same word is taken as
    // the DOS switch DRY.
    EXPECT_EQ(refusal,
              "cullward: unrecognized option '--dryrun'\n"
              "Try 'cullward --help' for more information.\n");
}

class HelpWords : public RunTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(HelpWords, AskForTheUsage) {
    // "--bogus" would be refused if it were reached, so the answer Help shows that the reading
    // stops at the help word. The good switches in front show that help is recognized in later
    // places too.
    Arguments args({"/LOG", "/C:rules.txt", GetParam(), "--bogus"});
    EXPECT_EQ(parseSwitches(args.argc(), args.argv(), context.options), SwitchesRead::Help);
}

// With no naming lambda, GoogleTest numbers these cases from 0 in the order of the list. "--h" and
// "--he" are accepted as prefixes of --help, by the same rule as the other long options.
INSTANTIATE_TEST_SUITE_P(Words, HelpWords,
                         ::testing::Values("/?", "-?", "-h", "-H", "/h", "/H", "-help", "/help",
                                           "/HELP", "-HeLp", "--help", "--HELP", "--he", "--h"));

class VersionWords : public RunTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(VersionWords, AskForTheVersion) {
    Arguments args({"/MB", GetParam()});
    EXPECT_EQ(parseSwitches(args.argc(), args.argv(), context.options), SwitchesRead::Version);
}

// Only the long option may be shortened, as "--v" shows. The DOS form needs the whole word: "/V"
// and "/VER" are in the list of ignored words below.
INSTANTIATE_TEST_SUITE_P(Words, VersionWords,
                         ::testing::Values("/VERSION", "/version", "-version", "-VERSION",
                                           "--version", "--Version", "--v"));

// DOS-like words close to the help words are unknown switches: ignored and
// named, the other switches taken, the run going on.
class NotHelpWords : public RunTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(NotHelpWords, AreIgnoredAndNamed) {
    // The word under test stands between two good switches, so that mb=1 in the result proves that
    // the reading went on after it.
    Arguments args({"/LOG", GetParam(), "/MB"});
    EXPECT_EQ(parseSwitches(args.argc(), args.argv(), context.options), SwitchesRead::Run);
    EXPECT_EQ(describe(context.options),
              "log=1 mb=1 nometer=0 dry=0 check=0 c= g= ignored[" + std::string(GetParam()) + "]");
}

// Unlike /LOG, the help and version words are not matched by their beginning, so "/HELPME" and
// "-versions" are ignored. The number of dashes matters: "--versions", as a long option, is
// refused.
INSTANTIATE_TEST_SUITE_P(Words, NotHelpWords,
                         ::testing::Values("-hourly", "/HELPME", "/??", "-?x", "/V", "-versions",
                                           "/VER"));

// A near miss would otherwise be ignored and the rules run for real: it is
// refused as a long option is, naming the switch meant.
INSTANTIATE_TEST_SUITE_P(
    Mistyped, RefusedOptions,
    ::testing::Values(
        RefusedCase{"Swapped", {"/DYR"}, "unknown switch '/DYR'; did you mean '/DRY'?"},
        RefusedCase{"Dropped", {"/DR"}, "unknown switch '/DR'; did you mean '/DRY'?"},
        RefusedCase{
            "ChangedDashLowerCase", {"-dri"}, "unknown switch '-dri'; did you mean '-DRY'?"},
        RefusedCase{"LogSwapped", {"/LGO"}, "unknown switch '/LGO'; did you mean '/LOG'?"},
        RefusedCase{"LogDropped", {"/LO"}, "unknown switch '/LO'; did you mean '/LOG'?"},
        RefusedCase{"LogDroppedInside", {"-lg"}, "unknown switch '-lg'; did you mean '-LOG'?"},
        RefusedCase{"MarkBaggedDropped", {"/M"}, "unknown switch '/M'; did you mean '/MB'?"},
        RefusedCase{"MarkBaggedChanged", {"/NB"}, "unknown switch '/NB'; did you mean '/MB'?"},
        RefusedCase{
            "MarkBaggedAddedInFront", {"/XMB"}, "unknown switch '/XMB'; did you mean '/MB'?"},
        RefusedCase{
            "NoMeterSwapped", {"/NOMETRE"}, "unknown switch '/NOMETRE'; did you mean '/NOMETER'?"},
        RefusedCase{
            "NoMeterDropped", {"/NOMETE"}, "unknown switch '/NOMETE'; did you mean '/NOMETER'?"},
        RefusedCase{"NoMeterHyphened",
                    {"/NO-METER"},
                    "unknown switch '/NO-METER'; did you mean '/NOMETER'?"},
        RefusedCase{"CheckDropped", {"/CHEK"}, "unknown switch '/CHEK'; did you mean '/CHECK'?"},
        RefusedCase{
            "CheckDroppedAtEnd", {"/chec"}, "unknown switch '/chec'; did you mean '/CHECK'?"},
        RefusedCase{"CheckAdded", {"/CHECKS"}, "unknown switch '/CHECKS'; did you mean '/CHECK'?"},
        RefusedCase{
            "CheckSwappedDash", {"-chcek"}, "unknown switch '-chcek'; did you mean '-CHECK'?"},
        RefusedCase{
            "LongNameJoined", {"/MARKBAGGED"}, "unknown switch '/MARKBAGGED'; did you mean '/MB'?"},
        RefusedCase{"LongNameHyphened",
                    {"-Mark-Bagged"},
                    "unknown switch '-Mark-Bagged'; did you mean '-MB'?"},
        RefusedCase{"LongNameWithFile",
                    {"/CONFIG=D:\\RULES.CNF"},
                    "unknown switch '/CONFIG=D:\\RULES.CNF'; did you mean '/C:'?"},
        RefusedCase{
            "LongNameWithColon", {"-areas:x"}, "unknown switch '-areas:x'; did you mean '-G:'?"},
        RefusedCase{
            "ControlBytesShown", {"/DR\x1b"}, "unknown switch '/DR?'; did you mean '/DRY'?"},
        // The first word that ends the reading decides; the good switches
        // before it are not used.
        RefusedCase{"AmongGoodSwitches",
                    {"/LOG", "/C:rules.txt", "/DYR", "--help"},
                    "unknown switch '/DYR'; did you mean '/DRY'?"},
        RefusedCase{"BeforeARefusedLongOption",
                    {"/MB", "/LGO", "--kill"},
                    "unknown switch '/LGO'; did you mean '/LOG'?"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// The mirror image of a mistyped switch standing before --help: whichever of the two comes first
// decides. "/DYR" alone would be refused, but it is not reached after "/h".
TEST(MistypedSwitch, AfterHelpTheHelpIsAnswered) {
    Arguments args({"/h", "/DYR"});
    RunOptions options;
    EXPECT_EQ(parseSwitches(args.argc(), args.argv(), options), SwitchesRead::Help);
}

// Each word one edit from a switch name, in either leading character and
// any case: the switch itself when it begins with one the table takes
// ("/LOGX" is /LOG, "/C:HECK" a rule file), else refused naming that one
// switch and no other.
TEST(MistypedSwitch, EveryWordOneEditFromASwitchIsTakenOrRefused) {
    // The switches that take no file name. /C: and /G: appear only in the lambda below, as
    // beginnings that an edited word may happen to have.
    const std::vector<std::string> names = {"LOG", "MB", "NOMETER", "DRY", "CHECK"};
    // Capitals suffice because a later loop makes the lower-case forms. The hyphen and the colon
    // are included because they can turn a word into something else, such as a long option or
    // "C:ECK", which is a rule file.
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ-:";
    // Repeats the parser's rule for words taken by their beginning, so it has to follow any change
    // to those switches. CHECK is absent because it counts only as a whole word: "/CHECKS" has to
    // be refused.
    auto takenByTheTable = [](const std::string& body) {
        for (const char* start : {"LOG", "C:", "G:", "MB", "NOMETER", "DRY"}) {
            // rfind with position 0 can match only at the very start, which makes it a test for a
            // prefix.
            if (body.rfind(start, 0) == 0)
                return true;
        }
        return false;
    };
    for (const std::string& name : names) {
        std::vector<std::string> edits;
        // Insertions. The index runs up to and including size(), so that a letter is also added
        // after the last one. For "MB" this gives 3 places times 28 characters, 84 words.
        for (std::size_t i = 0; i <= name.size(); ++i) {
            for (char c : letters)
                edits.push_back(name.substr(0, i) + c + name.substr(i));
        }
        for (std::size_t i = 0; i < name.size(); ++i) {
            // A dropped letter: "DRY" gives "RY", "DY" and "DR".
            edits.push_back(name.substr(0, i) + name.substr(i + 1));
            for (char c : letters) {
                // Replacing a letter by itself would give the correct name back, which is no
                // mistype.
                if (c != name[i])
                    edits.push_back(name.substr(0, i) + c + name.substr(i + 1));
            }
            // Swapped neighbours count as one edit, so "DYR" is as near to "DRY" as "DR" is. Equal
            // neighbours are passed over, as swapping them changes nothing.
            if (i + 1 < name.size() && name[i] != name[i + 1])
                edits.push_back(name.substr(0, i) + name[i + 1] + name[i] + name.substr(i + 2));
        }
        for (std::string body : edits) {
            // An edit such as "MBX" still begins with a switch and is accepted, so it does not
            // belong among the refusals.
            if (body == name || takenByTheTable(body))
                continue;
            // The first round uses the word in capitals, the second in lower case; with the two
            // leading characters that makes up to four words for each edit.
            for (int lower = 0; lower < 2; ++lower) {
                for (char lead : {'/', '-'}) {
                    std::string word = lead + body;
                    if (lower == 1) {
                        // tolower is defined only for EOF and values that fit an unsigned char,
                        // hence the inner cast. The slash, hyphen and colon come through
                        // unchanged.
                        for (char& c : word)
                            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                    }
                    // Arises when the hyphen was put in front: '-' and "-LOG" make "--LOG", which
                    // is a valid option and not a mistype.
                    if (word.rfind("--", 0) == 0)
                        continue;  // a long option
                    // Adds the word to any failure message below; without it a failure in these
                    // nested loops would not tell which word caused it.
                    SCOPED_TRACE(word);
                    Arguments args({word});
                    // New options and a new refusal text for each word, so that nothing is left
                    // over from the word before.
                    RunOptions options;
                    std::string refusal;
                    // ASSERT ends the whole test at the first word that is not refused, instead of
                    // repeating a similar failure for a great many words.
                    ASSERT_EQ(parseSwitches(args.argc(), args.argv(), options, &refusal),
                              SwitchesRead::Refused);
                    // The expected text comes from mistypedSwitchLines itself, so this checks
                    // which switch is named, not the wording; the wording is pinned by the literal
                    // strings in the next test. The list has one entry, so naming a second switch
                    // would fail. The name stays in capitals even when the word is in lower case.
                    EXPECT_EQ(refusal,
                              mistypedSwitchLines(word, std::vector<std::string>{lead + name}));
                }
            }
        }
    }
}

// No word lies one edit from two of today's switches, so the wording for
// two or more is shown here.
TEST(MistypedSwitchLines, NameOneTwoOrThreeSwitches) {
    EXPECT_EQ(mistypedSwitchLines("/DYR", std::vector<std::string>{"/DRY"}),
              "cullward: unknown switch '/DYR'; did you mean '/DRY'?\n"
              "Try 'cullward --help' for more information.\n");
    // The suggestions appear in the order in which they are passed.
    EXPECT_EQ(mistypedSwitchLines("/LRY", std::vector<std::string>{"/LOG", "/DRY"}),
              "cullward: unknown switch '/LRY'; did you mean '/LOG' or '/DRY'?\n"
              "Try 'cullward --help' for more information.\n");
    // From three names on, commas separate them and "or" stands before the last. The typed word
    // has its control byte shown as '?', as in the other messages.
    EXPECT_EQ(mistypedSwitchLines("-x\x07", std::vector<std::string>{"-A", "-B", "-C"}),
              "cullward: unknown switch '-x?'; did you mean '-A', '-B' or '-C'?\n"
              "Try 'cullward --help' for more information.\n");
}

TEST(IgnoredSwitchLines, NameEachWordOnItsOwnLineWithControlBytesShown) {
    RunOptions options;
    // Covers an ordinary word, one with control bytes at two places, and an empty one, which still
    // gets its line with nothing between the quotes.
    options.ignoredSwitches = {"-V", "a\x1b]0;x\x07", ""};
    EXPECT_EQ(ignoredSwitchLines(options),
              "cullward: ignored unknown switch '-V'\n"
              "cullward: ignored unknown switch 'a?]0;x?'\n"
              "cullward: ignored unknown switch ''\n");
}

// Reads a stream back from its start, whatever the position was. The rewind also makes the change
// from writing to reading legal on the same stream, so the file has to be open for both, as one
// from tmpfile is. The position is left at the end.
std::string contents(std::FILE* f) {
    std::rewind(f);
    std::string text;
    // The character is held in an int so that EOF stays distinct from a byte of value 255.
    for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f))
        text.push_back(static_cast<char>(c));
    return text;
}

TEST(PrintAnswer, VersionInTheGnuFormAndUsageNamingEverySwitch) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_NE(out, nullptr);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(printAnswer(SwitchesRead::Version, out, err), 0);
    const std::string version = contents(out);
    // Takes the first line with its newline; what follows is not compared. If there were no
    // newline, npos + 1 would wrap to 0, giving an empty string that fails the comparison.
    EXPECT_EQ(version.substr(0, version.find('\n') + 1), "cullward 3.1\n");
    std::fclose(out);

    // A new file, because contents() reads from the start and would otherwise return the version
    // text in front of the usage.
    out = std::tmpfile();
    EXPECT_EQ(printAnswer(SwitchesRead::Help, out, err), 0);
    const std::string usage = contents(out);
    // Fragments rather than the full text, so that the help can be reworded freely. The spaces in
    // "2  the rule file", "64 " and "74 " belong to the match.
    for (const char* part : {"Usage:",
                             "/LOG",
                             "/C:",
                             "/G:",
                             "/MB",
                             "/NOMETER",
                             "/DRY",
                             "--log",
                             "--config=file",
                             "--areas=file",
                             "--mark-bagged",
                             "--no-meter",
                             "--dry-run",
                             "--check",
                             "--version",
                             "/HELP",
                             "/VERSION",
                             "mistyped switch",
                             "GTPATH",
                             "CULLWARD_DRIVE_X",
                             "TOLVANE\\CULLWARD.CNF",
                             "GTMDIR.BBS",
                             "Exit codes",
                             "2  the rule file",
                             "64 ",
                             "74 "}) {
        EXPECT_NE(usage.find(part), std::string::npos) << part;
    }
    // The same error stream served both answers, so this one check shows that neither wrote a
    // complaint.
    EXPECT_EQ(contents(err), "");
    std::fclose(out);
    std::fclose(err);
}

// The help names every rule word of the word table, KEEP_LAST with its
// count, and no line of it is wider than a terminal.
TEST(PrintAnswer, UsageNamesEveryRuleWordWithinEightyColumns) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_NE(out, nullptr);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(printAnswer(SwitchesRead::Help, out, err), 0);
    const std::string usage = contents(out);
    std::fclose(out);
    std::fclose(err);
    // The words, however the lines break them.
    std::string flowing;
    // Turns line breaks into spaces, so that a list of words is found even where the help wraps
    // it.
    for (const char c : usage)
        flowing += c == '\n' ? ' ' : c;
    // Removes one space of a pair at a time until no pair is left: three spaces become two, then
    // one. This takes out the indentation that follows a wrapped line.
    for (std::size_t at = flowing.find("  "); at != std::string::npos; at = flowing.find("  "))
        flowing.erase(at, 1);
    // The lists come from the word table, so a word added there fails this test until the help
    // names it, in the same order and separated by ", ".
    for (const std::string& list : {validLocationWords(", "), validCriteriaWords(", ")})
        EXPECT_NE(flowing.find(list), std::string::npos) << list;
    EXPECT_NE(flowing.find("KEEP_LAST by a count N (0 to 65535)"), std::string::npos) << usage;
    std::size_t start = 0;
    while (start < usage.size()) {
        const std::size_t end = usage.find('\n', start);
        // The difference leaves out the newline itself: a line of 79 characters passes and one of
        // 80 fails.
        EXPECT_LE(end - start, 79u) << usage.substr(start, end - start);
        start = end + 1;
    }
}

TEST(PrintAnswer, AnOutputThatCannotBeWrittenIsSaidAndGivesSeventyFour) {
    // Opening this device succeeds, but what is written to it fails with "no space left". A stream
    // may first hold the text in its buffer, so printAnswer has to notice an error that appears
    // only on flushing.
    std::FILE* full = std::fopen("/dev/full", "w");
    if (full == nullptr)
        GTEST_SKIP() << "this system has no /dev/full";
    std::FILE* err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    for (SwitchesRead read : {SwitchesRead::Help, SwitchesRead::Version}) {
        // The error mark of a stream stays set until it is cleared. Clearing it makes the second
        // round start afresh, so that its result comes from its own write and not from the one
        // before.
        std::clearerr(full);
        EXPECT_EQ(printAnswer(read, full, err), EXIT_IO_ERROR);
    }
    // One line for each of the two answers: the error is reported once per call, with the system's
    // own text for the cause.
    EXPECT_EQ(contents(err),
              "cullward: write error: No space left on device\n"
              "cullward: write error: No space left on device\n");
    std::fclose(full);
    std::fclose(err);
}

}  // namespace
