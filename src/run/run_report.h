// The scan's report as a run shows it: the report window, meter and report
// lines on the screen, the log lines in the activity log when logging is on,
// and the alerts.
#pragma once

#include <string>
#include <string_view>

#include "msgbase/scan_report.h"
#include "run/run_context.h"
#include "screens/layout.h"

// One alert the run shows, said as a line for the unwatched run and counted.
void sayAlert(RunContext& context, std::string_view text);
// "TEXT: reason" for a system error number; just TEXT for 0.
std::string withReason(std::string text, int errorNumber);
// The same for a file the run could not open, with where to look when the
// run is under systemd and the refusal is of the kind its sandbox makes.
std::string withOpenReason(const RunContext& context, std::string text, int errorNumber);
// "FILE line N" of the rule file, for a line that points into it.
std::string ruleFilePlace(const RunContext& context, int line);

enum class RunOutcome { Done, Aborted, StoppedByTerminate, StoppedByHangUp };
// How an ended run ended: by its end, or by what stopped it.
RunOutcome runOutcome(const RunContext& context);
// "done: 3 areas, 120 messages deleted, 2 headers changed, 1 alert".
std::string summaryText(const RunTally& tally, RunOutcome outcome, bool dryRun);

class RunReport : public ScanReport {
  public:
    explicit RunReport(RunContext& context) : context_(context) {}

    void reportWindow(ActionMode mode) override;
    int32_t meter(int32_t recordIndex, float recordTotal) override;
    void reportLine(const ActedMessage& message) override;
    void logLine(const ActedMessage& message) override;
    void logAreaCount(ActionMode mode, int hits) override;
    void logAreaLeft(const std::string& areaPath) override;
    void alert(ScanAlert alert, const std::string& headerPath) override;

    // False once the scan said its area's header file could not be opened.
    bool areaOpened() const { return areaOpened_; }

  private:
    bool logging() const { return context_.options.logging; }
    RunContext& context_;
    ReportMeter meter_;
    bool areaOpened_ = true;
};
