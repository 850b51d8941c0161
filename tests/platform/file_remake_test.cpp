// Putting bytes back: a rewrite whose new contents are longer than the old
// (an undo's blocks put back among the kept ones), a cut that refuses the
// file it finds, and a removed file made again with the meta it had, linked
// in only where its name is still free.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_meta.h"
#include "platform/file_rewrite.h"
#include "platform/files.h"
#include "support/file_faults.h"
#include "support/test_platform.h"

namespace {

using platform::RemakeOutcome;
using platform::RewriteOutcome;

const char TEXT_NAME[] = "C:\\AREA\\00001.MES";
const char TEMPORARY_NAME[] = "C:\\AREA\\00001.$$$";
const char TEXT_FILE[] = "Area/00001.MES";
const char TEMPORARY_FILE[] = "Area/00001.$$$";

// Puts `bytes` in at offset `at` of the original.
class InsertAt : public platform::Cut {
  public:
    InsertAt(std::size_t at, std::string bytes) : at_(at), bytes_(std::move(bytes)) {}
    void take(std::string_view stretch, std::string& kept) override {
        if (!done_ && read_ + stretch.size() >= at_) {
            const std::size_t before = at_ - read_;
            kept.append(stretch.substr(0, before));
            kept.append(bytes_);
            kept.append(stretch.substr(before));
            done_ = true;
        } else {
            kept.append(stretch);
        }
        read_ += stretch.size();
    }
    void finish(std::string& kept) override {
        if (!done_)
            kept.append(bytes_);
        done_ = true;
    }

  private:
    std::size_t at_;
    std::string bytes_;
    std::size_t read_ = 0;
    bool done_ = false;
};

// Turns every 'a' into 'b': the length stays, the contents do not.
class Swap : public platform::Cut {
  public:
    void take(std::string_view stretch, std::string& kept) override {
        for (char c : stretch)
            kept.push_back(c == 'a' ? 'b' : c);
    }
    void finish(std::string&) override {}
    bool leftAsItWas(uint64_t, uint64_t) const override { return false; }
};

// Keeps everything but says the file is not the one it was made for.
class Refuses : public platform::Cut {
  public:
    void take(std::string_view stretch, std::string& kept) override {
        kept.append(stretch);
        kept.append("more");
    }
    void finish(std::string&) override {}
    const char* refusal() const override { return "the host changed it since"; }
};

// A temporary tree as drive C:, on every system.
class PutBack : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("CULLWARD_DRIVE_C", tmp.path().c_str(), 1);
        platform::clearNameCache();
        filefaults::reset();
        tmp.makeDir("Area");
    }
    void TearDown() override {
        filefaults::reset();
        platform::clearNameCache();
        unsetenv("CULLWARD_DRIVE_C");
    }
    testsupport::TempDir tmp;
    platform::RewriteResult rewrite(const platform::Rewrite& cut) {
        return platform::rewriteFile(TEXT_NAME, TEMPORARY_NAME, cut);
    }
    std::vector<std::string> onlyTheText() const { return {"00001.MES"}; }
};

TEST_F(PutBack, NewContentsLongerThanTheOldTakeTheFilesPlace) {
    // Small ones, held until the end, and ones past what is held back, whose
    // copy is written as the original is read.
    for (const std::size_t size : {std::size_t{10}, std::size_t{700 * 1024}}) {
        const std::string original(size, 'x');
        tmp.write(TEXT_FILE, original);
        const std::string block = "\x18SOM3\r\nput back\r\n";
        const auto result = rewrite([&] { return std::make_unique<InsertAt>(size / 2, block); });
        EXPECT_EQ(result.outcome, RewriteOutcome::Replaced) << size << result.reason;
        EXPECT_EQ(tmp.read(TEXT_FILE),
                  original.substr(0, size / 2) + block + original.substr(size / 2))
            << size;
        EXPECT_EQ(tmp.list("Area"), onlyTheText());
    }
}

TEST_F(PutBack, ContentsOfTheSameLengthAreWrittenWhenTheCutSaysTheyDiffer) {
    tmp.write(TEXT_FILE, "banana");
    const auto result = rewrite([] { return std::make_unique<Swap>(); });
    EXPECT_EQ(result.outcome, RewriteOutcome::Replaced) << result.reason;
    EXPECT_EQ(tmp.read(TEXT_FILE), "bbnbnb");
}

TEST_F(PutBack, ACutThatRefusesTheFileLeavesItAsItWas) {
    // Small (held in memory) and large (a copy already being written).
    for (const std::size_t size : {std::size_t{10}, std::size_t{700 * 1024}}) {
        const std::string original(size, 'q');
        tmp.write(TEXT_FILE, original);
        const auto result = rewrite([] { return std::make_unique<Refuses>(); });
        EXPECT_EQ(result.outcome, RewriteOutcome::Failed) << size;
        EXPECT_EQ(result.reason, "the host changed it since");
        EXPECT_EQ(tmp.read(TEXT_FILE), original);
        EXPECT_EQ(tmp.list("Area"), onlyTheText());
    }
}

// --- a removed file made again ---

platform::FileMeta ownMeta() {
    platform::FileMeta meta;
#ifndef _WIN32
    meta.uid = ::geteuid();
    meta.gid = ::getegid();
    meta.mode = 0640;
#endif
    return meta;
}

TEST_F(PutBack, ARemovedFileIsMadeAgainWithItsBytes) {
    const std::string bytes = "\x18SOM0\r\nfirst\r\n\x18SOM1\nbare LF\rstray\r\n";
    const auto result = platform::remakeFile(TEXT_NAME, TEMPORARY_NAME, bytes, ownMeta());
    ASSERT_EQ(result.outcome, RemakeOutcome::Made) << result.reason;
    EXPECT_EQ(tmp.read(TEXT_FILE), bytes);
    EXPECT_EQ(tmp.list("Area"), onlyTheText());
}

TEST_F(PutBack, AFileTheHostMadeAtTheNameSinceIsLeftAlone) {
    tmp.write(TEXT_FILE, "the host's own");
    const auto result = platform::remakeFile(TEXT_NAME, TEMPORARY_NAME, "the run's", ownMeta());
    EXPECT_EQ(result.outcome, RemakeOutcome::NameTaken);
    EXPECT_EQ(tmp.read(TEXT_FILE), "the host's own");
    EXPECT_EQ(tmp.list("Area"), onlyTheText());
}

}  // namespace
