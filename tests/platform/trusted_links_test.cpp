// The walk every open of the file layer goes through: a symlink on the way
// (a directory or the file's own name) is followed only when root or the
// user the program runs as owns it. Anyone else's is refused as a name that
// cannot be opened, with the refusal's line; nothing behind it is read,
// written or removed. The tree is drive C:, as root; links are given their
// owners with lchown.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "file_test_helpers.h"
#include "platform/file_rewrite.h"
#include "platform/files.h"
#include "platform/link_trust.h"
#include "support/file_faults.h"

namespace {

constexpr uid_t NOBODY = 65534;
constexpr gid_t NOGROUP = 65534;
constexpr uid_t STRANGER = 4321;  // an account that is neither root nor the runner

const std::string VICTIM = "root's own bytes\r\n";

class TrustedLinks : public filetest::DriveTest {
  protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "links owned by other accounts need root to make";
        DriveTest::SetUp();
        platform::clearLinkRefusals();
        tmp.makeDir("Area");
        tmp.write("outside/F.TXT", VICTIM);
        ASSERT_EQ(::chmod(tmp.file("outside/F.TXT").c_str(), 0600), 0);
    }

    // tmp's `relative` made a link to `target` (as written into the link),
    // owned by uid.
    void link(const std::string& target, const std::string& relative, uid_t uid) const {
        std::filesystem::create_symlink(target, tmp.file(relative));
        ASSERT_EQ(::lchown(tmp.file(relative).c_str(), uid, NOGROUP), 0);
    }

    static bool opens(const std::string& dosName) {
        platform::TextStream in;
        return in.open(dosName, platform::TextMode::Read) && in.getChar() == VICTIM[0];
    }
};

TEST_F(TrustedLinks, LinkOnTheWayIsFollowedOnlyWhenRootOwnsIt) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links;  // target, at
        uid_t owner;                                             // of the last link made
        const char* dosName;
        const char* refusedLink;  // nullptr: opened
    };
    const std::string outside = tmp.file("outside");
    const Case cases[] = {
        {"a directory, by an absolute target",
         {{outside, "Area/SUB"}},
         NOBODY,
         "C:\\AREA\\SUB\\F.TXT",
         "C:\\Area\\SUB"},
        {"the same link root's", {{outside, "Area/SUB"}}, 0, "C:\\AREA\\SUB\\F.TXT", nullptr},
        {"a directory, by a relative target",
         {{"../outside", "Area/SUB"}},
         STRANGER,
         "C:\\AREA\\SUB\\F.TXT",
         "C:\\Area\\SUB"},
        {"the same link root's", {{"../outside", "Area/SUB"}}, 0, "C:\\AREA\\SUB\\F.TXT", nullptr},
        {"the file's own name",
         {{outside + "/F.TXT", "Area/F.TXT"}},
         NOBODY,
         "C:\\AREA\\F.TXT",
         "C:\\Area\\F.TXT"},
        {"the same link root's",
         {{outside + "/F.TXT", "Area/F.TXT"}},
         0,
         "C:\\AREA\\F.TXT",
         nullptr},
        {"root's link to one planted beside it",
         {{outside, "HOP"}, {tmp.file("HOP"), "Area/SUB"}},
         NOBODY,
         "C:\\AREA\\SUB\\F.TXT",
         "C:\\Area\\SUB"},
        {"a planted link to one of root's",
         {{outside, "HOP"}, {tmp.file("HOP"), "Area/SUB"}},
         0,
         "C:\\AREA\\SUB\\F.TXT",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* name : {"Area/SUB", "Area/F.TXT", "HOP"})
            std::filesystem::remove(tmp.file(name));
        platform::clearNameCache();
        platform::clearLinkRefusals();
        for (std::size_t i = 0; i < c.links.size(); ++i) {
            const bool last = i + 1 == c.links.size();
            link(c.links[i].first, c.links[i].second, last ? c.owner : 0);
        }
        errno = 0;
        const bool opened = opens(c.dosName);
        EXPECT_EQ(opened, c.refusedLink == nullptr);
        if (c.refusedLink != nullptr) {
            EXPECT_EQ(errno, platform::LINK_REFUSED);
            EXPECT_EQ(platform::lastLinkRefusal().rfind(
                          std::string(c.refusedLink) + ": link owned by ", 0),
                      0u)
                << platform::lastLinkRefusal();
        }
        EXPECT_EQ(tmp.read("outside/F.TXT"), VICTIM);
    }
}

// Every kind of use the file layer makes of a name, through a directory link
// the account planted: nothing behind it is created, written or removed.
TEST_F(TrustedLinks, NothingBehindARefusedLinkIsWrittenOrRemoved) {
    link(tmp.file("outside"), "Area/SUB", NOBODY);
    tmp.write("outside/MESSAGE.CTL", std::string(128, 'h'));
    tmp.write("outside/OLD.$$$", "old");
    const auto before = tmp.list("outside");
    struct Use {
        const char* what;
        std::function<bool()> use;
    };
    const Use uses[] = {
        {"read", [] { return opens("C:\\AREA\\SUB\\F.TXT"); }},
        {"append",
         [] {
             platform::TextStream log;
             return log.open("C:\\AREA\\SUB\\F.TXT", platform::TextMode::Append);
         }},
        {"write anew",
         [] {
             platform::TextStream out;
             return out.open("C:\\AREA\\SUB\\NEW.TXT", platform::TextMode::Write);
         }},
        {"records",
         [] {
             platform::RecordFile records;
             return records.open("C:\\AREA\\SUB\\MESSAGE.CTL");
         }},
        {"remove", [] { return platform::removeFile("C:\\AREA\\SUB\\OLD.$$$"); }},
        {"rename out",
         [] { return platform::renameFile("C:\\AREA\\SUB\\OLD.$$$", "C:\\AREA\\X"); }},
        {"replace",
         [] { return platform::replaceFile("C:\\AREA\\SUB\\OLD.$$$", "C:\\AREA\\SUB\\F.TXT"); }},
        {"make a directory", [] { return platform::makeDirectory("C:\\AREA\\SUB\\NEWDIR"); }},
        {"exists", [] { return platform::fileExists("C:\\AREA\\SUB\\F.TXT"); }},
        {"rewrite",
         [] {
             const platform::RewriteResult result = platform::rewriteFile(
                 "C:\\AREA\\SUB\\F.TXT", "C:\\AREA\\SUB\\F.$$$", [] { return nullptr; });
             return result.outcome != platform::RewriteOutcome::Failed ||
                    result.reason.find("link owned by") == std::string::npos;
         }},
    };
    for (const Use& u : uses) {
        SCOPED_TRACE(u.what);
        platform::clearLinkRefusals();
        EXPECT_FALSE(u.use());
        EXPECT_NE(platform::lastLinkRefusal().find("C:\\Area\\SUB: link owned by nobody"),
                  std::string::npos)
            << platform::lastLinkRefusal();
        EXPECT_EQ(tmp.list("outside"), before);
        EXPECT_EQ(tmp.read("outside/F.TXT"), VICTIM);
        EXPECT_EQ(tmp.read("outside/OLD.$$$"), "old");
    }
    EXPECT_FALSE(tmp.exists("Area/X"));
}

// The README's safer setup: the night runs as the BBS's own account, whose
// links lead nowhere it could not go itself. Its own links and root's are
// followed; a third account's are not.
TEST_F(TrustedLinks, RunAsTheLinksOwnerFollowsIt) {
    tmp.write("theirs/F.TXT", VICTIM);
    for (const char* path : {"", "Area", "theirs", "theirs/F.TXT"})
        ASSERT_EQ(::chown(tmp.file(path).c_str(), NOBODY, NOGROUP), 0) << path;
    link(tmp.file("theirs"), "Area/OWN", NOBODY);
    link(tmp.file("theirs"), "Area/ROOTS", 0);
    link(tmp.file("theirs"), "Area/OTHER", STRANGER);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(NOGROUP) != 0 || ::setuid(NOBODY) != 0)
            ::_exit(3);
        int failed = 0;
        if (!opens("C:\\AREA\\OWN\\F.TXT"))
            failed |= 4;
        if (!opens("C:\\AREA\\ROOTS\\F.TXT"))
            failed |= 8;
        if (opens("C:\\AREA\\OTHER\\F.TXT") || errno != platform::LINK_REFUSED)
            failed |= 16;
        // The fix names the account that runs.
        if (platform::lastLinkRefusal().find("if it is yours: chown -h nobody ") ==
            std::string::npos)
            failed |= 32;
        ::_exit(failed);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "3: could not drop root; 4: own link, 8: root's link not followed; 16: a third "
           "account's followed; 32: the fix did not name the runner";
}

// Cuts the first byte.
class CutFirst : public platform::Cut {
  public:
    void take(std::string_view stretch, std::string& kept) override {
        kept.append(first_ && !stretch.empty() ? stretch.substr(1) : stretch);
        first_ = first_ && stretch.empty();
    }
    void finish(std::string&) override {}

  private:
    bool first_ = true;
};

// The account swaps the text directory for a link while the batch's copy
// waits. Before the commit's check, the commit finds the directory replaced
// and the walk that would open it anew meets the link and refuses it; after
// it, the directory held open is the one the copy takes its place in, which
// is the tree's own wherever it was moved. Either way nothing behind the
// link is touched.
TEST_F(TrustedLinks, DirectoryReplacedByALinkDuringABatchIsCaught) {
    filefaults::fakeFileSystemType(0xEF53);
    for (const bool beforeTheCheck : {true, false}) {
        SCOPED_TRACE(beforeTheCheck ? "swapped before the commit" : "swapped during the commit");
        std::filesystem::remove_all(tmp.file("Area"));
        tmp.write("Area/GTMSGS/00001.MES", VICTIM);
        tmp.write("outside/00001.MES", VICTIM);
        ASSERT_EQ(::chmod(tmp.file("outside/00001.MES").c_str(), 0600), 0);
        platform::clearNameCache();
        const auto swap = [&] {
            std::filesystem::rename(tmp.file("Area/GTMSGS"), tmp.file("Area/MOVED"));
            link(tmp.file("outside"), "Area/GTMSGS", NOBODY);
        };
        bool swapped = false;
        filefaults::beforeRewriteReplace([&] {
            if (!beforeTheCheck && !swapped)
                swap();
            swapped = true;
        });
        std::vector<std::string> notes;
        {
            platform::RewriteBatch batch([&](std::string_view name, const std::string& reason) {
                notes.push_back(std::string(name) + ": " + reason);
            });
            const platform::RewriteResult result = platform::rewriteFile(
                "C:\\AREA\\GTMSGS\\00001.MES", "C:\\AREA\\GTMSGS\\00001.$$$",
                [] { return std::make_unique<CutFirst>(); }, &batch);
            EXPECT_EQ(result.outcome, platform::RewriteOutcome::Batched);
            if (beforeTheCheck)
                swap();
            batch.commit();
        }
        filefaults::beforeRewriteReplace({});
        EXPECT_EQ(tmp.read("outside/00001.MES"), VICTIM);
        EXPECT_EQ(tmp.list("outside"), (std::vector<std::string>{"00001.MES", "F.TXT"}));
        if (beforeTheCheck) {
            EXPECT_EQ(tmp.read("Area/MOVED/00001.MES"), VICTIM);
            ASSERT_EQ(notes.size(), 1u);
            EXPECT_NE(notes[0].find("C:\\Area\\GTMSGS: link owned by nobody"), std::string::npos)
                << notes[0];
        } else {
            EXPECT_EQ(tmp.read("Area/MOVED/00001.MES"), VICTIM.substr(1));
            EXPECT_EQ(notes, std::vector<std::string>{});
        }
        EXPECT_EQ(tmp.list("Area/MOVED"), std::vector<std::string>{"00001.MES"});
    }
}

}  // namespace
