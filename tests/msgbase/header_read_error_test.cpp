// A read of the header file that fails is no end of the file: the records
// behind it were never seen. The area is left with an alert naming the file
// and the reason and with the log's area-left line, never counted as
// scanned to its end; what was acted on before stays done. A byte range the
// host holds locked is read again a few times over a second, on the run's
// clock, before the area is left.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "msgbase/area_scan.h"
#include "msgbase/rule_words.h"
#include "msgbase_fixture.h"
#include "platform/files.h"
#include "platform/runtime.h"
#include "run/log_lines.h"
#include "run/night_lines.h"
#include "run/run_report.h"
#include "support/file_faults.h"
#include "support/process_faults.h"

namespace {

using msgtest::fileOf;
using msgtest::makeHeader;
using msgtest::marker;

constexpr int64_t RECORD = 128;
constexpr int64_t SECOND_BLOCK = 512 * RECORD;  // where the second block read ahead starts
constexpr uint16_t RECORDS = 600;
constexpr uint16_t PICKED = 5;  // messages 1 to 5 are picked, all in the first block

std::string block(int slot) {
    return marker(slot) + "Text of message in slot " + std::to_string(slot) + "\r\n";
}

std::string blocks(int from, int to) {
    std::string text;
    for (int slot = from; slot <= to; ++slot)
        text += block(slot);
    return text;
}

class HeaderReadErrorTest : public msgtest::AreaTest {
  protected:
    HeaderReadErrorTest() {
        for (uint16_t n = 1; n <= RECORDS; ++n)
            area.push_back(makeHeader(n, "A", "B", n <= PICKED ? "SALE" : "KEEP", 0));
        platform.display.drawn = false;  // no alert pauses among the waits
        context.lines =
            NightLines(true, [this](std::string_view line) { said.emplace_back(line); }, {});
    }

    void writeArea() {
        writeHeaders(area);
        writeText("00001.MES", blocks(0, 9));
    }

    // The headers with messages 1 to `deleted` deleted.
    std::string headersWithDeleted(uint16_t deleted) const {
        std::vector<MessageHeader> expected = area;
        for (uint16_t n = 0; n < deleted; ++n)
            expected[n].bytes[HEADER_DELETED] = 1;
        return fileOf(expected);
    }

    // A line of the log as the log's own writer lays it out.
    std::string logged(void (*write)(platform::TextStream&, const std::string&, ScanAlert)) const {
        const std::string path = tmp.file("EXPECTED.LOG");
        platform::TextStream out;
        EXPECT_TRUE(out.open(path, platform::TextMode::Write));
        write(out, areaPath(), ScanAlert::ReadError);
        out.close();
        return tmp.read("EXPECTED.LOG");
    }
    std::string areaLeftLine() const { return logged(logAreaLeftLine); }

    std::string readErrorLine(int reason) const {
        return "cullward: " +
               withReason("An Error Has Occured Reading " + dosText(areaPath() + "MESSAGE.CTL"),
                          reason) +
               "\n";
    }

    bool called(const std::string& call) const {
        for (const std::string& c : report.calls) {
            if (c == call)
                return true;
        }
        return false;
    }

    bool countLogged() const {
        for (const std::string& c : report.calls) {
            if (c.rfind("count ", 0) == 0)
                return true;
        }
        return false;
    }

    std::vector<MessageHeader> area;
    std::vector<std::string> said;
};

struct ReadErrorRow {
    const char* name;
    int64_t failFrom;  // reads from here on fail
    bool dryRun;
    uint16_t deleted;      // messages whose headers went out before the failure
    std::string textLeft;  // 00001.MES after the scan
};

// Wherever the failed read falls (the first block, a later block, the read
// again of a picked record), the area is left there: no count line, the
// area-left line, the alert with the reason, and the run's tally of work
// refused. The texts of the messages acted on before are cut.
TEST_F(HeaderReadErrorTest, AFailedReadLeavesTheAreaWithItsReason) {
    const ReadErrorRow rows[] = {
        {"the first block", 0, false, 0, blocks(0, 9)},
        {"a later block", SECOND_BLOCK, false, PICKED, blocks(PICKED, 9)},
        {"the read again of the third picked record", 2 * RECORD, false, 2, blocks(2, 9)},
        {"a later block, dry run", SECOND_BLOCK, true, 0, blocks(0, 9)},
    };
    for (const ReadErrorRow& row : rows) {
        SCOPED_TRACE(row.name);
        writeArea();
        tmp.write("CULLWARD.LOG", "");
        report.calls.clear();
        said.clear();
        context.tally = RunTally{};
        context.options.dryRun = row.dryRun;
        filefaults::reset();
        filefaults::failRecordReads(EIO, -1, row.failFrom);
        setRule("SALE");
        startLog();

        EXPECT_EQ(scan(LOCATION_SUBJECT, CRITERIA_KILL_ALL), ScanOutcome::AreaLeft);
        filefaults::reset();

        EXPECT_EQ(headerBytes(), headersWithDeleted(row.deleted));
        EXPECT_EQ(text("00001.MES"), row.textLeft);
        EXPECT_TRUE(called("left " + areaPath() + " unread"));
        EXPECT_TRUE(called("alert ReadError " + areaPath() + "MESSAGE.CTL"));
        EXPECT_FALSE(countLogged()) << "an area left is not scanned to its end";
        const std::string log = finishLog();
        ASSERT_GE(log.size(), areaLeftLine().size());
        EXPECT_EQ(log.substr(log.size() - areaLeftLine().size()), areaLeftLine()) << log;
        EXPECT_EQ(said, std::vector<std::string>{readErrorLine(EIO)});
        EXPECT_EQ(context.tally.refused, 1);
    }
}

// The host holds the range for a moment: the read is made again after short
// pauses of the run's clock, and the scan goes on as if nothing happened.
TEST_F(HeaderReadErrorTest, ALockedRangeIsReadAgainAfterShortPauses) {
    writeArea();
    filefaults::failRecordReads(EBUSY, 3);
    setRule("SALE");

    EXPECT_EQ(scan(LOCATION_SUBJECT, CRITERIA_KILL_ALL), ScanOutcome::Done);

    EXPECT_EQ(platform.clock.waitsMs, (std::vector<int>{50, 100, 200}));
    EXPECT_EQ(headerBytes(), headersWithDeleted(PICKED));
    EXPECT_EQ(text("00001.MES"), blocks(PICKED, 9));
    EXPECT_TRUE(said.empty());
    EXPECT_EQ(context.tally.refused, 0);
}

// A lock held longer is given a second in all; then the area is left, the
// lock named as the reason.
TEST_F(HeaderReadErrorTest, ALockHeldLongerLeavesTheAreaAfterASecond) {
    writeArea();
    filefaults::failRecordReads(EBUSY);
    setRule("SALE");

    EXPECT_EQ(scan(LOCATION_SUBJECT, CRITERIA_KILL_ALL), ScanOutcome::AreaLeft);
    filefaults::reset();

    EXPECT_EQ(platform.clock.nowMs, 1000);
    EXPECT_EQ(platform.clock.waitsMs.size(), 5u);
    EXPECT_EQ(headerBytes(), headersWithDeleted(0));
    EXPECT_EQ(said, std::vector<std::string>{readErrorLine(EBUSY)});
    EXPECT_EQ(context.tally.refused, 1);
}

// A stop ends the waiting at once: no pause is begun after it.
TEST_F(HeaderReadErrorTest, AStopEndsTheWaitingForALock) {
    writeArea();
    filefaults::failRecordReads(EBUSY);
    platform.clock.at(120, [] { processfaults::raiseBreak(SIGTERM); });
    setRule("SALE");

    EXPECT_EQ(scan(LOCATION_SUBJECT, CRITERIA_KILL_ALL), ScanOutcome::AreaLeft);
    filefaults::reset();

    EXPECT_EQ(platform.clock.nowMs, 120);
    EXPECT_EQ(platform.clock.waitsMs, (std::vector<int>{50, 100}));
    EXPECT_EQ(headerBytes(), headersWithDeleted(0));
}

}  // namespace
