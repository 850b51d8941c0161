#include "run/run_report.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "msgbase/matching.h"
#include "platform/console.h"
#include "run/log_lines.h"
#include "screens/layout.h"
#include "screens/report_lines.h"
#include "screens/run_alerts.h"
#include "winkit/colors.h"

namespace {

// A header change outranks mark-bagged mode, as in the scan's own choice.
ReportKind reportKindFor(ActionMode mode) {
    switch (mode) {
        case ActionMode::Change:
            return ReportKind::ChangedHeaders;
        case ActionMode::Mark:
            return ReportKind::MarkedBagged;
        case ActionMode::Delete:
            break;
    }
    return ReportKind::Deleted;
}

std::string counted(long count, const char* singular, const char* plural) {
    return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

const char* outcomeWords(RunOutcome outcome, bool dryRun) {
    switch (outcome) {
        case RunOutcome::Aborted:
            return "aborted";
        case RunOutcome::StoppedByTerminate:
            return "stopped by SIGTERM";
        case RunOutcome::StoppedByHangUp:
            return "stopped by SIGHUP";
        case RunOutcome::Done:
            break;
    }
    return dryRun ? "done (dry run)" : "done";
}

}  // namespace

void sayAlert(RunContext& context, std::string_view text) {
    ++context.tally.alerts;
    context.lines.say(text);
}

std::string withReason(std::string text, int errorNumber) {
    if (errorNumber != 0) {
        text += ": ";
        text += std::strerror(errorNumber);
    }
    return text;
}

std::string ruleFilePlace(const RunContext& context, int line) {
    return dosText(context.options.ruleFilePath) + " line " + std::to_string(line);
}

RunOutcome runOutcome(const RunContext& context) {
    if (!context.abortRequested)
        return RunOutcome::Done;
    if (context.stopCause == platform::BreakCause::Terminate)
        return RunOutcome::StoppedByTerminate;
    if (context.stopCause == platform::BreakCause::HangUp)
        return RunOutcome::StoppedByHangUp;
    return RunOutcome::Aborted;
}

std::string summaryText(const RunTally& tally, RunOutcome outcome, bool dryRun) {
    std::string text = outcomeWords(outcome, dryRun);
    text += ": " + counted(static_cast<long>(tally.areas.size()), "area", "areas");
    const std::string before = text;
    if (tally.deleted != 0)
        text += ", " + counted(tally.deleted, "message deleted", "messages deleted");
    if (tally.marked != 0)
        text += ", " + counted(tally.marked, "message marked", "messages marked");
    if (tally.changed != 0)
        text += ", " + counted(tally.changed, "header changed", "headers changed");
    if (text == before)
        text += ", nothing acted on";
    return text + ", " + counted(tally.alerts, "alert", "alerts");
}

void RunReport::reportWindow(ActionMode mode) {
    reopenReportWindow(context_.windows.reportPicture, reportKindFor(mode),
                       context_.options.noMeter);
    meter_.reset();
}

// The scan's next text is yellow. Only the bar changes between two report
// lines (the scan tells the meter of each record it acts on), and without a
// bar the last record still leaves the colour as it always did.
int32_t RunReport::meter(int32_t recordIndex, float recordTotal) {
    int32_t nextIndex = recordIndex + 1;
    if (!context_.options.noMeter)
        nextIndex = meter_.show(recordIndex, recordTotal);
    else if (recordTotal > static_cast<float>(nextIndex) && recordTotal < INT32_MAX)
        nextIndex = static_cast<int32_t>(std::ceil(recordTotal));
    platform::conTextColor(YELLOW);
    return nextIndex;
}

// The header's own fields as stored, not the folded working copies.
void RunReport::reportLine(const ActedMessage& message) {
    // A report line may be shown at once: the bar beside it is as far as
    // the scan got.
    meter_.settle();
    switch (message.mode) {
        case ActionMode::Change:
            ++context_.tally.changed;
            break;
        case ActionMode::Mark:
            ++context_.tally.marked;
            break;
        case ActionMode::Delete:
            ++context_.tally.deleted;
            break;
    }
    const MessageHeader& header = *message.header;
    if (message.mode == ActionMode::Change) {
        drawChangeLine(message.fieldName, message.oldText->data(), message.changeToText);
        return;
    }
    drawMessageLine(copyHeaderField(header, HEADER_SENDER).data(),
                    copyHeaderField(header, HEADER_RECEIVER).data(),
                    copyHeaderField(header, HEADER_SUBJECT).data());
}

void RunReport::logLine(const ActedMessage& message) {
    context_.report.add(message, context_.ruleSearchLine);
    if (!logging())
        return;
    if (message.hitsInArea == 1)
        logProcessingLine(context_.log, message.mode, *message.areaPath);
    logMessageLine(context_.log, message);
}

void RunReport::logAreaCount(ActionMode mode, int hits) {
    if (logging())
        logCountLine(context_.log, mode, hits);
}

void RunReport::logAreaLeft(const std::string& areaPath) {
    if (logging())
        logAreaLeftLine(context_.log, areaPath);
}

// The open's reason is read at once: nothing runs between the failed open
// and this call. An area path too long to hold was never tried.
void RunReport::alert(ScanAlert alert, const std::string& headerPath) {
    // The bar as far as the scan got, under the alert; the open's reason
    // kept for it.
    const int reason = errno;
    meter_.settle();
    errno = reason;
    const std::string path = dosText(headerPath);
    switch (alert) {
        case ScanAlert::OpenFailed: {
            const int reason = context_.rule.overlongAreaPath.empty() ? errno : ENAMETOOLONG;
            areaOpened_ = false;
            sayAlert(context_, withReason("Error Opening " + path, reason));
            showAreaOpenError(headerPath);
            return;
        }
        case ScanAlert::ReadFailed:
            sayAlert(context_, "An Error Has Occured Reading " + path);
            showHeaderError("\nAn Error Has Occured Reading\n", headerPath);
            return;
        case ScanAlert::WriteFailed:
            sayAlert(context_, "An Error Has Occured Writing " + path);
            showHeaderError("\nAn Error Has Occured Writing\n", headerPath);
            return;
        case ScanAlert::FileChanged:
            sayAlert(context_, "Header File Changed During Scan " + path);
            showHeaderError("\nHeader File Changed During Scan\n", headerPath);
            return;
    }
}
