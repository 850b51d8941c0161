// A run and its undo, both the real program: every file of the message base
// byte for byte as before the run (names, bytes, owners, modes, extended
// attributes and ACLs), in every mode, over random trees whose texts hold
// what hosts leave in them; two runs undone newest first; the host's
// changes since left and named, the rest put back; the bad inputs of the
// new switches.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "e2e/bbs_fixture.h"
#include "faults/program_process.h"
#include "faults/tree_snapshot.h"
#include "support/expected_log.h"

namespace {

using e2e::FixtureMessage;

const char* const SUBJECTS[] = {"bike for sale", "hello there", "test message", "FOR SALE cheap",
                                "re: meeting"};
const uint8_t STATUSES[] = {0x00, 0x01, 0x10, 0x11, 0x20, 0x21};

bool isRoot() {
    return ::geteuid() == 0;
}

bool shell(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

class UndoRun : public ::testing::Test {
  protected:
    std::map<std::string, std::string> snapshot() { return faults::treeSnapshot(bbs.bbs()); }

    faults::HeadlessRun run(const std::vector<std::string>& args) {
        return faults::runHeadless(bbs, args);
    }

    // Areas A1, A2 and A3 with random messages; A3's all to be deleted, so
    // that its text files go whole. The texts are rewritten with text before
    // the first marker, bare LF lines, stray CRs, long lines, Ctrl-Z and NUL
    // bytes and missing blocks; the files given other modes, owners and an
    // ACL where the test runs as root.
    void randomTree(unsigned seed) {
        std::mt19937 random(seed);
        const auto pick = [&random](std::size_t n) {
            return static_cast<std::size_t>(random() % n);
        };
        for (const char* area : {"A1", "A2", "A3"}) {
            const std::size_t count = 15 + pick(30);
            std::vector<FixtureMessage> messages;
            for (std::size_t i = 0; i < count; ++i) {
                FixtureMessage m;
                m.sender = "Sender " + std::to_string(pick(5));
                m.receiver = pick(4) == 0 ? "sysop" : "All";
                m.subject = std::string(area) == "A3" ? "bike for sale" : SUBJECTS[pick(5)];
                m.status = STATUSES[pick(6)];
                m.deleted = pick(9) == 0 ? 1 : 0;
                messages.push_back(m);
            }
            bbs.writeArea(area, messages);
            for (std::size_t first = 0; first < count; first += 10) {
                char name[32];
                std::snprintf(name, sizeof name, "%s/GTMSGS/%05zu.MES", area, first / 10 + 1);
                std::string text;
                if (pick(3) == 0)
                    text += "text before the first marker\r\n";
                for (std::size_t i = first; i < first + 10 && i < count; ++i) {
                    if (pick(8) == 0)
                        continue;  // a missing block
                    text += "\x18SOM" + std::to_string(i % 10) + (pick(2) ? "\r\n" : "\n");
                    text += "Message " + std::to_string(i + 1) + "\n";
                    if (pick(3) == 0)
                        text += "a stray\rCR\r\n";
                    if (pick(3) == 0)
                        text += std::string(250 + pick(700), 'L') + "\r\n";
                    if (pick(4) == 0)
                        text += std::string("nul\0ctrl-z\x1a", 12) + "\r\n";
                    if (pick(5) == 0)
                        text += "no line end";
                    else
                        text += "end\r\n";
                }
                bbs.dir.write("BBS/" + std::string(name), text);
                const std::string path = bbs.bbs(name);
                ::chmod(path.c_str(), pick(2) ? 0640 : 0604);
                if (isRoot() && pick(2) == 0) {
                    ASSERT_EQ(::chown(path.c_str(), 1234, 5678), 0);
                }
                if (isRoot() && pick(3) == 0)
                    shell("setfacl -m u:4321:rw -- '" + path + "' 2>/dev/null");
                const std::string dosAttrib = "0x20";
                if (pick(3) == 0)
                    ::setxattr(path.c_str(), "user.DOSATTRIB", dosAttrib.data(), dosAttrib.size(),
                               0);
            }
        }
        bbs.writeAreaDirectory(
            {"1 C:\\BBS\\A1 first", "2 C:\\BBS\\A2 second", "3 C:\\BBS\\A3 third"});
    }

    e2e::BbsFixture bbs;
};

struct ModeCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> rules;
};

const ModeCase MODES[] = {
    {"Delete", {}, {"C:\\BBS\\A1", "sale", "SUBJECT KILL_ALL", "END"}},
    {"MarkBagged", {"/MB"}, {"C:\\BBS\\A1", "e", "SUBJECT KILL_ALL", "END"}},
    {"ChangeTo", {}, {"C:\\BBS\\A2", "test", "SUBJECT CHANGE_TO Changed subject", "END"}},
    {"GlobalOverSeveralAreas",
     {},
     {"GLOBAL", "sale", "SUBJECT KILL_ALL", "sysop", "RECEIVER CHANGE_TO System Operator",
      "re:", "SUBJECT KILL_ALL", "END"}},
    {"KeepLast", {}, {"C:\\BBS\\A2", " ", "ANY KEEP_LAST 3", "END"}},
    {"EveryMessageOfAnArea", {}, {"C:\\BBS\\A3", "bike", "SUBJECT KILL_ALL", "END"}},
};

TEST_F(UndoRun, EveryModeIsPutBackByteForByteOnRandomTrees) {
    for (const ModeCase& mode : MODES) {
        for (const unsigned seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(std::string(mode.name) + " seed " + std::to_string(seed));
            bbs.dir.write("BBS/TOLVANE/.keep", "");
            randomTree(seed * 7 + static_cast<unsigned>(&mode - MODES));
            bbs.writeRules(mode.rules);
            const auto before = snapshot();
            std::vector<std::string> args = mode.args;
            args.push_back("/NOMETER");
            const auto ran = run(args);
            ASSERT_EQ(ran.exitCode, 0) << ran.err;
            ASSERT_NE(faults::treeDifferences(snapshot(), before), "")
                << "the run changed nothing: " << ran.err;
            const auto undone = run({"--undo"});
            EXPECT_EQ(undone.exitCode, 0) << undone.err;
            EXPECT_NE(undone.err.find("cullward: undone: run "), std::string::npos) << undone.err;
            EXPECT_EQ(faults::treeDifferences(snapshot(), before), "");
            // Applied twice, it changes nothing more.
            const auto again =
                run({"--undo=" +
                     undone.err.substr(undone.err.find("run ") + 4,
                                       undone.err.find(',') - undone.err.find("run ") - 4)});
            EXPECT_EQ(again.exitCode, 0) << again.err;
            EXPECT_NE(again.err.find("nothing to put back"), std::string::npos) << again.err;
            EXPECT_EQ(faults::treeDifferences(snapshot(), before), "");
            // The next tree starts afresh.
            ASSERT_TRUE(shell("rm -rf '" + bbs.bbs() + "'/A1 '" + bbs.bbs() + "'/A2 '" + bbs.bbs() +
                              "'/A3 '" + bbs.bbs("TOLVANE/UNDO") + "'"));
        }
    }
}

TEST_F(UndoRun, TwoRunsAreUndoneNewestFirst) {
    randomTree(11);
    const auto before = snapshot();
    bbs.writeRules({"GLOBAL", "sale", "SUBJECT KILL_ALL", "END"});
    ASSERT_EQ(run({"/NOMETER"}).exitCode, 0);
    const auto afterFirst = snapshot();
    bbs.writeRules({"GLOBAL", " ", "ANY KEEP_LAST 2", "hello", "SUBJECT CHANGE_TO Bye", "END"});
    ASSERT_EQ(run({"/NOMETER"}).exitCode, 0);
    ASSERT_NE(faults::treeDifferences(snapshot(), afterFirst), "");

    auto undone = run({"--undo"});
    EXPECT_EQ(undone.exitCode, 0) << undone.err;
    EXPECT_NE(undone.err.find("cullward: undone: run 2,"), std::string::npos) << undone.err;
    EXPECT_EQ(faults::treeDifferences(snapshot(), afterFirst), "");
    undone = run({"--undo"});
    EXPECT_EQ(undone.exitCode, 0) << undone.err;
    EXPECT_NE(undone.err.find("cullward: undone: run 1,"), std::string::npos) << undone.err;
    EXPECT_EQ(faults::treeDifferences(snapshot(), before), "");
    undone = run({"--undo"});
    EXPECT_EQ(undone.exitCode, 0);
    EXPECT_EQ(undone.err, "cullward: no run to undo\n");
}

std::string marker(int slot) {
    return std::string("\x18SOM") + static_cast<char>('0' + slot) + "\r\n";
}

// Thirty messages, every third for sale, message 29's block missing from
// its file; the run deletes the ten for sale.
class HostChangesSince : public UndoRun {
  protected:
    void SetUp() override {
        for (int n = 1; n <= 30; ++n)
            messages.push_back({"Sender", "All", n % 3 == 0 ? "bike for sale" : "hello", 0x01, 0});
        bbs.writeArea("A1", messages);
        std::string three;
        for (int n = 21; n <= 30; ++n) {
            if (n != 29)
                three += block(n);
        }
        writeText(3, three);
        bbs.writeRules({"C:\\BBS\\A1", "sale", "SUBJECT KILL_ALL", "END"});
        ctlBefore = bbs.read("A1/MESSAGE.CTL");
        ASSERT_EQ(run({"/NOMETER"}).exitCode, 0);
    }
    std::string textOf(int file) const {
        char name[32];
        std::snprintf(name, sizeof name, "A1/GTMSGS/%05d.MES", file);
        return bbs.read(name);
    }
    void writeText(int file, const std::string& bytes) {
        char name[32];
        std::snprintf(name, sizeof name, "BBS/A1/GTMSGS/%05d.MES", file);
        bbs.dir.write(name, bytes);
    }
    std::string block(int number) const {
        return e2e::BbsFixture::messageBlock(static_cast<unsigned>((number - 1) % 10),
                                             static_cast<uint16_t>(number), messages[number - 1]);
    }

    std::vector<FixtureMessage> messages;
    std::string ctlBefore;
};

TEST_F(HostChangesSince, ExactlyTheHostsChangesAreLeftAndNamed) {
    // The host reuses the record of message 3 for a new message; appends a
    // block for message 29's slot to file 3, which the run cut; and replaces
    // file 2 with one of its own that holds message 12's slot (the run cut
    // 12, 15 and 18).
    std::string ctl = bbs.read("A1/MESSAGE.CTL");
    const FixtureMessage fresh{"Host", "Someone", "new one", 0x01, 0};
    ctl.replace(2 * 128, 128, e2e::headerBytes(3, fresh));
    bbs.dir.write("BBS/A1/MESSAGE.CTL", ctl);
    const std::string hostsTwelve = marker(1) + "the host's own message 12\r\n";
    writeText(2, hostsTwelve);
    const std::string hostsTwentyNine = marker(8) + "the host's message 29\r\n";
    writeText(3, textOf(3) + hostsTwentyNine);

    const auto undone = run({"--undo", "/LOG"});
    EXPECT_EQ(undone.exitCode, 5) << undone.err;
    // Its block in the log: the header line, then its counts.
    const std::string log = bbs.read("TOLVANE/CULLWARD.LOG");
    const std::string counts = expectedlog::undoCounts(9, 3, 2);
    ASSERT_GE(log.size(), counts.size());
    EXPECT_EQ(log.substr(log.size() - counts.size()), counts);
    const std::string header = log.substr(0, log.size() - counts.size());
    const std::string headerEnd = expectedlog::undoHeaderEnd(1);
    ASSERT_GE(header.size(), headerEnd.size());
    EXPECT_EQ(header.substr(header.size() - headerEnd.size()), headerEnd);
    EXPECT_EQ(header.substr(0, 2), "\r\n");
    // The date and time as the run's header has them (the year since 1900).
    const std::string when = header.substr(2, header.size() - 2 - headerEnd.size());
    EXPECT_TRUE(
        std::regex_match(when, std::regex("[0-9]{2}-[0-9]{2}-[0-9]{2,3} [0-9]{2}:[0-9]{2}")))
        << when;
    EXPECT_EQ(undone.err,
              "cullward: left: C:\\BBS\\A1\\ #3: the host changed its header since\n"
              "cullward: left: C:\\BBS\\A1\\ #12: its slot in the text file holds "
              "another message now\n"
              "cullward: incomplete: run 1, 9 headers, 3 text files put back, 2 left\n");
    // The rest is back: every header but message 3's; message 3's text not
    // put back; 15 and 18 among the host's file 2; file 3 whole again
    // around the host's block.
    std::string expectedCtl = ctlBefore;
    expectedCtl.replace(2 * 128, 128, e2e::headerBytes(3, fresh));
    EXPECT_EQ(bbs.read("A1/MESSAGE.CTL"), expectedCtl);
    std::string one;
    for (int n = 1; n <= 10; ++n) {
        if (n != 3)
            one += block(n);
    }
    EXPECT_EQ(textOf(1), one);
    EXPECT_EQ(textOf(2), hostsTwelve + block(15) + block(18));
    std::string three;
    for (int n = 21; n <= 28; ++n)
        three += block(n);
    EXPECT_EQ(textOf(3), three + hostsTwentyNine + block(30));
}

TEST_F(UndoRun, AJournalAnotherAccountOwnsIsRefused) {
    if (!isRoot())
        GTEST_SKIP() << "giving the journal another owner needs root";
    bbs.writeArea("A1", {{"S", "R", "bike for sale", 0x01, 0}, {"S", "R", "hello", 0x01, 0}});
    bbs.writeRules({"C:\\BBS\\A1", "sale", "SUBJECT KILL_ALL", "END"});
    ASSERT_EQ(run({"/NOMETER"}).exitCode, 0);
    const auto after = snapshot();
    const std::string journal = bbs.bbs("TOLVANE/UNDO/00000001.JNL");
    const std::string journalBytes = bbs.read("TOLVANE/UNDO/00000001.JNL");
    // The BBS's account could have edited it to put back what it likes.
    ASSERT_EQ(::chown(journal.c_str(), 1234, 1234), 0);
    const auto refused = run({"--undo"});
    EXPECT_EQ(refused.exitCode, 5);
    EXPECT_EQ(refused.err,
              "cullward: C:\\BBS\\TOLVANE\\UNDO\\00000001.JNL cannot be read: owned "
              "by uid 1234, neither root nor the account that runs this; it is not "
              "undone, nothing more was changed\n");
    EXPECT_EQ(faults::treeDifferences(snapshot(), after), "");
    EXPECT_EQ(bbs.read("TOLVANE/UNDO/00000001.JNL"), journalBytes);
}

TEST_F(UndoRun, AJournalNamingAnAreaOutsideTheRootIsRefused) {
    // An area directory that lists an area beside the BBS root, not under it.
    bbs.dir.makeDir("OTHER");
    bbs.writeArea("../OTHER/A1", {{"S", "R", "bike for sale", 0x01, 0}});
    bbs.writeAreaDirectory({"1 C:\\OTHER\\A1 outside"});
    bbs.writeRules({"GLOBAL", "sale", "SUBJECT KILL_ALL", "END"});
    ASSERT_EQ(run({"/NOMETER"}).exitCode, 0);
    const std::string outside = bbs.dir.read("OTHER/A1/MESSAGE.CTL");
    ASSERT_EQ(outside[0], 1) << "the run deleted nothing there";
    const auto refused = run({"--undo"});
    EXPECT_EQ(refused.exitCode, 5);
    EXPECT_EQ(refused.err,
              "cullward: C:\\BBS\\TOLVANE\\UNDO\\00000001.JNL names an area outside "
              "the BBS root (C:\\OTHER\\A1\\): it is not undone, nothing was "
              "changed\n");
    EXPECT_EQ(bbs.dir.read("OTHER/A1/MESSAGE.CTL"), outside);
}

struct BadInput {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    const char* firstLine;
};

const BadInput BAD_INPUTS[] = {
    {"NoNumber",
     {"--undo=abc"},
     64,
     "cullward: invalid argument 'abc' for '--undo' (a run number, 1 or more)"},
    {"Zero",
     {"--undo=0"},
     64,
     "cullward: invalid argument '0' for '--undo' (a run number, 1 or more)"},
    {"WithCheck",
     {"--undo", "--check"},
     64,
     "cullward: option '--undo' cannot be used with '--check'"},
    {"WithMarkBagged", {"/MB", "--undo"}, 64, "cullward: option '--undo' cannot be used with /MB"},
    {"NoSuchRun",
     {"--undo=9"},
     64,
     "cullward: no journal of run 9 is kept in C:\\BBS\\TOLVANE\\UNDO (never made, or removed "
     "since): nothing to undo"},
};

TEST_F(UndoRun, BadInputsChangeNothing) {
    bbs.writeArea("A1", {{"S", "R", "bike for sale", 0x01, 0}, {"S", "R", "hello", 0x01, 0}});
    bbs.writeRules({"C:\\BBS\\A1", "sale", "SUBJECT KILL_ALL", "END"});
    // Before any run: nothing to undo.
    auto none = run({"--undo"});
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_EQ(none.err, "cullward: no run to undo\n");
    ASSERT_EQ(run({"/NOMETER"}).exitCode, 0);
    const auto after = snapshot();
    const auto tolvane = bbs.dir.list("BBS/TOLVANE");
    for (const BadInput& bad : BAD_INPUTS) {
        SCOPED_TRACE(bad.name);
        const auto refused = run(bad.args);
        EXPECT_EQ(refused.exitCode, bad.exitCode);
        EXPECT_EQ(refused.err.substr(0, refused.err.find('\n')), bad.firstLine);
        EXPECT_EQ(faults::treeDifferences(snapshot(), after), "");
        EXPECT_EQ(bbs.dir.list("BBS/TOLVANE"), tolvane);
    }
    // A dry run lists and changes nothing.
    const auto dry = run({"--undo", "--dry-run"});
    EXPECT_EQ(dry.exitCode, 0) << dry.err;
    EXPECT_EQ(dry.out,
              "would put back: C:\\BBS\\A1\\GTMSGS\\00001.MES\n"
              "would put back: C:\\BBS\\A1\\ #1\n");
    EXPECT_EQ(faults::treeDifferences(snapshot(), after), "");
}

}  // namespace
