// Whole runs with --report=FILE on the in-memory platform: the rows of each
// mode, of a GLOBAL walk, of a dry run against a real one, of a run stopped
// part-way by F3 or SIGTERM, and what a report that cannot be written does
// to FILE and to the exit code. Each report is read back as CSV.
#include "run/report_run.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/exit_notes.h"
#include "platform/key_decoder.h"
#include "platform/replacing_file.h"
#include "run/report_csv.h"
#include "run/report_file.h"
#include "run/run_control.h"
#include "run/run_fixture.h"
#include "support/csv_reader.h"
#include "support/file_faults.h"
#include "support/hooked_keys.h"
#include "support/process_faults.h"

namespace {

using testsupport::CsvRecord;

struct Message {
    uint16_t number;
    std::string sender, receiver, subject;
};

std::string headerRecord(const Message& m) {
    std::string rec(128, '\0');
    rec[1] = static_cast<char>(m.number & 0xFF);
    rec[2] = static_cast<char>(m.number >> 8);
    std::memcpy(&rec[3], m.sender.data(), m.sender.size());
    std::memcpy(&rec[34], m.receiver.data(), m.receiver.size());
    std::memcpy(&rec[65], m.subject.data(), m.subject.size());
    rec[119] = 0x01;
    return rec;
}

// A subject with a comma, quotes, an e acute of code page 437 and a bell;
// one that a spreadsheet would take for a formula.
const std::vector<Message> AREA = {{1, "John Smith", "All", "sale, \"cheap\" caf\x82\x07"},
                                   {2, "Bob", "Sysop", "=cmd|' /C calc'!A0"},
                                   {3, "Ann", "Al", "nothing here"}};

const CsvRecord HEADER = {"area",     "number",  "action",   "field", "sender",
                          "receiver", "subject", "new_text", "rule"};

class ReportRunTest : public RunTest {
  protected:
    void SetUp() override {
        RunTest::SetUp();
        platform::clearExitNotes();
        reportPath = dir.file("night.csv");
    }
    void TearDown() override {
        platform::clearExitNotes();
        RunTest::TearDown();
    }

    void writeRules(const std::string& text) { dir.write("BBS/TOLVANE/CULLWARD.CNF", text); }
    void writeArea(const std::string& name, const std::vector<Message>& messages) {
        std::string bytes;
        for (const Message& m : messages)
            bytes += headerRecord(m);
        dir.write("BBS/" + name + "/MESSAGE.CTL", bytes);
    }

    // As cullwardMain runs it: the report made first, the run, its exit
    // hook; the exit code.
    int run(std::vector<std::string> words) {
        words.push_back("--report=" + reportPath);
        Arguments args(std::move(words));
        EXPECT_EQ(parseSwitches(args.argc(), args.argv(), context.options), SwitchesRead::Run);
        EXPECT_TRUE(openRunReport(context));
        const int code = runCullward(context);
        onExit(context, code);
        return code;
    }

    // The report read back, the header row checked and left out.
    std::vector<CsvRecord> rows() const {
        const auto records = testsupport::readCsv(dir.read("night.csv"));
        EXPECT_TRUE(records.has_value()) << dir.read("night.csv");
        if (!records || records->empty())
            return {};
        EXPECT_EQ(records->front(), HEADER);
        return {records->begin() + 1, records->end()};
    }

    // No temporary file is left beside the report.
    void expectOnlyReportBeside() const {
        for (const std::string& name : dir.list()) {
            EXPECT_TRUE(name == "BBS" || name == "night.csv") << "left behind: " << name;
        }
    }

    std::string reportPath;
};

struct ModeCase {
    const char* name;
    std::vector<std::string> switches;
    const char* rules;
    std::vector<CsvRecord> rows;
};

void PrintTo(const ModeCase& c, std::ostream* os) {
    *os << c.name;
}

const char* const AREA_PATH = "C:\\BBS\\AREA1\\";
const CsvRecord JOHN_DELETED = {
    AREA_PATH, "1", "delete", "", "John Smith", "All", "sale, \"cheap\" caf\xC3\xA9?", "", "2"};
const CsvRecord BOB_DELETED = {AREA_PATH, "2", "delete", "", "Bob", "Sysop", "'=cmd|' /C calc'!A0",
                               "",        "4"};

class ReportModeTest : public ReportRunTest,
                       public ::testing::WithParamInterface<std::tuple<ModeCase, bool>> {};

// Each mode in a real run and in a dry run: the same rows, in the order
// acted on, each naming its rule's search line.
TEST_P(ReportModeTest, RowsOfARealAndADryRunAlike) {
    const auto& [mode, dry] = GetParam();
    writeArea("AREA1", AREA);
    writeRules(mode.rules);
    std::vector<std::string> switches = mode.switches;
    if (dry)
        switches.push_back("/DRY");
    EXPECT_EQ(run(switches), 0);
    EXPECT_EQ(rows(), mode.rows);
    expectOnlyReportBeside();
    const std::string unchanged =
        headerRecord(AREA[0]) + headerRecord(AREA[1]) + headerRecord(AREA[2]);
    EXPECT_EQ(dir.read("BBS/AREA1/MESSAGE.CTL") == unchanged, dry);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ReportModeTest,
    ::testing::Combine(
        ::testing::Values(
            ModeCase{"Delete",
                     {},
                     "C:\\BBS\\AREA1\r\ncheap\r\nSUBJECT KILL_ALL\r\ncalc\r\nSUBJECT "
                     "KILL_ALL\r\nEND\r\n",
                     {JOHN_DELETED, BOB_DELETED}},
            ModeCase{
                "MarkBagged",
                {"/MB"},
                "C:\\BBS\\AREA1\r\ncheap\r\nSUBJECT KILL_ALL\r\ncalc\r\nSUBJECT "
                "KILL_ALL\r\nEND\r\n",
                {{AREA_PATH, "1", "mark", "", "John Smith", "All", "sale, \"cheap\" caf\xC3\xA9?",
                  "", "2"},
                 {AREA_PATH, "2", "mark", "", "Bob", "Sysop", "'=cmd|' /C calc'!A0", "", "4"}}},
            // The field as it was stored, not as the search folded it; the other
            // fields as they are; the new text as the rule gives it.
            ModeCase{"ChangeTo",
                     {},
                     "C:\\BBS\\AREA1\r\nsysop\r\nRECEIVER CHANGE_TO System Operator\r\n"
                     "smith\r\nSENDER CHANGE_TO -anon-\r\nEND\r\n",
                     {{AREA_PATH, "2", "change", "receiver", "Bob", "Sysop", "'=cmd|' /C calc'!A0",
                       "System Operator", "2"},
                      {AREA_PATH, "1", "change", "sender", "John Smith", "All",
                       "sale, \"cheap\" caf\xC3\xA9?", "'-anon-", "4"}}},
            // The newest stays; the others' rows are those of KILL_ALL.
            ModeCase{
                "KeepLast",
                {},
                "C:\\BBS\\AREA1\r\n \r\nANY KEEP_LAST 1\r\nEND\r\n",
                {JOHN_DELETED,
                 {AREA_PATH, "2", "delete", "", "Bob", "Sysop", "'=cmd|' /C calc'!A0", "", "2"}}},
            ModeCase{"KeepLastMarkBagged",
                     {"/MB"},
                     "C:\\BBS\\AREA1\r\n \r\nANY KEEP_LAST 2\r\nEND\r\n",
                     {{AREA_PATH, "1", "mark", "", "John Smith", "All",
                       "sale, \"cheap\" caf\xC3\xA9?", "", "2"}}}),
        ::testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) ? "DryRun" : "RealRun");
    });

// A GLOBAL walk names each area it acted in, as enumerated.
TEST_F(ReportRunTest, GlobalWalkNamesEachArea) {
    writeArea("AREA1", AREA);
    writeArea("AREA2", {{7, "Zed", "All", "sale today"}});
    dir.write("BBS/GTMDIR.BBS", "1 C:\\BBS\\AREA1 First\r\n2 C:\\BBS\\AREA2 Second\r\n");
    writeRules("GLOBAL\r\nsale\r\nSUBJECT KILL_ALL\r\nEND\r\n");
    EXPECT_EQ(run({}), 0);
    EXPECT_EQ(rows(), (std::vector<CsvRecord>{{AREA_PATH, "1", "delete", "", "John Smith", "All",
                                               "sale, \"cheap\" caf\xC3\xA9?", "", "2"},
                                              {"C:\\BBS\\AREA2\\", "7", "delete", "", "Zed", "All",
                                               "sale today", "", "2"}}));
}

// A field the host filled to its 31 bytes, with no NUL before the next
// field: the row holds those 31 bytes and no more.
TEST_F(ReportRunTest, AFieldFilledToTheBrimEndsWhereItDoes) {
    const std::string full(31, 'S');
    writeArea("AREA1", {{9, full, "R", "subject"}});
    writeRules("C:\\BBS\\AREA1\r\nsubject\r\nSUBJECT KILL_ALL\r\nEND\r\n");
    EXPECT_EQ(run({"/DRY"}), 0);
    EXPECT_EQ(
        rows(),
        (std::vector<CsvRecord>{{AREA_PATH, "9", "delete", "", full, "R", "subject", "", "2"}}));
}

// Last night's report is replaced whole; a run that acts on nothing leaves
// the header row alone.
TEST_F(ReportRunTest, AnExistingReportIsReplaced) {
    dir.write("night.csv", "last night's rows\r\n");
    writeArea("AREA1", AREA);
    writeRules("C:\\BBS\\AREA1\r\nno such text\r\nSUBJECT KILL_ALL\r\nEND\r\n");
    EXPECT_EQ(run({}), 0);
    EXPECT_EQ(dir.read("night.csv"), std::string(REPORT_CSV_HEADER));
    expectOnlyReportBeside();
}

struct StopCase {
    const char* name;
    int signal;  // 0: F3 typed
    int code;
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class ReportStopTest : public ReportRunTest, public ::testing::WithParamInterface<StopCase> {};

// Stopped after the third of six records: the rows of what was acted on up
// to the stop, complete and in FILE's place, and the summary as usual.
TEST_P(ReportStopTest, RowsUpToTheStopInPlace) {
    std::vector<Message> six;
    for (uint16_t n = 1; n <= 6; ++n)
        six.push_back({n, "Al", "All", "topic " + std::to_string(n)});
    writeArea("AREA1", six);
    writeRules("C:\\BBS\\AREA1\r\ntopic\r\nSUBJECT KILL_ALL\r\nEND\r\n");
    std::string summary;
    context.lines = NightLines(
        true, [](std::string_view) {}, [&summary](std::string_view line) { summary = line; });
    const int signal = GetParam().signal;
    // After the third record was taken, at the poll before the fourth: keys
    // of no interest waiting, one taken a record, keep the scan polling
    // before each record.
    constexpr uint16_t KEY_A = 0x1E61;
    testsupport::HookedKeys hooked;
    for (int i = 0; i < 3; ++i)
        hooked.push(KEY_A);
    hooked.push(signal != 0 ? KEY_A : platform::KEY_F3);
    hooked.onPoll = [&hooked, signal](int) {
        if (signal != 0 && hooked.queue.size() == 1)
            processfaults::raiseBreak(signal);
    };
    platform::installBackends({&tp.display, &hooked, &tp.clock});
    EXPECT_EQ(run({}), GetParam().code);
    platform::installBackends({&tp.display, &tp.keys, &tp.clock});
    const std::vector<CsvRecord> got = rows();
    ASSERT_EQ(got.size(), 3u) << dir.read("night.csv");
    const std::string headers = dir.read("BBS/AREA1/MESSAGE.CTL");
    for (std::size_t i = 0; i < six.size(); ++i) {
        EXPECT_EQ(headers.at(i * 128) == 1, i < got.size()) << "record " << i;
        if (i < got.size()) {
            EXPECT_EQ(got[i][1], std::to_string(i + 1));
        }
    }
    EXPECT_NE(summary.find("3 messages deleted"), std::string::npos) << summary;
    expectOnlyReportBeside();
}

INSTANTIATE_TEST_SUITE_P(Stops, ReportStopTest,
                         ::testing::Values(StopCase{"F3", 0, 0},
                                           StopCase{"SIGTERM", SIGTERM, 128 + SIGTERM}),
                         [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
    const char* name;
    long bytesWritten;  // before the disk is full; negative: the commit fails
    int signal;         // a stop from outside during the run, or 0
    bool missingArea;   // a rule block's area is not there too: a night incomplete
    int code;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class ReportFailureTest : public ReportRunTest,
                          public ::testing::WithParamInterface<FailureCase> {};

// A report that cannot be written once the run is under way: the run's
// changes are made all the same, FILE keeps last night's rows, stderr says
// why at exit, and the run ends with 73 unless a stop from outside says
// more.
TEST_P(ReportFailureTest, TheRunGoesOnAndFileKeepsWhatItHeld) {
    std::vector<Message> many;
    for (uint16_t n = 1; n <= 2000; ++n)
        many.push_back({n, "Al", "All", "topic " + std::to_string(n)});
    writeArea("AREA1", many);
    writeRules(
        std::string("C:\\BBS\\AREA1\r\ntopic\r\nSUBJECT KILL_ALL\r\nEND\r\n") +
        (GetParam().missingArea ? "C:\\BBS\\GONE\r\ntopic\r\nSUBJECT KILL_ALL\r\nEND\r\n" : ""));
    dir.write("night.csv", "last night's rows\r\n");
    if (GetParam().signal != 0) {
        filefaults::afterRecordTransfer([](bool wrote, int64_t offset) {
            if (!wrote && offset == 1500 * 128)
                processfaults::raiseBreak(SIGTERM);
        });
    }
    const FailureCase& c = GetParam();
    // Without a journal: its run counter is replaced as the report is, and
    // the replace that fails here is the report's.
    Arguments args({"--report=" + reportPath, "--no-journal"});
    EXPECT_EQ(parseSwitches(args.argc(), args.argv(), context.options), SwitchesRead::Run);
    EXPECT_TRUE(openRunReport(context));
    // The header row went out as the report was made; the rows come later.
    if (c.bytesWritten >= 0)
        filefaults::failTextWritesAfterBytes(c.bytesWritten);
    else
        filefaults::failNextReplace();
    const int code = runCullward(context);
    onExit(context, code);
    EXPECT_EQ(code, c.code);
    EXPECT_TRUE(dir.read("night.csv") == "last night's rows\r\n") << "FILE was replaced";
    expectOnlyReportBeside();
    const std::string headers = dir.read("BBS/AREA1/MESSAGE.CTL");
    const std::size_t lastDeleted = c.signal != 0 ? 1500 : many.size();
    for (std::size_t i = 0; i < many.size(); i += 97)
        EXPECT_EQ(headers.at(i * 128) == 1, i < lastDeleted) << "record " << i;
    EXPECT_NE(platform::exitNotes().find("cullward: report '" + reportPath + "' not written: "),
              std::string::npos)
        << platform::exitNotes();
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ReportFailureTest,
    ::testing::Values(FailureCase{"DiskFullMidRun", 20000, 0, false, EXIT_CANT_CREATE},
                      FailureCase{"CommitFails", -1, 0, false, EXIT_CANT_CREATE},
                      // The list to read before the next night is missing:
                      // that outranks a night left incomplete.
                      FailureCase{"CommitFailsOnAnIncompleteNight", -1, 0, true, EXIT_CANT_CREATE},
                      FailureCase{"DiskFullThenSigterm", 100, SIGTERM, false, 128 + SIGTERM}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
