// A run killed at any moment leaves a journal that covers every change that
// reached the disk. Whole runs of a rule file (delete with texts cut,
// CHANGE_TO, a GLOBAL walk over two areas; /MB) are made with the journal
// on over a small BBS; the crash model computes every state a crash after
// each of their file operations may leave, and in each the journal as that
// state holds it (a torn tail ignored, as an undo reads it) must account
// for every header record and every text file that differs from before the
// run, and played backwards by the test's own reading of the format must
// give the base back byte for byte.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "crash_model.h"
#include "journal_oracle.h"
#include "msgbase/journal_format.h"
#include "msgbase/message_header.h"
#include "msgbase/msgbase_fixture.h"
#include "platform/exit_codes.h"
#include "platform/files.h"
#include "run/journal_run.h"
#include "run/rule_runner.h"
#include "run/run_context.h"
#include "screens/layout.h"
#include "support/file_faults.h"
#include "support/test_platform.h"

namespace {

using crashtest::CrashModel;
using crashtest::CrashState;
using crashtest::JournalView;
using crashtest::Tree;

const std::string JOURNALS = "BBS/TOLVANE/UNDO/";

struct Message {
    uint16_t number;
    const char* receiver;
    const char* subject;
};

// Files of the message base: not the program's own under TOLVANE, nor a
// copy a rewrite left under its temporary name (nnnnn.$$$, or the name a
// copy made unnamed is given just before its rename): the next run removes
// those.
bool ofTheBase(const std::string& path) {
    if (path.starts_with("BBS/TOLVANE/"))
        return false;
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return !name.ends_with(".$$$") && !(name.starts_with(".") && name.ends_with(".cw"));
}

Tree baseOf(const Tree& tree) {
    Tree base;
    for (const auto& [path, bytes] : tree) {
        if (ofTheBase(path))
            base.emplace(path, bytes);
    }
    return base;
}

std::string blockOf(uint16_t number) {
    return msgtest::marker((number - 1) % 10) + "Text of message " + std::to_string(number) +
           "\r\nIts second line\r\n";
}

std::string textName(uint16_t number) {
    char name[32];
    std::snprintf(name, sizeof name, "GTMSGS/%05u.MES", (number - 1u) / 10u + 1u);
    return name;
}

std::string describeState(const CrashModel& model, const CrashState& state) {
    std::string text = "a crash after " + std::to_string(state.opsDone) + " operations";
    if (state.opsDone > 0)
        text += " (the last: " + model.describe(state.opsDone - 1) + ")";
    text += ", keeping the first " + std::to_string(state.writesKept) +
            " unflushed writes and the first " + std::to_string(state.entryChangesKept) +
            " unflushed entry changes: ";
    return text;
}

// The first path at which two trees differ, for messages.
std::string firstDifference(const Tree& got, const Tree& wanted) {
    for (const auto& [path, bytes] : wanted) {
        const auto it = got.find(path);
        if (it == got.end())
            return path + " is missing";
        if (it->second != bytes)
            return path + " differs (" + std::to_string(it->second.size()) + " bytes, " +
                   std::to_string(bytes.size()) + " before the run)";
    }
    for (const auto& [path, bytes] : got) {
        if (!wanted.contains(path))
            return path + " was not there before the run";
    }
    return "";
}

struct Setting {
    const char* name;
    long fileSystemType;  // 0: the disk the test runs on
    bool namedCopies;
};

// Two areas of a few messages each over some text files of up to ten.
class JournalCrashTest : public ::testing::TestWithParam<Setting> {
  protected:
    void SetUp() override {
        filefaults::reset();
        setenv("CULLWARD_DRIVE_C", dir.path().c_str(), 1);
        platform::clearNameCache();
        filefaults::fakeFileSystemType(GetParam().fileSystemType);
        filefaults::disableUnnamedCopies(GetParam().namedCopies);
        dir.makeDir("BBS/TOLVANE");
        context.bbsRoot = "C:\\BBS\\";
        context.options.ruleFilePath = "C:\\BBS\\TOLVANE\\CULLWARD.CNF";
        createRunWindows(context.windows);
        context.lines = NightLines(false, {}, {});
        dir.write("BBS/GTMDIR.BBS", "1 C:\\BBS\\A1 First\r\n2 C:\\BBS\\A2 Second\r\n");
        // File 1 of A1 is cut by two rules, file 3 of A1 and file 2 of A2
        // emptied and removed.
        makeArea("A1", {{1, "All", "Hello"},
                        {2, "All", "Garage SALE"},
                        {3, "All", "Old news"},
                        {4, "Sysop", "Hi"},
                        {11, "All", "SALE again"},
                        {12, "Sysop", "Question"},
                        {21, "All", "Old news"}});
        makeArea("A2", {{1, "All", "Old news"}, {2, "Sysop", "Hello"}, {11, "All", "Old news"}});
    }

    void TearDown() override {
        context.journal.reset();
        context.runLock.release();
        filefaults::reset();
        unsetenv("CULLWARD_DRIVE_C");
        platform::clearNameCache();
    }

    void makeArea(const std::string& name, const std::vector<Message>& messages) {
        dir.makeDir("BBS/" + name + "/GTMSGS");
        std::vector<MessageHeader> headers;
        std::map<std::string, std::string> texts;
        for (const Message& m : messages) {
            headers.push_back(msgtest::makeHeader(m.number, "Sender", m.receiver, m.subject, 0));
            texts[textName(m.number)] += blockOf(m.number);
        }
        dir.write("BBS/" + name + "/MESSAGE.CTL", msgtest::fileOf(headers));
        for (const auto& [file, bytes] : texts)
            dir.write("BBS/" + name + "/" + file, bytes);
    }

    // Runs the rule file with its file operations recorded, then looks at
    // every state a crash may leave.
    void checkEveryCrashState(const std::string& rules);

    // What is wrong with one crash state, or "".
    std::string problemIn(const Tree& state) const;

    testsupport::TestPlatform tp;
    testsupport::TempDir dir;
    RunContext context;
    Tree before_;
    // The name of the run's journal in TOLVANE\UNDO.
    std::string journal_ = "00000001.JNL";
};

void JournalCrashTest::checkEveryCrashState(const std::string& rules) {
    dir.write("BBS/TOLVANE/CULLWARD.CNF", rules);
    before_ = CrashModel::readTree(dir.path());
    CrashModel model(dir.path());
    model.startRecording();
    EXPECT_EQ(runRuleFile(context), RunEnd::Finished);
    EXPECT_EQ(finishRunJournal(context, EXIT_DONE), EXIT_DONE);
    context.runLock.release();
    model.stopRecording();
    // The model saw every change the run made, and the run made them.
    const Tree after = CrashModel::readTree(dir.path());
    ASSERT_EQ(model.liveTree(model.ops().size()), after);
    ASSERT_NE(baseOf(after), baseOf(before_)) << "the run changed nothing";
    ASSERT_TRUE(after.contains(JOURNALS + journal_));
    ASSERT_EQ(problemIn(after), "") << "the run as it ended";

    std::vector<std::string> problems;
    std::size_t states = 0;
    model.forEachCrashState([&](const CrashState& state) {
        ++states;
        const std::string problem = problemIn(state.tree);
        if (!problem.empty() && problems.size() < 5)
            problems.push_back(describeState(model, state) + problem);
    });
    for (const std::string& problem : problems)
        ADD_FAILURE() << problem;
    // The states multiply with the unflushed changes: the base is kept small
    // enough for a few hundred.
    EXPECT_GT(states, model.ops().size());
    EXPECT_LT(states, 20000u);
}

std::string JournalCrashTest::problemIn(const Tree& state) const {
    const Tree base = baseOf(before_);
    const Tree now = baseOf(state);
    if (now == base)
        return "";
    // The run's journal as the crash left it: the one that was not there
    // before the run.
    std::string journalPath;
    for (const auto& [path, bytes] : state) {
        if (path.starts_with(JOURNALS) && path.ends_with(".JNL") && !before_.contains(path)) {
            if (!journalPath.empty())
                return "two new journals: " + journalPath + " and " + path;
            journalPath = path;
        }
    }
    if (journalPath.empty())
        return "the base has changed (" + firstDifference(now, base) + ") but there is no journal";
    const crashtest::ReadJournal read = crashtest::readJournal(state.at(journalPath));
    if (!read.header)
        return journalPath + " has no journal header, and the base has changed (" +
               firstDifference(now, base) + ")";
    const JournalView view(read.entries);

    // Every header record that differs has the entry that wrote it.
    for (const auto& [path, bytes] : base) {
        if (!path.ends_with("/MESSAGE.CTL"))
            continue;
        const std::string dirPath = path.substr(0, path.size() - std::strlen("MESSAGE.CTL"));
        const auto held = now.find(path);
        if (held == now.end() || held->second.size() != bytes.size())
            return path + " is gone or of another length";
        for (std::size_t at = 0; at < bytes.size(); at += platform::RECORD_SIZE) {
            const std::string record = held->second.substr(at, platform::RECORD_SIZE);
            if (record == bytes.substr(at, platform::RECORD_SIZE))
                continue;
            const auto area = view.areaOf(dirPath);
            if (!area || !view.wrote(*area, static_cast<int64_t>(at), record))
                return path + ": the record at " + std::to_string(at) +
                       " differs from before, and the journal has no HeaderChange that wrote it";
        }
    }
    // Every text file that differs has the cut that made it, whose blocks
    // give back what it held.
    for (const auto& [path, bytes] : base) {
        if (!path.ends_with(".MES"))
            continue;
        const auto held = now.find(path);
        if (held != now.end() && held->second == bytes)
            continue;
        bool covered = false;
        for (const crashtest::TextTry& attempt : view.tries()) {
            if (!attempt.cut || view.textPath(attempt.area, attempt.file) != path)
                continue;
            const bool fits =
                held == now.end()
                    ? attempt.cut->removed
                    : !attempt.cut->removed && crashtest::isAfter(*attempt.cut, held->second);
            const std::string kept = held == now.end() ? std::string() : held->second;
            if (fits &&
                crashtest::isBefore(*attempt.cut, crashtest::withBlocks(kept, attempt.blocks))) {
                covered = true;
                break;
            }
        }
        if (!covered)
            return path + (held == now.end() ? " is gone" : " differs from before") +
                   ", and the journal has no cut that made it with the blocks it took";
    }
    // Played backwards, the journal gives the base back byte for byte.
    std::vector<std::string> problems;
    const Tree undone = baseOf(view.undo(state, problems));
    if (!problems.empty())
        return "the journal cannot be played back: " + problems.front();
    if (undone != base)
        return "the journal played backwards does not give the base back: " +
               firstDifference(undone, base);
    return "";
}

constexpr Setting SETTINGS[] = {
    {"BatchedOnALocalDisk", 0xEF53, false},  // ext4: one flush for a batch of copies
    {"NamedCopies", 0xEF53, true},
    {"OffALocalDisk", 0x65735546, false},  // FUSE: each copy flushed and renamed alone
};

INSTANTIATE_TEST_SUITE_P(Disks, JournalCrashTest, ::testing::ValuesIn(SETTINGS),
                         [](const auto& info) { return std::string(info.param.name); });

// Delete with the texts cut, a field changed, and a GLOBAL walk deleting in
// both areas (a file cut a second time, files emptied and removed).
TEST_P(JournalCrashTest, DeleteChangeAndGlobalWalk) {
    checkEveryCrashState(
        "C:\\BBS\\A1\r\nSALE\r\nSUBJECT KILL_ALL\r\nsysop\r\n"
        "RECEIVER CHANGE_TO System Operator\r\nEND\r\n"
        "GLOBAL\r\nold news\r\nSUBJECT KILL_ALL\r\nEND\r\n");
    // What the run was for: file 1 of A1 cut by both rules, two files emptied.
    EXPECT_EQ(dir.read("BBS/A1/GTMSGS/00001.MES"), blockOf(1) + blockOf(4));
    EXPECT_FALSE(dir.exists("BBS/A1/GTMSGS/00003.MES"));
    EXPECT_FALSE(dir.exists("BBS/A2/GTMSGS/00002.MES"));
    EXPECT_NE(dir.read("BBS/A1/MESSAGE.CTL").find("System Operator"), std::string::npos);
}

// A later run: the journal's directory is there, with the counter and a
// kept journal of an earlier run, which stays as it is.
TEST_P(JournalCrashTest, ALaterRunBesideAKeptJournal) {
    std::string earlier = journal::fileHeader();
    journal::appendEntry(
        journal::RunStart{4, 1767225600, "C:\\BBS\\TOLVANE\\CULLWARD.CNF", "C:\\BBS\\", false},
        earlier);
    journal::appendEntry(journal::RunEnd{}, earlier);
    dir.makeDir("BBS/TOLVANE/UNDO");
    dir.write("BBS/TOLVANE/UNDO/LASTRUN.NUM", "4\r\n");
    dir.write("BBS/TOLVANE/UNDO/00000004.JNL", earlier);
    journal_ = "00000005.JNL";
    checkEveryCrashState("C:\\BBS\\A1\r\nSALE\r\nSUBJECT KILL_ALL\r\nEND\r\n");
    EXPECT_EQ(dir.read("BBS/TOLVANE/UNDO/00000004.JNL"), earlier);
}

// /MB: the picked messages marked, no text touched.
TEST_P(JournalCrashTest, MarkBagged) {
    context.options.markBagged = true;
    checkEveryCrashState("GLOBAL\r\nold news\r\nSUBJECT KILL_ALL\r\nEND\r\n");
    EXPECT_EQ(dir.read("BBS/A2/GTMSGS/00002.MES"), blockOf(11)) << "texts stay under /MB";
}

}  // namespace
