// Each line of the activity log goes out in one write of its own, whole:
// a run killed at any moment leaves every earlier line in the file and at
// most the last one short, never a line's first half with the rest of it in
// a later write, nor lines held back in a buffer. The writes are seen by the
// recorder of the crash tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crash_model.h"
#include "msgbase/msgbase_fixture.h"
#include "msgbase/rule_words.h"

namespace {

using crashtest::CrashModel;
using crashtest::FileOp;

class LogLineWrites : public msgtest::AreaTest {};

TEST_F(LogLineWrites, EveryLogLineIsOneWrite) {
    std::vector<MessageHeader> headers;
    for (uint16_t n = 1; n <= 3; ++n)
        headers.push_back(msgtest::makeHeader(n, "Sysop", "All", "Garage SALE", 0));
    writeHeaders(headers);
    writeText("00001.MES", msgtest::marker(0) + "a\r\n" + msgtest::marker(1) + "b\r\n");
    startLog();
    CrashModel model(tmp.path());
    model.startRecording();
    setRule("SALE");
    EXPECT_EQ(scan(LOCATION_SUBJECT, CRITERIA_KILL_ALL), ScanOutcome::Done);
    model.stopRecording();
    const std::string log = finishLog();

    std::string written;
    for (const FileOp& op : model.ops()) {
        if (op.kind != FileOp::Kind::Write || op.name != "CULLWARD.LOG")
            continue;
        written += op.bytes;
        EXPECT_TRUE(op.bytes.starts_with("\r\n")) << op.bytes;
        EXPECT_EQ(op.bytes.find("\r\n", 2), std::string::npos) << "two lines in one write";
    }
    // The processing line, three message lines and the count, all written so.
    EXPECT_EQ(written, log);
    EXPECT_NE(log.find("3 Messages Deleted"), std::string::npos) << log;
}

}  // namespace
