// Running the rule file over real areas: which rules reach a scan of which
// area in which order, the GLOBAL walk over the area directory, what a scan
// that ends its search, leaves its area or aborts means for the rest of the
// run, and what the screen shows meanwhile. The areas are small message
// bases in a temporary directory standing for drive C:; the effects are read
// from their header files, the activity log and the in-memory screen.
#include "run/rule_runner.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/display_helpers.h"
#include "msgbase/message_header.h"
#include "msgbase/rule_words.h"
#include "platform/display.h"
#include "platform/files.h"
#include "platform/key_decoder.h"
#include "run/run_context.h"
#include "run/run_control.h"
#include "screens/layout.h"
#include "support/expected_log.h"
#include "support/file_faults.h"
#include "support/test_platform.h"

namespace {

const char* const RULE_FILE = "C:\\BBS\\TOLVANE\\CULLWARD.CNF";
const std::string WORKING_COPY = "BBS/TOLVANE/$$CW$$.$$$";

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return "";
    const auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

// The status panel's description row (screen row 8) as it stands.
std::string panelDescription() {
    return trimmed(testsupport::TestPlatform::rowText(8, 13, 67));
}

// The sysop at the keyboard. The scan asks for a key before every header
// record it reads; each time the sysop notes the area the status panel
// shows, and presses the one key given, at the record or in the area named.
class Sysop : public platform::KeyInput {
  public:
    bool keyWaiting() override {
        seen.push_back(panelDescription());
        const bool due = seen.size() == atRecord_ || (!inArea_.empty() && seen.back() == inArea_);
        if (due && key_ == 0 && !pressed_) {
            key_ = keyToPress_;
            pressed_ = true;
        }
        return key_ != 0;
    }
    uint16_t readKey() override { return std::exchange(key_, 0); }

    // At the n-th record read in the run, counted from 1.
    void pressAtRecord(std::size_t n, uint16_t key) {
        atRecord_ = n;
        keyToPress_ = key;
    }
    // At the first record read while the panel shows the description.
    void pressInArea(const std::string& description, uint16_t key) {
        inArea_ = description;
        keyToPress_ = key;
    }
    // The areas shown, once for each run of records read under the same one.
    std::vector<std::string> areasShown() const {
        std::vector<std::string> areas;
        for (const std::string& area : seen) {
            if (areas.empty() || areas.back() != area)
                areas.push_back(area);
        }
        return areas;
    }

    // The panel's description at each record read.
    std::vector<std::string> seen;

  private:
    std::size_t atRecord_ = 0;
    std::string inArea_;
    uint16_t keyToPress_ = 0;
    uint16_t key_ = 0;
    bool pressed_ = false;
};

MessageHeader message(uint16_t number, const std::string& sender, const std::string& receiver,
                      const std::string& subject, uint8_t status = 0) {
    MessageHeader header;
    header.bytes[HEADER_NUMBER] = static_cast<uint8_t>(number & 0xFF);
    header.bytes[HEADER_NUMBER + 1] = static_cast<uint8_t>(number >> 8);
    auto put = [&header](std::size_t offset, const std::string& text) {
        std::memcpy(&header.bytes[offset], text.data(),
                    std::min(text.size(), HEADER_TEXT_FIELD - 1));
    };
    put(HEADER_SENDER, sender);
    put(HEADER_RECEIVER, receiver);
    put(HEADER_SUBJECT, subject);
    header.bytes[HEADER_STATUS] = status;
    return header;
}

class RuleRunnerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        filefaults::reset();
        setenv("CULLWARD_DRIVE_C", dir.path().c_str(), 1);
        platform::clearNameCache();
        dir.makeDir("BBS/TOLVANE");
        platform::installBackends({&recorder, &sysop, &tp.clock});
        context.bbsRoot = "C:\\BBS\\";
        context.options.ruleFilePath = RULE_FILE;
        createRunWindows(context.windows);
        // The run's lines for stderr are not the test's output.
        context.lines = NightLines(false, {}, {});
    }

    void TearDown() override {
        if (context.log.isOpen())
            context.log.close();
        filefaults::reset();
        unsetenv("CULLWARD_DRIVE_C");
        platform::clearNameCache();
    }

    void writeRules(const std::string& bytes) { dir.write("BBS/TOLVANE/CULLWARD.CNF", bytes); }
    void writeDirectory(const std::string& bytes) { dir.write("BBS/GTMDIR.BBS", bytes); }

    // An area C:\BBS\<name> with its header file and an empty GTMSGS.
    void makeArea(const std::string& name, const std::vector<MessageHeader>& headers) {
        dir.makeDir("BBS/" + name + "/GTMSGS");
        std::string bytes;
        for (const MessageHeader& header : headers)
            bytes.append(reinterpret_cast<const char*>(header.bytes.data()), header.bytes.size());
        dir.write("BBS/" + name + "/MESSAGE.CTL", bytes);
    }

    std::vector<MessageHeader> headersOf(const std::string& name) const {
        const std::string bytes = dir.read("BBS/" + name + "/MESSAGE.CTL");
        std::vector<MessageHeader> headers(bytes.size() / platform::RECORD_SIZE);
        for (std::size_t i = 0; i < headers.size(); ++i)
            std::memcpy(headers[i].bytes.data(), &bytes[i * platform::RECORD_SIZE],
                        platform::RECORD_SIZE);
        return headers;
    }

    // The numbers of the messages marked deleted in an area.
    std::vector<int> deletedIn(const std::string& name) const {
        std::vector<int> numbers;
        for (const MessageHeader& header : headersOf(name)) {
            if (header.deleted() == 1)
                numbers.push_back(header.number());
        }
        return numbers;
    }

    std::string receiverOf(const std::string& name, std::size_t index) const {
        MessageHeader header = headersOf(name).at(index);
        return std::string(header.receiver(), strnlen(header.receiver(), HEADER_TEXT_FIELD));
    }

    void startLog() {
        ASSERT_TRUE(context.log.open("C:\\BBS\\TOLVANE\\CULLWARD.LOG", platform::TextMode::Append));
        context.options.logging = true;
    }

    long pausesOf(int ms) const {
        return std::count(tp.clock.waitsMs.begin(), tp.clock.waitsMs.end(), ms);
    }

    std::vector<int> toneHz() const {
        std::vector<int> hz;
        for (const auto& tone : recorder.tones)
            hz.push_back(tone.hz);
        return hz;
    }

    // The screen as shown when the last pause began.
    const platform::ScreenCells& frameAtLastPause() const {
        int64_t beforeMs = 0;
        for (std::size_t i = 0; i + 1 < tp.clock.waitsMs.size(); ++i)
            beforeMs += tp.clock.waitsMs[i];
        static const platform::ScreenCells none{};
        const platform::ScreenCells* frame = recorder.frameAtMs(beforeMs);
        return frame != nullptr ? *frame : none;
    }

    std::string atPauseRow(int row) const {
        return testhelp::frameRow(frameAtLastPause(), row, 16, 64);
    }

    static bool contains(const std::string& text, const char* part) {
        return text.find(part) != std::string::npos;
    }

    testsupport::TestPlatform tp;
    testhelp::FrameRecorder recorder{tp.clock};
    Sysop sysop;
    testsupport::TempDir dir;
    RunContext context;
};

TEST_F(RuleRunnerTest, ExampleFileRunsEachRuleOverItsAreasInOrder) {
    writeDirectory("1 C:\\BBS\\AREA1 First\r\n2 C:\\BBS\\AREA2 Second\r\n");
    writeRules(
        "C:\\BBS\\AREA1 sale area\r\nFOR SALE\r\nSUBJECT KILL_ALL\r\nsysop\r\n"
        "RECEIVER CHANGE_TO System Operator\r\nEND\r\nGLOBAL\r\ntest message\r\n"
        "SUBJECT RECEIVED\r\nEND\r\n");
    makeArea("AREA1",
             {message(1, "Bob", "All", "FOR SALE: bike"), message(2, "Ann", "sysop", "hello"),
              message(3, "Cy", "Dee", "test message", statusReceived),
              message(4, "Eve", "Fay", "test message")});
    makeArea("AREA2", {message(1, "Gus", "Hal", "test message", statusReceived),
                       message(2, "Ivy", "Jo", "FOR SALE", statusReceived)});
    dir.write("BBS/AREA1/GTMSGS/00001.MES",
              "\x18SOM0\r\none\r\n\x18SOM1\r\ntwo\r\n\x18SOM2\r\nthree\r\n\x18SOM3\r\nfour\r\n");
    startLog();

    EXPECT_EQ(runRuleFile(context), RunEnd::Finished);

    EXPECT_EQ(deletedIn("AREA1"), (std::vector<int>{1, 3}));
    EXPECT_EQ(receiverOf("AREA1", 1), "System Operator");
    EXPECT_EQ(deletedIn("AREA2"), (std::vector<int>{1}));
    EXPECT_EQ(dir.read("BBS/AREA1/GTMSGS/00001.MES"), "\x18SOM1\r\ntwo\r\n\x18SOM3\r\nfour\r\n");
    using expectedlog::Mode;
    context.log.close();
    EXPECT_EQ(dir.read("BBS/TOLVANE/CULLWARD.LOG"),
              expectedlog::processing(Mode::Delete, "C:\\BBS\\AREA1\\") +
                  expectedlog::message(1, "Bob", "All", "FOR SALE: bike") +
                  expectedlog::count(Mode::Delete, 1) +
                  expectedlog::processing(Mode::Change, "C:\\BBS\\AREA1\\") +
                  expectedlog::change("RECEIVER", "SYSOP", "System Operator") +
                  expectedlog::count(Mode::Change, 1) +
                  expectedlog::processing(Mode::Delete, "C:\\BBS\\AREA1\\") +
                  expectedlog::message(3, "Cy", "Dee", "test message") +
                  expectedlog::count(Mode::Delete, 1) +
                  expectedlog::processing(Mode::Delete, "C:\\BBS\\AREA2\\") +
                  expectedlog::message(1, "Gus", "Hal", "test message") +
                  expectedlog::count(Mode::Delete, 1));
    // The block's own rules show its path; the GLOBAL walk each area's description.
    EXPECT_EQ(sysop.areasShown(),
              (std::vector<std::string>{"C:\\BBS\\AREA1\\", "First", "Second"}));
    EXPECT_TRUE(tp.clock.waitsMs.empty());
}

// The words are decoded where the rule runs, and shown as written.
TEST_F(RuleRunnerTest, WordsInAnyCaseRunTheirRuleAndStayAsWritten) {
    writeRules("C:\\BBS\\A1\nsysop\nreceivED change_to The Operator\nEND\n");
    makeArea("A1", {message(1, "Ann", "Sysop", "sysop"), message(2, "Bob", "All", "hi")});

    EXPECT_EQ(runRuleFile(context), RunEnd::Finished);

    EXPECT_EQ(receiverOf("A1", 0), "The Operator");
    EXPECT_EQ(receiverOf("A1", 1), "All");
    EXPECT_TRUE(tp.clock.waitsMs.empty());
    EXPECT_EQ(fieldText(context.rule.locationWord), "receivED");
    EXPECT_EQ(fieldText(context.rule.criteriaWord), "change_to");
    EXPECT_TRUE(contains(tp.rowText(11, 13, 67), "'receivED'"));
    EXPECT_TRUE(contains(tp.rowText(12, 13, 67), "'change_to'"));
}

TEST_F(RuleRunnerTest, BlankLineWhereAHeaderBelongsEndsTheRun) {
    writeRules("C:\\BBS\\A1\nx\nSUBJECT KILL_ALL\nEND\n\nC:\\BBS\\A2\nx\nSUBJECT KILL_ALL\nEND\n");
    makeArea("A1", {message(1, "a", "b", "x")});
    makeArea("A2", {message(1, "a", "b", "x")});
    EXPECT_EQ(runRuleFile(context), RunEnd::Finished);
    EXPECT_EQ(deletedIn("A1"), (std::vector<int>{1}));
    EXPECT_TRUE(deletedIn("A2").empty());
}

// F2 while the first rule runs: its area is left, and with it the rest of
// its block.
TEST_F(RuleRunnerTest, LeftAreaPassesOverTheRestOfTheBlock) {
    writeRules(
        "C:\\BBS\\A1\nx\nSUBJECT KILL_ALL\nnot run\nSUBJECT KILL_ALL\nEND\n"
        "C:\\BBS\\A2\ny\nSENDER KILL_ALL\nEND\n");
    makeArea("A1", {message(1, "a", "b", "x"), message(2, "a", "b", "not run")});
    makeArea("A2", {message(1, "y", "b", "s")});
    sysop.pressAtRecord(2, platform::KEY_F2);

    EXPECT_EQ(runRuleFile(context), RunEnd::Finished);

    EXPECT_EQ(deletedIn("A1"), (std::vector<int>{1}));
    EXPECT_EQ(deletedIn("A2"), (std::vector<int>{1}));
    EXPECT_EQ(sysop.areasShown(), (std::vector<std::string>{"C:\\BBS\\A1\\", "C:\\BBS\\A2\\"}));
}

// An area whose header file cannot be opened is left as F2 leaves it: its
// error is shown once, not once for each rule of its block.
TEST_F(RuleRunnerTest, UnopenableAreaPassesOverTheRestOfTheBlock) {
    writeRules(
        "C:\\BBS\\GONE\nx\nSUBJECT KILL_ALL\nz\nSUBJECT KILL_ALL\nEND\n"
        "C:\\BBS\\A2\ny\nSENDER KILL_ALL\nEND\n");
    makeArea("A2", {message(1, "y", "b", "s")});

    EXPECT_EQ(runRuleFile(context), RunEnd::Finished);

    EXPECT_EQ(pausesOf(3500), 1);
    EXPECT_EQ(deletedIn("A2"), (std::vector<int>{1}));
}

// F1 while the first rule runs: its search ends, the next rule of the block
// runs over the same area.
TEST_F(RuleRunnerTest, EndedSearchGoesOnWithTheNextRule) {
    writeRules("C:\\BBS\\A1\nx\nSUBJECT KILL_ALL\nsecond\nSUBJECT KILL_ALL\nEND\n");
    makeArea("A1", {message(1, "a", "b", "x"), message(2, "a", "b", "x"),
                    message(3, "a", "b", "second")});
    sysop.pressAtRecord(2, platform::KEY_F1);

    EXPECT_EQ(runRuleFile(context), RunEnd::Finished);

    EXPECT_EQ(deletedIn("A1"), (std::vector<int>{1, 3}));
}

TEST_F(RuleRunnerTest, AbortEndsTheRunAtOnce) {
    writeRules(
        "C:\\BBS\\A1\nx\nSUBJECT KILL_ALL\nsecond\nSUBJECT KILL_ALL\nEND\n"
        "C:\\BBS\\A2\nx\nSUBJECT KILL_ALL\nEND\n");
    makeArea("A1", {message(1, "a", "b", "x"), message(2, "a", "b", "x"),
                    message(3, "a", "b", "second")});
    makeArea("A2", {message(1, "a", "b", "x")});
    sysop.pressAtRecord(2, platform::KEY_F3);

    EXPECT_EQ(runRuleFile(context), RunEnd::Aborted);

    EXPECT_TRUE(context.abortRequested);
    EXPECT_EQ(deletedIn("A1"), (std::vector<int>{1}));
    EXPECT_TRUE(deletedIn("A2").empty());
}

// A break asked for before the scan reached a record: nothing is acted on.
TEST_F(RuleRunnerTest, AbortAskedForByABreakEndsTheRunAtTheFirstRecord) {
    writeRules("C:\\BBS\\A1\nx\nSUBJECT KILL_ALL\nEND\n");
    makeArea("A1", {message(1, "a", "b", "x")});
    context.abortRequested = true;

    EXPECT_EQ(runRuleFile(context), RunEnd::Aborted);

    EXPECT_TRUE(deletedIn("A1").empty());
}

const std::string FIVE_AREAS =
    "1 C:\\BBS\\A1 One\r\n2 C:\\BBS\\A2 Two\r\n3 C:\\BBS\\A3 Three\r\n4 C:\\BBS\\A4 Four\r\n"
    "5 C:\\BBS\\A5 Five\r\n";

class GlobalWalkTest : public RuleRunnerTest {
  protected:
    // Five areas, each holding a message for rule x and one for rule y.
    void makeFiveAreas() {
        writeDirectory(FIVE_AREAS);
        for (const char* name : {"A1", "A2", "A3", "A4", "A5"})
            makeArea(name, {message(1, "a", "b", "x"), message(2, "a", "b", "y")});
        writeRules("GLOBAL\nx\nSUBJECT KILL_ALL\ny\nSUBJECT KILL_ALL\nEND\n");
    }

    // The areas in which message n is marked deleted.
    std::vector<std::string> areasWithDeleted(int n) const {
        std::vector<std::string> areas;
        for (const char* name : {"A1", "A2", "A3", "A4", "A5"}) {
            const std::vector<int> deleted = deletedIn(name);
            if (std::find(deleted.begin(), deleted.end(), n) != deleted.end())
                areas.push_back(name);
        }
        return areas;
    }
};

const std::vector<std::string> ALL_FIVE{"A1", "A2", "A3", "A4", "A5"};

TEST_F(GlobalWalkTest, EachRuleWalksEveryAreaInTheDirectorysOrder) {
    makeFiveAreas();
    EXPECT_EQ(runRuleFile(context), RunEnd::Finished);
    EXPECT_EQ(areasWithDeleted(1), ALL_FIVE);
    EXPECT_EQ(areasWithDeleted(2), ALL_FIVE);
    EXPECT_EQ(sysop.areasShown(),
              (std::vector<std::string>{"One", "Two", "Three", "Four", "Five", "One", "Two",
                                        "Three", "Four", "Five"}));
}

// F1 in the third area ends the walk of that rule; the next rule walks
// again from the first area.
TEST_F(GlobalWalkTest, EndedSearchEndsTheWalkForThisRule) {
    makeFiveAreas();
    sysop.pressInArea("Three", platform::KEY_F1);
    EXPECT_EQ(runRuleFile(context), RunEnd::Finished);
    EXPECT_EQ(areasWithDeleted(1), (std::vector<std::string>{"A1", "A2"}));
    EXPECT_EQ(areasWithDeleted(2), ALL_FIVE);
}

TEST_F(GlobalWalkTest, LeftAreaGoesOnWithTheNextArea) {
    makeFiveAreas();
    sysop.pressInArea("Three", platform::KEY_F2);
    EXPECT_EQ(runRuleFile(context), RunEnd::Finished);
    EXPECT_EQ(areasWithDeleted(1), (std::vector<std::string>{"A1", "A2", "A4", "A5"}));
    EXPECT_EQ(areasWithDeleted(2), ALL_FIVE);
}

TEST_F(GlobalWalkTest, AbortEndsTheWalkAndTheRun) {
    makeFiveAreas();
    writeRules(
        "GLOBAL\nx\nSUBJECT KILL_ALL\ny\nSUBJECT KILL_ALL\nEND\nC:\\BBS\\A5\ny\nSUBJECT "
        "KILL_ALL\nEND\n");
    sysop.pressInArea("Three", platform::KEY_F3);
    EXPECT_EQ(runRuleFile(context), RunEnd::Aborted);
    EXPECT_EQ(areasWithDeleted(1), (std::vector<std::string>{"A1", "A2"}));
    EXPECT_TRUE(areasWithDeleted(2).empty());
}

// An invalid word is found in the first area and reported there once; no
// area is scanned with it.
TEST_F(GlobalWalkTest, InvalidWordIsReportedOnceAndEndsTheWalk) {
    makeFiveAreas();
    writeRules("GLOBAL\nx\nNOWHERE ANY\nEND\n");
    EXPECT_EQ(runRuleFile(context), RunEnd::Finished);
    EXPECT_TRUE(areasWithDeleted(1).empty());
    EXPECT_TRUE(sysop.seen.empty());
    EXPECT_EQ(pausesOf(4000), 1);
    EXPECT_EQ(fieldText(context.rule.areaPath), "C:\\BBS\\A1\\");
}

// A count that is no count, as an invalid word: said once, in the first
// area, and no area is scanned with it.
TEST_F(GlobalWalkTest, InvalidCountIsReportedOnceAndEndsTheWalk) {
    makeFiveAreas();
    writeRules("GLOBAL\nx\nANY KEEP_LAST many\nEND\n");
    EXPECT_EQ(runRuleFile(context), RunEnd::Finished);
    EXPECT_TRUE(areasWithDeleted(1).empty());
    EXPECT_TRUE(sysop.seen.empty());
    EXPECT_EQ(pausesOf(4000), 1);
    EXPECT_EQ(fieldText(context.rule.areaPath), "C:\\BBS\\A1\\");
}

// Each area line sets the rule's area only: the rule's own texts stay, and
// the panel shows the description, or the path where the line has none.
TEST_F(GlobalWalkTest, PanelShowsEachAreasDescriptionOrPath) {
    writeDirectory("1 #$C:\\BBS\\A1,X [Sales] & ~Support~\r\n2 C:\\BBS\\A2\r\n");
    makeArea("A1", {message(1, "a", "b", "FOR SALE")});
    makeArea("A2", {message(1, "a", "b", "FOR SALE")});
    writeRules("GLOBAL\nFOR SALE\nSUBJECT KILL_ALL\nEND\n");
    EXPECT_EQ(runRuleFile(context), RunEnd::Finished);
    EXPECT_EQ(sysop.areasShown(), (std::vector<std::string>{"Sales  Support", "C:\\BBS\\A2\\"}));
    EXPECT_EQ(deletedIn("A1"), (std::vector<int>{1}));
    EXPECT_EQ(deletedIn("A2"), (std::vector<int>{1}));
    EXPECT_TRUE(contains(tp.rowText(10, 13, 67), "'FOR SALE'"));
    EXPECT_TRUE(contains(tp.rowText(11, 13, 67), "'SUBJECT'"));
}

// A path longer than its field is refused under its whole name, never cut
// into the name of another area (here its parent's sibling); the next
// area's path is used whole again.
TEST_F(GlobalWalkTest, LongAreaPathIsRefusedNotCut) {
    const std::string longName = std::string(120, 'P');
    const std::string cutName = longName.substr(0, 99 - 7);  // "C:\BBS\" and then this
    writeDirectory("7 C:\\BBS\\" + longName + " Long one\r\n8 C:\\BBS\\A8 Eight\r\n");
    makeArea(longName, {message(1, "a", "b", "x")});
    makeArea(cutName, {message(1, "a", "b", "x")});
    makeArea("A8", {message(1, "a", "b", "x")});
    writeRules("GLOBAL\nx\nSUBJECT KILL_ALL\nEND\n");

    EXPECT_EQ(runRuleFile(context), RunEnd::Finished);

    EXPECT_TRUE(deletedIn(longName).empty());
    EXPECT_TRUE(deletedIn(cutName).empty());
    EXPECT_EQ(deletedIn("A8"), (std::vector<int>{1}));
    EXPECT_EQ(pausesOf(3500), 1);
    EXPECT_EQ(sysop.areasShown(), (std::vector<std::string>{"Eight"}));
}

TEST_F(GlobalWalkTest, UnopenableDirectoryPassesOverTheBlock) {
    context.options.areaDirectoryPath = "C:\\NOWHERE\\AREAS.DIR";
    makeFiveAreas();
    writeRules(
        "GLOBAL\nx\nSUBJECT KILL_ALL\ny\nSUBJECT KILL_ALL\nEND\n"
        "C:\\BBS\\A2\ny\nSUBJECT KILL_ALL\nEND\n");
    EXPECT_EQ(runRuleFile(context), RunEnd::Finished);
    EXPECT_TRUE(areasWithDeleted(1).empty());
    EXPECT_EQ(areasWithDeleted(2), (std::vector<std::string>{"A2"}));
    EXPECT_TRUE(tp.clock.waitsMs.empty());
    EXPECT_FALSE(dir.exists(WORKING_COPY));
}

TEST_F(GlobalWalkTest, AreaDirectorySwitchNamesTheFileWalked) {
    testsupport::TempDir driveD;
    setenv("CULLWARD_DRIVE_D", driveD.path().c_str(), 1);
    platform::clearNameCache();
    driveD.write("HOST/AREAS.DIR", "9 D:\\HOST\\AREA9 Nine\r\n");
    driveD.makeDir("HOST/AREA9/GTMSGS");
    driveD.write("HOST/AREA9/MESSAGE.CTL",
                 std::string(reinterpret_cast<const char*>(message(1, "a", "b", "x").bytes.data()),
                             platform::RECORD_SIZE));
    writeDirectory("1 C:\\BBS\\A1 One\r\n");
    makeArea("A1", {message(1, "a", "b", "x")});
    writeRules("GLOBAL\nx\nSUBJECT KILL_ALL\nEND\n");
    context.options.areaDirectoryPath = "D:\\HOST\\AREAS.DIR";

    EXPECT_EQ(runRuleFile(context), RunEnd::Finished);
    const std::string areaNine = driveD.read("HOST/AREA9/MESSAGE.CTL");
    unsetenv("CULLWARD_DRIVE_D");
    platform::clearNameCache();

    EXPECT_EQ(areaNine[HEADER_DELETED], 1);
    EXPECT_TRUE(deletedIn("A1").empty());
    EXPECT_EQ(sysop.areasShown(), (std::vector<std::string>{"Nine"}));
}

// The walk reads a working copy of GTMDIR.BBS, which the run's exit deletes.
TEST_F(GlobalWalkTest, WorkingCopyIsReadAndDeletedAtExit) {
    makeFiveAreas();
    EXPECT_EQ(runRuleFile(context), RunEnd::Finished);
    EXPECT_EQ(dir.read(WORKING_COPY), FIVE_AREAS);
    EXPECT_EQ(dir.read("BBS/GTMDIR.BBS"), FIVE_AREAS);
    onExit(context, 0);
    EXPECT_FALSE(dir.exists(WORKING_COPY));
}

class RuleAlertsTest : public RuleRunnerTest {
  protected:
    void SetUp() override {
        RuleRunnerTest::SetUp();
        makeArea("AREA1", {message(1, "Bob", "sysop", "for sale")});
    }
    void runWords(const char* location, const char* criteria) {
        writeRules(std::string("C:\\BBS\\AREA1\nfor sale\n") + location + " " + criteria +
                   "\nEND\n");
        EXPECT_EQ(runRuleFile(context), RunEnd::Finished);
        // No scan ran with the rule.
        EXPECT_TRUE(sysop.seen.empty());
        EXPECT_TRUE(deletedIn("AREA1").empty());
    }
};

TEST_F(RuleAlertsTest, InvalidLocationWord_BoxToneTextPauseThenPanel) {
    runWords("SENDERS", "KILL_ALL");

    // Cue 3: five rising tones of 150 ms, then the 4000 ms pause.
    EXPECT_EQ(tp.clock.waitsMs, (std::vector<int>{150, 150, 150, 150, 150, 4000}));
    EXPECT_EQ(toneHz(), (std::vector<int>{150, 200, 250, 300, 350, 0}));
    // The box is up while the tone plays, its text is not yet written.
    const platform::ScreenCells* atFirstTone = recorder.frameAtMs(recorder.tones.front().atMs);
    ASSERT_NE(atFirstTone, nullptr);
    EXPECT_EQ((*atFirstTone)[2 * 80 + 14].ch, 201);  // the box's top-left corner
    EXPECT_EQ(testhelp::frameRow(*atFirstTone, 4, 16, 64), std::string(49, ' '));
    // At the pause the message stands in the box.
    EXPECT_TRUE(contains(atPauseRow(4), "Error! Invalid Variable"));
    const auto wordAt = atPauseRow(5).find("SENDERS");
    ASSERT_NE(wordAt, std::string::npos);
    EXPECT_EQ(frameAtLastPause()[4 * 80 + 15 + wordAt].attr, 0x4B);  // light cyan on red
    EXPECT_TRUE(contains(atPauseRow(7), "SUBJECT SENDER RECEIVER or ANY"));
    EXPECT_TRUE(contains(atPauseRow(8), "Are The Valid Variables"));
    // Afterwards the panel is repainted over the box.
    EXPECT_FALSE(contains(tp.rowText(4, 16, 64), "Error!"));
    EXPECT_TRUE(contains(tp.rowText(5, 13, 67), "CULLWARD 3.1"));
}

TEST_F(RuleAlertsTest, InvalidCriteriaWordShowsTheCriteriaList) {
    runWords("SUBJECT", "IN_RECEIVE");
    EXPECT_TRUE(contains(atPauseRow(5), "IN_RECEIVE"));
    // The list's lines, from row 7 on (their text is pinned with the word table).
    int row = 7;
    for (const std::string& line : validCriteriaLines()) {
        const std::string words = line.substr(line.find_first_not_of('\n'));
        EXPECT_TRUE(contains(atPauseRow(row++), words.substr(0, words.find('\n')).c_str()))
            << words;
    }
    EXPECT_TRUE(contains(atPauseRow(row), "Are The Valid Variables"));
    EXPECT_EQ(tp.clock.waitsMs.back(), 4000);
}

TEST_F(RuleAlertsTest, BothWordsInvalidShowsOnlyTheLocationMessage) {
    runWords("NOWHERE", "NONSENSE");
    EXPECT_EQ(pausesOf(4000), 1);
    for (const auto& frame : recorder.frames)
        EXPECT_FALSE(contains(testhelp::frameText(frame), "BAGGED RECEIVED"));
    EXPECT_TRUE(contains(atPauseRow(7), "SUBJECT SENDER RECEIVER or ANY"));
}

// A CHANGE_TO with nothing to change to would empty the field of every
// matching message: it is not run, nor is the rest of its block.
TEST_F(RuleAlertsTest, MissingReplacementPassesOverTheBlockAfterItsMessage) {
    makeArea("A2", {message(1, "y", "b", "s")});
    writeRules(
        "C:\\BBS\\AREA1\nsysop\nRECEIVER CHANGE_TO\nfor sale\nSUBJECT KILL_ALL\nEND\n"
        "C:\\BBS\\A2\ny\nSENDER KILL_ALL\nEND\n");
    EXPECT_EQ(runRuleFile(context), RunEnd::Finished);
    EXPECT_EQ(receiverOf("AREA1", 0), "sysop");
    EXPECT_TRUE(deletedIn("AREA1").empty());
    EXPECT_EQ(deletedIn("A2"), (std::vector<int>{1}));
    EXPECT_EQ(tp.clock.waitsMs, (std::vector<int>{4000}));
}

TEST_F(RuleAlertsTest, MissingReplacementMessageThenPauseThenPanel) {
    writeRules("C:\\BBS\\AREA1\nsysop\nRECEIVER CHANGE_TO\nEND\n");

    EXPECT_EQ(runRuleFile(context), RunEnd::Finished);

    // At the pause the box holds its text.
    const auto& atPause = frameAtLastPause();
    EXPECT_TRUE(contains(testhelp::frameRow(atPause, 5, 16, 64), "You Did Not Tell Me What To"));
    EXPECT_TRUE(contains(testhelp::frameRow(atPause, 6, 16, 64), "Change This Entry To"));
    const auto searchAt = testhelp::frameRow(atPause, 7, 16, 64).find("sysop");
    ASSERT_NE(searchAt, std::string::npos);
    EXPECT_EQ(atPause[6 * 80 + 15 + searchAt].attr, 0x4E);  // yellow on red
    EXPECT_EQ(tp.clock.waitsMs, (std::vector<int>{4000}));
    EXPECT_TRUE(tp.display.tones.empty() && recorder.tones.empty());
    // After the pause the panel is repainted over the box.
    EXPECT_FALSE(contains(tp.rowText(5, 16, 64), "You Did Not"));
    EXPECT_TRUE(contains(tp.rowText(5, 13, 67), "CULLWARD 3.1"));
    EXPECT_EQ(receiverOf("AREA1", 0), "sysop");
}

// A line holding a NUL byte: its texts as stored stop at the NUL, so
// "for\0xyz" would search for "for" and pick the "for sale" message. The
// rule is passed over as after an invalid word, and the next one runs.
TEST_F(RuleAlertsTest, LineWithANulBytePassesOverItsRuleAfterItsAlert) {
    makeArea("A2", {message(1, "y", "b", "s")});
    using namespace std::string_literals;
    writeRules(
        "C:\\BBS\\AREA1\nfor\0xyz\nSUBJECT KILL_ALL\nEND\nC:\\BBS\\A2\ny\nSENDER KILL_ALL\nEND\n"s);

    EXPECT_EQ(runRuleFile(context), RunEnd::Finished);

    EXPECT_TRUE(deletedIn("AREA1").empty());
    EXPECT_EQ(deletedIn("A2"), (std::vector<int>{1}));
    // The invalid word's cue and pause, and words that name the line.
    EXPECT_EQ(tp.clock.waitsMs, (std::vector<int>{150, 150, 150, 150, 150, 4000}));
    EXPECT_TRUE(contains(atPauseRow(4), "Error! Invalid Rule Line"));
    EXPECT_TRUE(contains(atPauseRow(5), "Rule File Line 2"));
    EXPECT_TRUE(contains(atPauseRow(7), "Holds A NUL Byte"));
    EXPECT_TRUE(contains(atPauseRow(8), "Its Rule Is Passed Over"));
}

// In the header line the area path as stored stops at the NUL, here at
// AREA1 itself: the whole block is passed over.
TEST_F(RuleAlertsTest, HeaderLineWithANulBytePassesOverItsBlock) {
    makeArea("A2", {message(1, "y", "b", "s")});
    using namespace std::string_literals;
    writeRules(
        "C:\\BBS\\AREA1\\\0X\nfor sale\nSUBJECT KILL_ALL\nsale\nANY KILL_ALL\nEND\n"
        "C:\\BBS\\A2\ny\nSENDER KILL_ALL\nEND\n"s);

    EXPECT_EQ(runRuleFile(context), RunEnd::Finished);

    EXPECT_TRUE(deletedIn("AREA1").empty());
    EXPECT_EQ(deletedIn("A2"), (std::vector<int>{1}));
    EXPECT_EQ(pausesOf(4000), 1);
    EXPECT_TRUE(contains(atPauseRow(5), "Rule File Line 1"));
    EXPECT_TRUE(contains(atPauseRow(8), "Its Block Is Passed Over"));
}

// The alert box's text row as the kit centres a line in its 49 columns: it
// counts the line's characters after its first (the first being its line
// break where it begins with one).
std::string centredInBox(const std::string& text, std::size_t counted) {
    std::string row(24 - counted / 2, ' ');
    row += text;
    row.resize(49, ' ');
    return row;
}

struct CountCase {
    const char* name;
    std::string wordLine;
    std::string shown;  // the word after KEEP_LAST as the alert shows it
};

void PrintTo(const CountCase& c, std::ostream* os) {
    *os << c.name;
}

class InvalidCountTest : public RuleAlertsTest, public ::testing::WithParamInterface<CountCase> {};

// A count that is missing or no number: the invalid word's alert in its own
// words, a line on stderr, and the rule is not run; the next rule is.
TEST_P(InvalidCountTest, ShownCellByCellAndItsRuleIsNotRun) {
    const CountCase& c = GetParam();
    makeArea("AREA1", {message(1, "Bob", "sysop", "for sale"), message(2, "Ann", "x", "y")});
    std::vector<std::string> said;
    context.lines =
        NightLines(true, [&said](std::string_view line) { said.emplace_back(line); }, {});
    writeRules("C:\\BBS\\AREA1\n\n" + c.wordLine + "\nAnn\nSENDER KILL_ALL\nEND\n");

    EXPECT_EQ(runRuleFile(context), RunEnd::Finished);

    // Only the next rule ran.
    EXPECT_EQ(deletedIn("AREA1"), (std::vector<int>{2}));
    EXPECT_EQ(said, (std::vector<std::string>{"cullward: invalid count '" + c.shown +
                                              "' after KEEP_LAST (" + RULE_FILE + " line 3)\n"}));
    // Cue 3, then the 4000 ms pause.
    EXPECT_EQ(tp.clock.waitsMs, (std::vector<int>{150, 150, 150, 150, 150, 4000}));
    EXPECT_EQ(toneHz(), (std::vector<int>{150, 200, 250, 300, 350, 0}));
    // The box's six text rows at the pause, cell by cell: white, light cyan
    // and yellow on red.
    const std::size_t shownCounted = c.shown.empty() ? 0 : c.shown.size() - 1;
    const struct {
        int row;
        std::string text;
        uint8_t attr;
    } lines[] = {{4, centredInBox("Error! Invalid Count", 19), 0x4F},
                 {5, centredInBox(c.shown, shownCounted), 0x4B},
                 {6, std::string(49, ' '), 0x4E},
                 {7, centredInBox("KEEP_LAST Needs A Count", 23), 0x4E},
                 {8, centredInBox("From 0 To 65535", 14), 0x4E},
                 {9, std::string(49, ' '), 0x4E}};
    const platform::ScreenCells& atPause = frameAtLastPause();
    for (const auto& line : lines) {
        EXPECT_EQ(atPauseRow(line.row), line.text) << "row " << line.row;
        for (int col = 16; col <= 64; ++col) {
            const platform::Cell& cell = atPause[(line.row - 1) * 80 + col - 1];
            if (line.text[static_cast<std::size_t>(col - 16)] != ' ')
                EXPECT_EQ(cell.attr, line.attr) << "row " << line.row << " col " << col;
            else
                EXPECT_EQ(cell.attr & 0x70, 0x40) << "row " << line.row << " col " << col;
        }
    }
    // Afterwards the panel is repainted over the box.
    EXPECT_FALSE(contains(tp.rowText(4, 16, 64), "Error!"));
    EXPECT_TRUE(contains(tp.rowText(5, 13, 67), "CULLWARD 3.1"));
}

INSTANTIATE_TEST_SUITE_P(
    Counts, InvalidCountTest,
    ::testing::Values(CountCase{"Missing", "ANY KEEP_LAST", ""},
                      CountCase{"OnlySpacesAfter", "ANY KEEP_LAST   ", ""},
                      CountCase{"NoNumber", "ANY KEEP_LAST five", "five"},
                      CountCase{"Negative", "ANY KEEP_LAST -3 old ones", "-3"},
                      CountCase{"TooBig", "ANY KEEP_LAST 70000", "70000"},
                      CountCase{"LongWordCut", "ANY KEEP_LAST 123456789012345678901234567890123",
                                "123456789012345678901234567890"}),
    [](const auto& info) { return std::string(info.param.name); });

// In a GLOBAL block the cap applies to each area on its own, whatever its
// size: an empty area, one under the cap, one at it, and two over it, their
// numbers out of order.
TEST_F(GlobalWalkTest, KeepLastCapsEachAreaOnItsOwn) {
    writeDirectory(FIVE_AREAS);
    const auto area = [](std::vector<uint16_t> numbers) {
        std::vector<MessageHeader> headers;
        for (const uint16_t n : numbers)
            headers.push_back(message(n, "a", "b", "s" + std::to_string(n)));
        return headers;
    };
    makeArea("A1", {});
    makeArea("A2", area({4, 2}));
    makeArea("A3", area({9, 3, 5}));
    makeArea("A4", area({1, 8, 3, 6, 2}));
    makeArea("A5", area({30, 10, 40, 20, 60, 50, 5, 70}));
    writeRules("GLOBAL\n \nANY KEEP_LAST 3\nEND\n");

    EXPECT_EQ(runRuleFile(context), RunEnd::Finished);

    EXPECT_TRUE(deletedIn("A1").empty());
    EXPECT_TRUE(deletedIn("A2").empty());
    EXPECT_TRUE(deletedIn("A3").empty());
    EXPECT_EQ(deletedIn("A4"), (std::vector<int>{1, 2}));
    EXPECT_EQ(deletedIn("A5"), (std::vector<int>{30, 10, 40, 20, 5}));
    EXPECT_EQ(context.tally.deleted, 7);
}

TEST_F(RuleRunnerTest, UnopenableRuleFileIsShownAndEndsTheRun) {
    context.options.ruleFilePath = "C:\\BBS\\TOLVANE\\MISSING.CNF";

    EXPECT_EQ(runRuleFile(context), RunEnd::RuleFileUnopened);

    const std::string screen = testhelp::frameText(recorder.frames.back());
    EXPECT_TRUE(contains(screen, "UNABLE TO OPEN CONFIG FILE"));
    EXPECT_TRUE(contains(screen, "C:\\BBS\\TOLVANE\\MISSING.CNF"));
    EXPECT_EQ(toneHz(), (std::vector<int>{400, 350, 0}));
}

}  // namespace
