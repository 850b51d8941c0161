// Promises about the message texts a scan cuts that no other test would miss
// if they broke: a failed purge is named on stderr, with a DEL byte of the
// area's name shown as '?'; the texts gathered so far are cut before an alert
// shows; a text file changed under the copy without changing its size is
// still seen as changed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "msgbase/purge.h"
#include "msgbase/rule_words.h"
#include "msgbase_fixture.h"
#include "platform/exit_notes.h"
#include "platform/file_rewrite.h"
#include "support/file_faults.h"

namespace {

using msgtest::makeHeader;
using msgtest::marker;

std::string block(int slot) {
    return marker(slot) + "Message " + std::to_string(slot) + "\r\n";
}

class TextFilePromisesTest : public msgtest::AreaTest {
  protected:
    TextFilePromisesTest() { platform::clearExitNotes(); }
    ~TextFilePromisesTest() override { platform::clearExitNotes(); }
};

TEST_F(TextFilePromisesTest, AScansFailedPurgeIsNamedOnStandardError) {
    struct Case {
        const char* what;
        std::string areaDir;  // "" for the fixture's own area
        std::string shownAs;
    };
    const Case cases[] = {
        {"the area's own name", "",
         "GTMSGS\\00001.MES: message text left in place: the copy "
         "could not take the file's place"},
        {"a DEL byte in the area's name",
         "AR\x7F"
         "EA",
         "/AR?EA/GTMSGS\\00001.MES: message text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::clearExitNotes();
        const std::string dir = c.areaDir.empty() ? "" : c.areaDir + "/";
        if (!c.areaDir.empty()) {
            tmp.makeDir(c.areaDir);
            tmp.makeDir(dir + "GTMSGS");
            storeField(context.rule.areaPath, tmp.path() + "/" + dir);
        }
        tmp.write(dir + "MESSAGE.CTL", msgtest::fileOf({makeHeader(1, "A", "B", "SALE", 0)}));
        tmp.write(dir + "GTMSGS/00001.MES", block(0) + block(1));
        filefaults::failNextReplace();
        setRule("SALE");
        EXPECT_EQ(scan(LOCATION_SUBJECT, CRITERIA_KILL_ALL), ScanOutcome::Done);
        EXPECT_EQ(tmp.read(dir + "GTMSGS/00001.MES"), block(0) + block(1));
        const std::string notes = platform::exitNotes();
        EXPECT_NE(notes.find(c.shownAs), std::string::npos) << notes;
        EXPECT_EQ(notes.find('\x7F'), std::string::npos) << notes;
    }
}

// Records the text file as it stands when the alert shows.
class TextAtAlert : public msgtest::RecordingReport {
  public:
    TextAtAlert(ScanReport* next, const testsupport::TempDir& dir)
        : RecordingReport(next), dir_(dir) {}
    void alert(ScanAlert alert, const std::string& headerPath) override {
        textAtAlert = dir_.read("GTMSGS/00001.MES");
        RecordingReport::alert(alert, headerPath);
    }
    std::string textAtAlert;

  private:
    const testsupport::TempDir& dir_;
};

TEST_F(TextFilePromisesTest, GatheredTextsAreCutBeforeTheAlertShows) {
    writeHeaders({makeHeader(1, "A", "B", "SALE", 0), makeHeader(2, "A", "B", "SALE", 0)});
    writeText("00001.MES", block(0) + block(1) + block(2));
    // The first header goes out; the second write fails.
    filefaults::afterRecordTransfer([](bool wrote, int64_t) {
        if (wrote)
            filefaults::failNextRecordWrite();
    });
    setRule("SALE");
    TextAtAlert atAlert(&runReport, tmp);
    EXPECT_EQ(scanArea(context.rule, LOCATION_SUBJECT, CRITERIA_KILL_ALL, settings(), atAlert),
              ScanOutcome::SearchEnded);
    EXPECT_EQ(atAlert.textAtAlert, block(1) + block(2));
}

// The host rewrites a byte of the file in place while the copy is made: the
// size stays, the modification time is set back to what it was, and all of
// it happens within the same second. Only the change time's nanoseconds, or
// the contents, can tell; the copy is made again from the new contents.
TEST_F(TextFilePromisesTest, ASameSizeChangeWithinTheSecondIsFoundByTheRetry) {
    writeText("00001.MES", block(0) + block(1) + block(2));
    const std::string path = tmp.file("GTMSGS/00001.MES");
    bool changed = false;
    filefaults::beforeRewriteReplace([&] {
        if (changed)
            return;
        changed = true;
        struct stat before {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        const int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        const std::string host = "Massage";
        ASSERT_EQ(::pwrite(fd, host.data(), host.size(), marker(0).size()),
                  static_cast<ssize_t>(host.size()));
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::futimens(fd, times), 0);
        ::close(fd);
    });
    purgeMessageText(areaPath(), 2);
    EXPECT_TRUE(changed);
    EXPECT_EQ(text("00001.MES"), marker(0) + "Massage 0\r\n" + block(2));
}

}  // namespace
