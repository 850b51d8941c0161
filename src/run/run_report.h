// The scan's report as a run shows it: the report window, meter and report
// lines on the screen, the log lines in the activity log when logging is on,
// and the alerts.
#pragma once

#include "msgbase/scan_report.h"
#include "run/run_context.h"
#include "screens/layout.h"

class RunReport : public ScanReport {
  public:
    explicit RunReport(RunContext& context) : context_(context) {}

    void reportWindow(ActionMode mode) override;
    void meter(int32_t recordIndex, float recordTotal) override;
    void reportLine(const ActedMessage& message) override;
    void logLine(const ActedMessage& message) override;
    void logAreaCount(ActionMode mode, int hits) override;
    void logAreaLeft(const std::string& areaPath) override;
    void alert(ScanAlert alert, const std::string& headerPath) override;

  private:
    bool logging() const { return context_.options.logging; }
    RunContext& context_;
    ReportMeter meter_;
};
