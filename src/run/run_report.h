// The scan's report as a run shows it: the report window, meter and report
// lines on the screen, the log lines in the activity log when logging is on,
// and the alerts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "msgbase/scan_report.h"
#include "platform/exit_codes.h"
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

// Why an open of a host file failed, as the run's end counts it: the name
// leads nowhere (ENOENT: missing, or on a drive with no mapping; ENOTDIR; a
// path too long for any name), or the system refused a file that is there
// (EACCES, EPERM, EROFS, EIO, EBUSY for a sharing violation, ELOOP, and
// every reason not named as NotThere, so a new kind of refusal counts
// without a word here).
enum class OpenFailure { NotThere, Refused };
OpenFailure openFailure(int errorNumber);

// How an ended run ended, in the order that decides it: a stop from outside
// (SIGTERM, SIGHUP), then asked work the system refused, then a user abort
// (F3, Ctrl-C, SIGINT), else its end.
enum class RunOutcome { Done, Incomplete, Aborted, StoppedByTerminate, StoppedByHangUp };
RunOutcome runOutcome(const RunContext& context);
// The process's exit code for an ended run: 128 + the signal after a stop
// from outside, EXIT_INCOMPLETE, else 0 (a user abort included).
int exitCodeOf(RunOutcome outcome);
// "done: 3 areas, 120 messages deleted, 2 headers changed, 1 alert"; a dry
// run's OUTCOME word is followed by " (dry run)" however it ended.
std::string summaryText(const RunTally& tally, RunOutcome outcome, bool dryRun);

// Where the area a scan runs over came from: a rule block names it, so any
// area it cannot open is work refused (a mistyped path is one too); a line
// of the area directory may be stale, so only a refusal counts there.
enum class AreaSource { RuleBlock, AreaDirectory };

class RunReport : public ScanReport {
  public:
    explicit RunReport(RunContext& context, AreaSource source = AreaSource::RuleBlock)
        : context_(context), source_(source) {}

    void reportWindow(ActionMode mode) override;
    int32_t meter(int32_t recordIndex, float recordTotal) override;
    void reportLine(const ActedMessage& message) override;
    void logLine(const ActedMessage& message) override;
    void logAreaCount(ActionMode mode, int hits) override;
    void logAreaLeft(const std::string& areaPath, ScanAlert why) override;
    void alert(ScanAlert alert, const std::string& headerPath) override;
    void textsLeftInPlace() override;
    std::optional<KeyAction> keyAction() override;

    // False once the scan said its area's header file could not be opened.
    bool areaOpened() const { return areaOpened_; }

  private:
    bool logging() const { return context_.options.logging; }
    void refused() { ++context_.tally.refused; }
    RunContext& context_;
    AreaSource source_;
    ReportMeter meter_;
    bool areaOpened_ = true;
};
