// The purge on a filesystem that has no room for the copy: a 256 KiB tmpfs
// mounted over the area's directory and filled up, leaving nothing, a little,
// or just short of the copy. The header is marked deleted before the purge
// (the program's order), but the message-text file, which holds nine other
// messages, must stay byte for byte as it was, with no temporary file left.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#include "faults/base_checks.h"
#include "faults/program_process.h"

namespace {

using e2e::BbsFixture;
using e2e::FixtureMessage;

// Checks that a purge keeps its hands off the original text when the shortened copy cannot be
// completed. The fixture mounts the small filesystem first, then writes ten messages and their
// text blocks into it. The test uses up the free pages, runs the program headless and compares the
// header flags and the text file with what it built in memory. One case leaves ample room, which
// proves that the purge does cut the block when it can.
constexpr std::size_t PAGE_BYTES = 4096;
constexpr std::size_t LINES_PER_MESSAGE = 60;
constexpr uint16_t DELETED_MESSAGE = 5;

// A small tmpfs over a directory for as long as the object lives.
class SmallFilesystem {
  public:
    explicit SmallFilesystem(const std::string& dir) : dir_(dir) {
        if (mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0755") ==
            0) {
            mounted_ = true;
        } else {
            failure_ = std::strerror(errno);
        }
    }
    ~SmallFilesystem() {
        // Only a mount that succeeded is undone. MNT_DETACH unmounts lazily, so a file still open
        // inside does not make it fail.
        if (mounted_)
            umount2(dir_.c_str(), MNT_DETACH);
    }
    // A copy would unmount the same directory a second time.
    SmallFilesystem(const SmallFilesystem&) = delete;
    SmallFilesystem& operator=(const SmallFilesystem&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& failure() const { return failure_; }

  private:
    std::string dir_;
    bool mounted_ = false;
    std::string failure_;
};

std::size_t freeBytes(const std::string& dir) {
    struct statvfs st {};
    if (statvfs(dir.c_str(), &st) != 0)
        return 0;
    // f_bavail counts blocks of f_frsize bytes, so the product is in bytes.
    return static_cast<std::size_t>(st.f_bavail) * st.f_frsize;
}

// Returns true only if all the bytes were written. A short write is carried on from where it
// stopped; an error ends the loop and leaves a partial file, which is what the filler relies on.
bool writeFile(const std::string& path, std::size_t bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const std::string chunk(PAGE_BYTES, 'R');
    std::size_t done = 0;
    while (done < bytes) {
        const ssize_t n = write(fd, chunk.data(), std::min(chunk.size(), bytes - done));
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    close(fd);
    return done == bytes;
}

// Fills the filesystem up to its last page, then gives back exactly
// pagesLeft pages.
void fillLeaving(const std::string& dir, std::size_t pagesLeft) {
    // The reserve has to claim its pages before the filler takes the rest, since deleting it
    // afterwards is what frees exactly that many.
    const std::string reserve = dir + "/reserve";
    if (pagesLeft > 0) {
        ASSERT_TRUE(writeFile(reserve, pagesLeft * PAGE_BYTES));
    }
    writeFile(dir + "/filler", 1u << 30);  // ends with ENOSPC
    ASSERT_LT(freeBytes(dir), PAGE_BYTES) << "the filesystem did not fill up";
    if (pagesLeft > 0)
        unlink(reserve.c_str());
    ASSERT_EQ(freeBytes(dir), pagesLeft * PAGE_BYTES);
}

// Slot must stay within 0 to 9 to give one digit. Messages 1 to 9 take 7 + 60 * 72 = 4327 bytes
// each, and message 10 takes 4387 because its number has two digits.
std::string bigBlock(unsigned slot, uint16_t number) {
    std::string block = "\x18SOM";
    block += static_cast<char>('0' + slot);
    block += "\r\n";
    for (std::size_t line = 1; line <= LINES_PER_MESSAGE; ++line) {
        char text[96];
        std::snprintf(text, sizeof text, "Message %u, line %02zu: %s\r\n", number, line,
                      "the quick brown fox jumps over the lazy dog and on");
        block += text;
    }
    return block;
}

struct DiskCase {
    const char* name;
    int pagesLeft;  // -1: not filled at all
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of DiskCase.
void PrintTo(const DiskCase& c, std::ostream* os) {
    *os << c.name;
}

class FullDisk : public ::testing::TestWithParam<DiskCase> {
  protected:
    void SetUp() override {
        bbs.dir.makeDir("BBS/FULL");
        // The mount comes before any file of the area is written, as it would hide whatever the
        // directory already held.
        disk = std::make_unique<SmallFilesystem>(bbs.bbs("FULL"));
        if (!disk->mounted())
            GTEST_SKIP() << "cannot mount a tmpfs over the area (" << disk->failure()
                         << "): that needs root; the purge's injected write failure in "
                            "the message-base tests covers the same path";
        for (uint16_t n = 1; n <= 10; ++n)
            messages.push_back({"Caller " + std::to_string(n), "All",
                                n == DELETED_MESSAGE ? "PURGE ME" : "Keep me", 0x01});
        bbs.writeArea("FULL", messages);
        for (uint16_t n = 1; n <= 10; ++n)
            text += bigBlock(n - 1u, n);
        bbs.dir.write("BBS/FULL/GTMSGS/00001.MES", text);
        bbs.writeRules({"C:\\BBS\\FULL", "purge", "SUBJECT KILL_ALL", "END"});
    }

    // The remaining blocks keep their slot digits and numbers: without message 5, slot 3 is
    // followed directly by slot 5.
    std::string textWithout(uint16_t number) const {
        std::string out;
        for (uint16_t n = 1; n <= 10; ++n) {
            if (n != number)
                out += bigBlock(n - 1u, n);
        }
        return out;
    }

    BbsFixture bbs;
    std::unique_ptr<SmallFilesystem> disk;  // unmounted before the tree is removed
    std::vector<FixtureMessage> messages;
    std::string text;
};

TEST_P(FullDisk, PurgeLeavesTheTextFileAsItWas) {
    const DiskCase& c = GetParam();
    const std::size_t copyBytes = textWithout(DELETED_MESSAGE).size();
    if (c.pagesLeft >= 0) {
        ASSERT_LT(static_cast<std::size_t>(c.pagesLeft) * PAGE_BYTES, copyBytes)
            << "the copy would fit";
        fillLeaving(bbs.bbs("FULL"), static_cast<std::size_t>(c.pagesLeft));
        if (HasFatalFailure())
            return;
    }
    const faults::HeadlessRun run = faults::runHeadless(bbs, {"/LOG"});
    // A text the full disk kept in place is work not done: the run is incomplete.
    EXPECT_EQ(run.exitCode, c.pagesLeft < 0 ? 0 : 5) << run.err;

    const std::vector<bool> deleted = faults::deletedRecords(bbs, "FULL", messages);
    for (std::size_t i = 0; i < deleted.size(); ++i)
        EXPECT_EQ(deleted[i], i + 1 == DELETED_MESSAGE) << "record " << i + 1;
    const std::string after = bbs.read("FULL/GTMSGS/00001.MES");
    if (c.pagesLeft < 0) {
        EXPECT_EQ(after, textWithout(DELETED_MESSAGE)) << "with room, the block is cut out";
    } else {
        EXPECT_EQ(after, text) << "a copy that did not fit must not replace the text";
    }
    faults::expectNoTemporaryFiles(bbs, "FULL");
}

// The copy is 8 * 4327 + 4387 = 39003 bytes and needs ten pages; nine hold 36864.
INSTANTIATE_TEST_SUITE_P(Room, FullDisk,
                         ::testing::Values(DiskCase{"NoPageLeft", 0}, DiskCase{"TwoPagesLeft", 2},
                                           DiskCase{"OnePageShortOfTheCopy", 9},
                                           DiskCase{"RoomEnough", -1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
