// A crash at any moment of a run that deletes messages must leave a base the
// host BBS can use: every header record its old or its written self, every
// text file its old or one of its new versions (never empty, never a part of
// one), no present message without its text, and what a scan had finished
// on the disk once it returned. The scans run on real files; the crash model
// computes, from the file operations they made, every state a crash after
// each of them may leave.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "crash_model.h"
#include "msgbase/message_header.h"
#include "msgbase/msgbase_fixture.h"
#include "msgbase/rule_words.h"
#include "platform/exit_notes.h"
#include "platform/file_rewrite.h"
#include "platform/files.h"
#include "support/file_faults.h"

namespace {

using crashtest::CrashModel;
using crashtest::CrashState;
using crashtest::FileOp;
using crashtest::Tree;

constexpr uint16_t MESSAGES = 40;
const std::string HEADERS = "MESSAGE.CTL";

std::string textName(uint16_t number) {
    char name[32];
    std::snprintf(name, sizeof name, "GTMSGS/%05u.MES", (number - 1u) / 10u + 1u);
    return name;
}

std::string blockOf(uint16_t number) {
    return msgtest::marker((number - 1) % 10) + "Text of message " + std::to_string(number) +
           "\r\nIts second line\r\n";
}

const char* subjectOf(uint16_t number) {
    if (number == 2 || number == 3 || number == 5 || number == 13 || number == 27)
        return "Garage SALE";
    if (number == 11 || number == 12)
        return "Weekly digest";
    if (number > 30)
        return "Old news";
    return "Hello";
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

bool isTextFile(const std::string& path) {
    return path.starts_with("GTMSGS/") && path.ends_with(".MES");
}

// Three scans over one area of four text files: one deleting across three
// files and coming back to the first (its texts gathered per file), one
// emptying a whole file (removed, not rewritten), one rewriting a file a
// second time.
class CrashStateTest : public msgtest::AreaTest {
  protected:
    void expectUnflushedHeadersKeepTexts(long fileSystemType, bool nextFilesCut);
    CrashStateTest() {
        std::vector<MessageHeader> headers;
        for (uint16_t n = 1; n <= MESSAGES; ++n) {
            if (n != 3)
                headers.push_back(msgtest::makeHeader(n, "Sysop", "All", subjectOf(n), 0));
        }
        // Out of order, as a host that renumbered leaves it: file 1 is cut twice.
        headers.push_back(msgtest::makeHeader(3, "Sysop", "All", subjectOf(3), 0));
        writeHeaders(headers);
        std::map<std::string, std::string> texts;
        for (uint16_t n = 1; n <= MESSAGES; ++n)
            texts[textName(n)] += blockOf(n);
        for (const auto& [path, bytes] : texts)
            tmp.write(path, bytes);
    }

    // Runs the scans, then looks at every state a crash may leave.
    void checkEveryCrashState();

    // Runs the scans with their file operations recorded.
    void runScans(CrashModel& model) {
        model.startRecording();
        for (const char* search : {"SALE", "OLD NEWS", "DIGEST"}) {
            setRule(search);
            EXPECT_EQ(scan(LOCATION_SUBJECT, CRITERIA_KILL_ALL), ScanOutcome::Done) << search;
            scanEnds_.insert(model.ops().size());
        }
        model.stopRecording();
    }

    // Every value each record of the header file was given, the first one
    // included.
    void gatherHeaderVersions(const CrashModel& model, const Tree& before) {
        std::string live = before.at(HEADERS);
        for (std::size_t i = 0; i * platform::RECORD_SIZE < live.size(); ++i)
            headerVersions_[i].insert(msgtest::recordAt(live, i));
        for (const FileOp& op : model.ops()) {
            if (op.kind != FileOp::Kind::Write || op.name != HEADERS)
                continue;
            live.replace(static_cast<std::size_t>(op.offset), op.bytes.size(), op.bytes);
            const std::size_t first = static_cast<std::size_t>(op.offset) / platform::RECORD_SIZE;
            const std::size_t last =
                (static_cast<std::size_t>(op.offset) + op.bytes.size() - 1) / platform::RECORD_SIZE;
            for (std::size_t i = first; i <= last; ++i)
                headerVersions_[i].insert(msgtest::recordAt(live, i));
        }
    }

    // Every version each text file was given as the program made it: its
    // first, and what it held right after each change of its entry.
    void gatherTextVersions(const CrashModel& model, const Tree& before) {
        const auto noteVersions = [this](const Tree& tree, const std::set<std::string>& names) {
            for (const std::string& name : names) {
                const auto it = tree.find(name);
                textVersions_[name].insert(it == tree.end() ? std::nullopt
                                                            : std::optional(it->second));
            }
        };
        std::set<std::string> all;
        for (uint16_t n = 1; n <= MESSAGES; ++n)
            all.insert(textName(n));
        noteVersions(before, all);
        for (std::size_t i = 0; i < model.ops().size(); ++i) {
            const FileOp& op = model.ops()[i];
            std::set<std::string> touched;
            for (const std::string& path : {op.dir + "/" + op.name, op.toDir + "/" + op.toName}) {
                if (isTextFile(path))
                    touched.insert(path);
            }
            if (!touched.empty())
                noteVersions(model.liveTree(i + 1), touched);
        }
    }

    // The first thing wrong with one crash state, or "".
    std::string problemIn(const CrashState& state, const Tree& live) const {
        const Tree& tree = state.tree;
        const auto headers = tree.find(HEADERS);
        if (headers == tree.end())
            return "the header file is gone";
        for (std::size_t i = 0; i < headerVersions_.size(); ++i) {
            const std::string record = msgtest::recordAt(headers->second, i);
            if (!headerVersions_.at(i).contains(record))
                return "header record " + std::to_string(i) + " is neither old nor as written";
        }
        for (const auto& [name, versions] : textVersions_) {
            const auto it = tree.find(name);
            const auto held = it == tree.end() ? std::nullopt : std::optional(it->second);
            if (!versions.contains(held))
                return name + " is neither its old nor a new version (" +
                       (held ? std::to_string(held->size()) + " bytes" : "missing") + ")";
        }
        for (std::size_t i = 0; i < headerVersions_.size(); ++i) {
            MessageHeader header;
            const std::string record = msgtest::recordAt(headers->second, i);
            std::copy(record.begin(), record.end(), header.bytes.begin());
            if (header.deleted() == 1)
                continue;
            const auto text = tree.find(textName(header.number()));
            if (text == tree.end() ||
                text->second.find(blockOf(header.number())) == std::string::npos)
                return "message " + std::to_string(header.number()) +
                       " is present but its text is gone";
        }
        // Once a scan has returned, what it did to the texts is on the disk.
        if (scanEnds_.contains(state.opsDone) && state.writesKept == 0 &&
            state.entryChangesKept == 0) {
            for (const auto& [name, bytes] : live) {
                if (isTextFile(name) && (!tree.contains(name) || tree.at(name) != bytes))
                    return "the scan has returned, but " + name +
                           " is not on the disk as it left it";
            }
            for (const auto& [name, bytes] : tree) {
                if (isTextFile(name) && !live.contains(name))
                    return "the scan has returned, but " + name +
                           " it removed is still on the disk";
            }
        }
        return "";
    }

    std::set<std::size_t> scanEnds_;
    std::map<std::size_t, std::set<std::string>> headerVersions_;
    std::map<std::string, std::set<std::optional<std::string>>> textVersions_;
};

void CrashStateTest::checkEveryCrashState() {
    const Tree before = CrashModel::readTree(tmp.path());
    CrashModel model(tmp.path());
    runScans(model);
    // The model saw every change the scans made: its view of the end is the disk's.
    const Tree after = CrashModel::readTree(tmp.path());
    ASSERT_EQ(model.liveTree(model.ops().size()), after);
    // The scans did what they were for: file 4 emptied and removed, the others cut.
    ASSERT_FALSE(after.contains("GTMSGS/00004.MES"));
    ASSERT_EQ(after.at("GTMSGS/00002.MES").find("message 13\r"), std::string::npos);
    ASSERT_EQ(after.at("GTMSGS/00001.MES").find("message 3\r"), std::string::npos);

    gatherHeaderVersions(model, before);
    gatherTextVersions(model, before);
    std::map<std::size_t, Tree> liveAtScanEnd;
    for (const std::size_t end : scanEnds_)
        liveAtScanEnd[end] = model.liveTree(end);
    std::vector<std::string> problems;
    model.forEachCrashState([&](const CrashState& state) {
        const auto live = liveAtScanEnd.find(state.opsDone);
        const std::string problem =
            problemIn(state, live == liveAtScanEnd.end() ? Tree() : live->second);
        if (!problem.empty() && problems.size() < 5)
            problems.push_back(describeState(model, state) + problem);
    });
    for (const std::string& problem : problems)
        ADD_FAILURE() << problem;
}

TEST_F(CrashStateTest, EveryCrashStateKeepsEveryMessageWhole) {
    checkEveryCrashState();
}

// Where the file system has no unnamed files the copy is made under its
// temporary name: one more entry to make durable, in the same order.
TEST_F(CrashStateTest, EveryCrashStateKeepsEveryMessageWholeWithNamedCopies) {
    filefaults::disableUnnamedCopies(true);
    checkEveryCrashState();
}

// Off a local disk (FUSE, a network mount) each copy is flushed on its own
// and renamed at once, the header file flushed before each: the same
// promise, with other steps.
TEST_F(CrashStateTest, EveryCrashStateKeepsEveryMessageWholeOffALocalDisk) {
    filefaults::fakeFileSystemType(0x65735546);  // FUSE
    checkEveryCrashState();
}

// A header file that cannot be put on the disk keeps every text: cutting one
// would risk a message shown present with its text gone. On a local disk
// the header file is flushed once for a batch of text files, and the whole
// batch stays; elsewhere it is flushed before each, and the next files,
// flushed again, are cut.
void CrashStateTest::expectUnflushedHeadersKeepTexts(long fileSystemType, bool nextFilesCut) {
    platform::clearExitNotes();
    filefaults::fakeFileSystemType(fileSystemType);
    filefaults::failNextRecordFlush();
    setRule("SALE");
    EXPECT_EQ(scan(LOCATION_SUBJECT, CRITERIA_KILL_ALL), ScanOutcome::Done);
    const Tree after = CrashModel::readTree(tmp.path());
    EXPECT_NE(after.at("GTMSGS/00001.MES").find(blockOf(2)), std::string::npos);
    EXPECT_NE(after.at("GTMSGS/00001.MES").find(blockOf(5)), std::string::npos);
    EXPECT_EQ(after.at("GTMSGS/00002.MES").find(blockOf(13)) == std::string::npos, nextFilesCut);
    EXPECT_NE(platform::exitNotes().find("MESSAGE.CTL: message texts left in place: the header "
                                         "file could not be flushed to the disk"),
              std::string::npos)
        << platform::exitNotes();
    platform::clearExitNotes();
}

TEST_F(CrashStateTest, HeadersThatCannotBeFlushedKeepTheirBatchsTexts) {
    expectUnflushedHeadersKeepTexts(0xEF53, false);  // ext4
}

TEST_F(CrashStateTest, HeadersThatCannotBeFlushedKeepTheirTextsOffALocalDisk) {
    expectUnflushedHeadersKeepTexts(0x65735546, true);  // FUSE
}

}  // namespace
