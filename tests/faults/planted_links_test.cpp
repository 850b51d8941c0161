// Links the BBS's own account planted in a tree it owns, met by a night run
// as root: an area's GTMSGS, the area directory itself and TOLVANE made links
// to directories outside the tree that hold root's own files. None of them is
// followed: nothing behind it is read or written, the run goes on as for a
// name that cannot be opened, and stderr names the link, its owner and the
// command that mends it. A link root made is followed as ever.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/bbs_fixture.h"
#include "faults/base_checks.h"
#include "faults/program_process.h"
#include "platform/link_trust.h"

namespace {

using e2e::BbsFixture;
using e2e::FixtureMessage;

constexpr uid_t NOBODY = 65534;
constexpr gid_t NOGROUP = 65534;

// Every entry under path (itself included) given to the owner, links themselves.
void chownTree(const std::string& path, uid_t uid, gid_t gid) {
    ASSERT_EQ(::lchown(path.c_str(), uid, gid), 0) << path;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
        ASSERT_EQ(::lchown(entry.path().c_str(), uid, gid), 0) << entry.path();
}

struct FileState {
    std::string bytes;
    uid_t uid = 0;
    mode_t mode = 0;
    bool operator==(const FileState&) const = default;
};

void PrintTo(const FileState& s, std::ostream* os) {
    *os << s.bytes.size() << " bytes, uid " << s.uid << ", mode " << std::oct << s.mode << std::dec;
}

FileState stateOf(const BbsFixture& bbs, const std::string& relative) {
    FileState state;
    struct stat st {};
    if (::lstat(bbs.dir.file(relative).c_str(), &st) != 0)
        return state;
    state.bytes = bbs.dir.read(relative);
    state.uid = st.st_uid;
    state.mode = st.st_mode & 07777;
    return state;
}

// The line the run says of the link at the tree's `relative` (a host path
// below BBS), owned by nobody.
std::string refusalLine(const BbsFixture& bbs, const std::string& dosLink,
                        const std::string& relative) {
    // getpwuid's answer lasts until its next call: copied at once.
    const passwd* self = ::getpwuid(::geteuid());
    const std::string selfName = self != nullptr ? self->pw_name : "0";
    const passwd* owner = ::getpwuid(NOBODY);
    const std::string ownerText =
        owner != nullptr ? std::string(owner->pw_name) + " (uid 65534)" : std::string("uid 65534");
    return "cullward: " +
           platform::detail::linkRefusalText(dosLink, ownerText,
                                             "chown -h " + selfName + " " + bbs.bbs(relative)) +
           "\n";
}

class PlantedLinks : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "a tree owned by another account, and links it owns, need root";
        messages = {{"John Smith", "All", "For sale: bike"},
                    {"Mary Jones", "Sysop", "Weather"},
                    {"Ann Lee", "All", "Old bike"}};
        bbs.writeArea("AREA1", messages);
        bbs.writeAreaDirectory({"1 C:\\BBS\\AREA1 First area"});
        bbs.writeRules({"C:\\BBS\\AREA1", "bike", "SUBJECT KILL_ALL", "END"});
        bbs.dir.makeDir("outside");
    }

    // A root-owned 0600 copy of the tree's `relative` at outside/`name`.
    void rootCopy(const std::string& relative, const std::string& name) const {
        bbs.dir.write("outside/" + name, bbs.read(relative));
        ASSERT_EQ(::chown(bbs.dir.file("outside/" + name).c_str(), 0, 0), 0);
        ASSERT_EQ(::chmod(bbs.dir.file("outside/" + name).c_str(), 0600), 0);
    }

    // The tree's `relative` made a link to outside/`target`, owned by uid;
    // the tree (BBS and everything in it) then given to nobody but that link.
    void plant(const std::string& relative, const std::string& target, uid_t uid) const {
        std::filesystem::remove_all(bbs.bbs(relative));
        std::filesystem::create_directory_symlink(bbs.dir.file("outside/" + target),
                                                  bbs.bbs(relative));
        chownTree(bbs.bbs(), NOBODY, NOGROUP);
        ASSERT_EQ(::lchown(bbs.bbs(relative).c_str(), uid, 0), 0);
    }

    std::vector<FileState> outsideFiles() const {
        std::vector<FileState> files;
        for (const std::string& name : bbs.dir.list("outside"))
            files.push_back(stateOf(bbs, "outside/" + name));
        return files;
    }

    std::string said(const faults::HeadlessRun& run) const { return "stderr:\n" + run.err; }

    BbsFixture bbs;
    std::vector<FixtureMessage> messages;
};

TEST_F(PlantedLinks, MessageTextFolderLinkIsNotFollowed) {
    rootCopy("AREA1/GTMSGS/00001.MES", "00001.MES");
    plant("AREA1/GTMSGS", "", NOBODY);
    const std::vector<FileState> before = outsideFiles();
    const faults::HeadlessRun run = faults::runHeadless(bbs, {});
    EXPECT_EQ(outsideFiles(), before) << "a file behind the link was changed";
    EXPECT_EQ(bbs.dir.list("outside"), std::vector<std::string>{"00001.MES"});
    // The headers are the tree's own: the area is worked on, its texts left.
    EXPECT_EQ(faults::deletedRecords(bbs, "AREA1", messages),
              (std::vector<bool>{true, false, true}));
    EXPECT_NE(run.err.find(refusalLine(bbs, "C:\\BBS\\AREA1\\GTMSGS", "AREA1/GTMSGS")),
              std::string::npos)
        << said(run);
    EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 5) << run.exitCode;
}

TEST_F(PlantedLinks, AreaDirectoryLinkIsPassedOverAsAnAreaThatCannotBeOpened) {
    bbs.dir.makeDir("outside/area/GTMSGS");
    rootCopy("AREA1/MESSAGE.CTL", "area/MESSAGE.CTL");
    rootCopy("AREA1/GTMSGS/00001.MES", "area/GTMSGS/00001.MES");
    plant("AREA1", "area", NOBODY);
    const FileState header = stateOf(bbs, "outside/area/MESSAGE.CTL");
    const FileState text = stateOf(bbs, "outside/area/GTMSGS/00001.MES");
    const faults::HeadlessRun run = faults::runHeadless(bbs, {});
    EXPECT_EQ(stateOf(bbs, "outside/area/MESSAGE.CTL"), header);
    EXPECT_EQ(stateOf(bbs, "outside/area/GTMSGS/00001.MES"), text);
    EXPECT_EQ(bbs.dir.list("outside/area/GTMSGS"), std::vector<std::string>{"00001.MES"});
    const std::string refusal = refusalLine(bbs, "C:\\BBS\\AREA1", "AREA1");
    // The alert names the header file and, as its reason, the link.
    const std::string alert = "cullward: Error Opening C:\\BBS\\AREA1\\MESSAGE.CTL: " +
                              refusal.substr(std::string("cullward: ").size());
    EXPECT_NE(run.err.find(alert), std::string::npos) << said(run);
    EXPECT_NE(run.out.find("Error Opening"), std::string::npos);
    EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 5) << run.exitCode;
}

// The log and the working copy of the area directory live in TOLVANE: with
// the link refused there is neither, and a file of their names behind it is
// neither appended to nor removed. The rule file comes from elsewhere here,
// so that the run gets to both.
TEST_F(PlantedLinks, LogFolderLinkKeepsNoLogAndNoWorkingCopyThere) {
    bbs.dir.write("BBS/RULES.CNF", "GLOBAL\r\nbike\r\nSUBJECT KILL_ALL\r\nEND\r\n");
    bbs.dir.write("outside/CULLWARD.LOG", "root's own log\r\n");
    bbs.dir.write("outside/$$CW$$.$$$", "root's own file\r\n");
    for (const char* name : {"outside/CULLWARD.LOG", "outside/$$CW$$.$$$"}) {
        ASSERT_EQ(::chown(bbs.dir.file(name).c_str(), 0, 0), 0);
        ASSERT_EQ(::chmod(bbs.dir.file(name).c_str(), 0600), 0);
    }
    plant("TOLVANE", "", NOBODY);
    const std::vector<FileState> before = outsideFiles();
    // Without a journal, which cannot be kept behind the refused link
    // either (a run that keeps one would change nothing).
    const faults::HeadlessRun run =
        faults::runHeadless(bbs, {"/LOG", "/C:C:\\BBS\\RULES.CNF", "--no-journal"});
    EXPECT_EQ(outsideFiles(), before) << "a file behind the link was changed";
    EXPECT_EQ(bbs.dir.list("outside"), (std::vector<std::string>{"$$CW$$.$$$", "CULLWARD.LOG"}));
    // The area directory is read where it lies; the rules run.
    EXPECT_EQ(faults::deletedRecords(bbs, "AREA1", messages),
              (std::vector<bool>{true, false, true}));
    const std::string refusal = refusalLine(bbs, "C:\\BBS\\TOLVANE", "TOLVANE");
    EXPECT_NE(run.err.find(refusal), std::string::npos) << said(run);
    EXPECT_NE(run.err.find("Unable To Open C:\\BBS\\TOLVANE\\CULLWARD.LOG"), std::string::npos)
        << said(run);
}

TEST_F(PlantedLinks, RuleFileBehindALogFolderLinkCannotBeOpened) {
    bbs.dir.write("outside/CULLWARD.CNF", bbs.read("TOLVANE/CULLWARD.CNF"));
    bbs.dir.write("outside/$$CW$$.$$$", "root's own file\r\n");
    plant("TOLVANE", "", NOBODY);
    const std::vector<FileState> before = outsideFiles();
    const faults::HeadlessRun run = faults::runHeadless(bbs, {});
    EXPECT_EQ(run.exitCode, 2) << said(run);
    EXPECT_EQ(outsideFiles(), before);
    EXPECT_EQ(faults::deletedRecords(bbs, "AREA1", messages),
              (std::vector<bool>{false, false, false}));
    const std::string refusal = refusalLine(bbs, "C:\\BBS\\TOLVANE", "TOLVANE");
    EXPECT_NE(run.err.find("cullward: UNABLE TO OPEN CONFIG FILE C:\\BBS\\TOLVANE\\CULLWARD.CNF: " +
                           refusal.substr(std::string("cullward: ").size())),
              std::string::npos)
        << said(run);
}

// The sysop's own setup: areas kept on another disk through a link root made.
TEST_F(PlantedLinks, LinkRootMadeIsFollowed) {
    bbs.dir.makeDir("outside/area/GTMSGS");
    bbs.dir.write("outside/area/MESSAGE.CTL", bbs.read("AREA1/MESSAGE.CTL"));
    bbs.dir.write("outside/area/GTMSGS/00001.MES", bbs.read("AREA1/GTMSGS/00001.MES"));
    const std::string keptText = BbsFixture::messageBlock(1, 2, messages[1]);
    plant("AREA1", "area", 0);
    const faults::HeadlessRun run = faults::runHeadless(bbs, {});
    EXPECT_EQ(run.exitCode, 0) << said(run);
    EXPECT_EQ(run.err.find("not followed"), std::string::npos) << said(run);
    EXPECT_EQ(bbs.dir.read("outside/area/GTMSGS/00001.MES"), keptText);
    EXPECT_EQ(faults::deletedRecords(bbs, "AREA1", messages),
              (std::vector<bool>{true, false, true}));
}

}  // namespace
