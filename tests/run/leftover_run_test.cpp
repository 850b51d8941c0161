// A whole run removes the copy a killed run left beside a whole text file,
// in the area it writes in; a dry run leaves it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "msgbase/purge.h"
#include "platform/exit_notes.h"
#include "run/run_control.h"
#include "run/run_fixture.h"

namespace {

// A header record as the host writes it.
std::string headerRecord(uint16_t number, const char* subject) {
    std::string rec(128, '\0');
    rec[1] = static_cast<char>(number & 0xFF);
    rec[2] = static_cast<char>(number >> 8);
    std::memcpy(&rec[65], subject, std::strlen(subject));
    return rec;
}

const std::string TEXT_1 = "\x18SOM0\r\nfirst\r\n";
const std::string TEXT_11 = "\x18SOM0\r\nfor sale\r\n\x18SOM1\r\nkept\r\n";
const std::string LEFTOVER = "\x18SOM0\r\nfirst, as a killed run's copy\r\n";

int64_t nanoseconds(const struct timespec& t) {
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

class LeftoverRunTest : public RunTest {
  protected:
    void SetUp() override {
        RunTest::SetUp();
        platform::clearExitNotes();
    }
    void TearDown() override {
        platform::clearExitNotes();
        RunTest::TearDown();
    }

    // Message 1 is long deleted, its text still in 00001.MES, where a night
    // killed between its copy's naming and its rename left 00001.$$$; the
    // rule deletes message 11, in 00002.MES.
    void writeArea() {
        dir.write("BBS/AREA1/MESSAGE.CTL", headerRecord(1, "gone") + headerRecord(11, "FOR SALE"));
        std::string deleted = dir.read("BBS/AREA1/MESSAGE.CTL");
        deleted[0] = 1;
        dir.write("BBS/AREA1/MESSAGE.CTL", deleted);
        dir.write("BBS/AREA1/GTMSGS/00001.MES", TEXT_1);
        dir.write("BBS/AREA1/GTMSGS/00002.MES", TEXT_11);
        dir.write("BBS/AREA1/GTMSGS/00001.$$$", LEFTOVER);
        const std::string leftover = dir.file("BBS/AREA1/GTMSGS/00001.$$$");
        const timespec longAgo[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, leftover.c_str(), longAgo, 0), 0);
        // The night after: its start is later than the leftover's last change.
        struct stat st {};
        ASSERT_EQ(::lstat(leftover.c_str(), &st), 0);
        context.leftovers = LeftoverSweep(
            platform::FileStamp{std::max(nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)) + 1});
        dir.write("BBS/TOLVANE/CULLWARD.CNF",
                  "C:\\BBS\\AREA1\r\nfor sale\r\nSUBJECT KILL_ALL\r\nEND\r\n");
    }

    int run(std::vector<std::string> words) {
        Arguments args(std::move(words));
        EXPECT_EQ(parseSwitches(args.argc(), args.argv(), context.options), SwitchesRead::Run);
        return runCullward(context);
    }
};

TEST_F(LeftoverRunTest, RealRunRemovesTheLeftoverAndSaysSo) {
    writeArea();
    EXPECT_EQ(run({}), 0);
    EXPECT_EQ(dir.list("BBS/AREA1/GTMSGS"), (std::vector<std::string>{"00001.MES", "00002.MES"}));
    EXPECT_EQ(dir.read("BBS/AREA1/GTMSGS/00001.MES"), TEXT_1);
    EXPECT_EQ(dir.read("BBS/AREA1/GTMSGS/00002.MES"), "\x18SOM1\r\nkept\r\n");
    EXPECT_EQ(platform::exitNotes(),
              leftoverCopyNote({"C:\\BBS\\AREA1\\GTMSGS\\00001.$$$", 0}) + "\n");
}

TEST_F(LeftoverRunTest, DryRunLeavesTheLeftover) {
    writeArea();
    EXPECT_EQ(run({"/DRY"}), 0);
    EXPECT_EQ(dir.read("BBS/AREA1/GTMSGS/00001.$$$"), LEFTOVER);
    EXPECT_EQ(dir.read("BBS/AREA1/GTMSGS/00002.MES"), TEXT_11);
    EXPECT_EQ(platform::exitNotes(), "");
}

}  // namespace
