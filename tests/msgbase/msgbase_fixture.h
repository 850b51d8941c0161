// A message area in a temporary directory, a run context holding the rule
// and switches a scan runs with, a report that records what the scan told it
// (passing it on to the run's own screen and log), and helpers to build
// header records and compare them byte by byte.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "msgbase/area_scan.h"
#include "msgbase/message_header.h"
#include "msgbase/scan_report.h"
#include "platform/files.h"
#include "run/run_context.h"
#include "run/run_report.h"
#include "support/hooked_keys.h"
#include "support/test_platform.h"

namespace msgtest {

// A record as the host BBS might leave it: named fields set, and every other
// byte (after the NULs of the text fields, the 23 bytes at offset 96, the 8 at
// offset 120) holding a pattern no action may touch.
MessageHeader makeHeader(uint16_t number, const std::string& sender, const std::string& receiver,
                         const std::string& subject, uint8_t status, uint8_t deleted = 0);

std::string recordBytes(const MessageHeader& header);
std::string fileOf(const std::vector<MessageHeader>& headers);
// Record `index` of a header file's bytes.
std::string recordAt(const std::string& fileBytes, std::size_t index);
// The offsets at which two equally long byte strings differ.
std::vector<std::size_t> differingOffsets(const std::string& before, const std::string& after);

// The marker line of a message-text block, with its DOS line end.
std::string marker(int slot);

// What the scan told its report, one short line per call ("window Delete",
// "meter 1/4", "report #0001", "log #0001", "count Delete 2", "left <area>",
// "left <area> unread", "alert WriteFailed <header path>", "texts left"),
// each call passed on to `next` if any (the keys only asked of it).
class RecordingReport : public ScanReport {
  public:
    explicit RecordingReport(ScanReport* next = nullptr) : next_(next) {}

    void reportWindow(ActionMode mode) override;
    int32_t meter(int32_t recordIndex, float recordTotal) override;
    void reportLine(const ActedMessage& message) override;
    void logLine(const ActedMessage& message) override;
    void logAreaCount(ActionMode mode, int hits) override;
    void logAreaLeft(const std::string& areaPath, ScanAlert why) override;
    void alert(ScanAlert alert, const std::string& headerPath) override;
    void textsLeftInPlace() override;
    std::optional<KeyAction> keyAction() override;

    std::vector<std::string> calls;

  private:
    ScanReport* next_;
};

using HookedKeys = testsupport::HookedKeys;

class AreaTest : public ::testing::Test {
  protected:
    AreaTest();
    ~AreaTest() override;

    // Writes MESSAGE.CTL of the area.
    void writeHeaders(const std::vector<MessageHeader>& headers) const;
    std::string headerBytes() const { return tmp.read("MESSAGE.CTL"); }
    // Writes GTMSGS\<file>.MES (raw bytes).
    void writeText(const std::string& name, const std::string& bytes) const;
    std::string text(const std::string& name) const { return tmp.read("GTMSGS/" + name); }
    bool textExists(const std::string& name) const { return tmp.exists("GTMSGS/" + name); }
    std::vector<std::string> textDir() const { return tmp.list("GTMSGS"); }

    void setRule(const std::string& searchText, const std::string& changeToText = "");
    // Opens the activity log in the area directory and switches logging on.
    void startLog();
    // Closes the log and gives its bytes.
    std::string finishLog();
    std::string logPath() const { return tmp.file("CULLWARD.LOG"); }
    std::string areaPath() const { return tmp.path() + "/"; }

    // The scan's settings as run control makes them from the context.
    ScanSettings settings();
    // The rule of the context over its area, reported to `report`, which
    // passes everything on to the run's screen and log.
    ScanOutcome scan(LocationCode locationCode, CriteriaCode criteriaCode);

    testsupport::TestPlatform platform;
    testsupport::TempDir tmp;
    RunContext context;
    RunReport runReport{context};
    RecordingReport report{&runReport};
};

}  // namespace msgtest
