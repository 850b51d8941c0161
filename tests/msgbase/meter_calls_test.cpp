// The meter asks to be told only of the records at which its bar can
// change: a scan that skips the others must leave the screen, at every
// report line and at the end, cell for cell as one that tells it of every
// record.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "msgbase/rule_words.h"
#include "msgbase_fixture.h"
#include "platform/console.h"

namespace {

using msgtest::makeHeader;

// Passes everything on to the run's report; keeps the screen after each
// report line and at the end. Either it honours the index the meter gives,
// or it tells the meter of every record.
class ScreenAtLines : public ScanReport {
  public:
    ScreenAtLines(ScanReport& next, bool everyRecord) : next_(next), everyRecord_(everyRecord) {}

    void reportWindow(ActionMode mode) override { next_.reportWindow(mode); }
    int32_t meter(int32_t recordIndex, float recordTotal) override {
        ++meterCalls;
        const int32_t due = next_.meter(recordIndex, recordTotal);
        return everyRecord_ ? recordIndex + 1 : due;
    }
    void reportLine(const ActedMessage& message) override {
        next_.reportLine(message);
        shots.push_back(platform::consoleState().cells);
    }
    void logLine(const ActedMessage& message) override { next_.logLine(message); }
    void logAreaCount(ActionMode mode, int hits) override { next_.logAreaCount(mode, hits); }
    void logAreaLeft(const std::string& areaPath, ScanAlert why) override {
        next_.logAreaLeft(areaPath, why);
    }
    void alert(ScanAlert alert, const std::string& headerPath) override {
        next_.alert(alert, headerPath);
    }
    void textsLeftInPlace() override { next_.textsLeftInPlace(); }
    std::optional<KeyAction> keyAction() override { return next_.keyAction(); }

    std::vector<platform::ScreenCells> shots;
    long meterCalls = 0;
    uint8_t endAttribute = 0;  // what the next text drawn takes

  private:
    ScanReport& next_;
    bool everyRecord_;
};

class MeterCallsTest : public msgtest::AreaTest {
  protected:
    // Marks bagged the records whose subject holds "pick"; gives the screens.
    ScreenAtLines run(const std::vector<MessageHeader>& area, bool everyRecord, bool noMeter) {
        writeHeaders(area);
        platform::consoleReset();
        ScreenAtLines shots(runReport, everyRecord);
        context.options.markBagged = true;
        context.options.noMeter = noMeter;
        setRule("pick");
        EXPECT_EQ(scanArea(context.rule, LOCATION_SUBJECT, CRITERIA_KILL_ALL, settings(), shots),
                  ScanOutcome::Done);
        shots.shots.push_back(platform::consoleState().cells);
        shots.endAttribute = platform::consoleState().attribute;
        return shots;
    }
};

TEST_F(MeterCallsTest, SkippedRecordsLeaveTheScreenAsEveryRecordTold) {
    // Picks at the first record, side by side, where cells of the bar fill,
    // and three before the end; sizes below, at and above a draw's worth of
    // records.
    const std::vector<std::vector<int>> picksOfSizes = {
        {1, 2, 3}, {1, 100, 511, 512, 513, 700}, {1, 41, 42, 43, 1024, 1500, 1999, 2000}};
    for (const std::vector<int>& picks : picksOfSizes) {
        const int records = picks.back() + 3;
        std::vector<MessageHeader> area;
        for (int n = 1; n <= records; ++n) {
            const bool picked = std::find(picks.begin(), picks.end(), n) != picks.end();
            area.push_back(
                makeHeader(static_cast<uint16_t>(n), "A", "B", picked ? "pick me" : "leave me", 0));
        }
        for (const bool noMeter : {false, true}) {
            const ScreenAtLines every = run(area, true, noMeter);
            const ScreenAtLines skipping = run(area, false, noMeter);
            ASSERT_EQ(skipping.shots.size(), picks.size() + 1) << records << " records";
            EXPECT_EQ(every.meterCalls, records);
            if (records > 10) {
                EXPECT_LT(skipping.meterCalls, every.meterCalls / 2) << records << " records";
            }
            EXPECT_EQ(skipping.endAttribute, every.endAttribute) << records << " records";
            for (std::size_t k = 0; k < skipping.shots.size(); ++k)
                EXPECT_TRUE(skipping.shots[k] == every.shots[k])
                    << records << " records, screen " << k << " differs";
        }
    }
}

}  // namespace
