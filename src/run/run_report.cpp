#include "run/run_report.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "msgbase/matching.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/link_trust.h"
#include "platform/signals.h"
#include "run/log_lines.h"
#include "screens/key_table.h"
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

const char* outcomeWord(RunOutcome outcome) {
    switch (outcome) {
        case RunOutcome::Incomplete:
            return "incomplete";
        case RunOutcome::Aborted:
            return "aborted";
        case RunOutcome::StoppedByTerminate:
            return "stopped by SIGTERM";
        case RunOutcome::StoppedByHangUp:
            return "stopped by SIGHUP";
        case RunOutcome::Done:
            break;
    }
    return "done";
}

}  // namespace

void sayAlert(RunContext& context, std::string_view text) {
    ++context.tally.alerts;
    context.lines.say(text);
}

std::string withReason(std::string text, int errorNumber) {
    if (errorNumber != 0) {
        text += ": ";
        text += platform::openErrorText(errorNumber);
    }
    return text;
}

// A read-only file system or a denied access under systemd is most often
// the unit's sandbox (ProtectSystem=strict without a ReadWritePaths= for the
// drive, ProtectHome= over a BBS under /home), not the file's own mode.
std::string withOpenReason(const RunContext& context, std::string text, int errorNumber) {
    text = withReason(std::move(text), errorNumber);
    if (context.underSystemd && (errorNumber == EACCES || errorNumber == EROFS))
        text +=
            " (under systemd the unit's sandbox may refuse it: name its directory in "
            "ReadWritePaths=, and for /home set ProtectHome=read-only; see the README)";
    return text;
}

std::string ruleFilePlace(const RunContext& context, int line) {
    return dosText(context.options.ruleFilePath) + " line " + std::to_string(line);
}

OpenFailure openFailure(int errorNumber) {
    switch (errorNumber) {
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
            return OpenFailure::NotThere;
        default:
            break;
    }
    return OpenFailure::Refused;
}

RunOutcome runOutcome(const RunContext& context) {
    if (context.abortRequested) {
        if (context.stopCause == platform::BreakCause::Terminate)
            return RunOutcome::StoppedByTerminate;
        if (context.stopCause == platform::BreakCause::HangUp)
            return RunOutcome::StoppedByHangUp;
    }
    if (context.tally.refused != 0)
        return RunOutcome::Incomplete;
    return context.abortRequested ? RunOutcome::Aborted : RunOutcome::Done;
}

int exitCodeOf(RunOutcome outcome) {
    switch (outcome) {
        case RunOutcome::StoppedByTerminate:
            return exitCodeOfSignal(platform::TERMINATE_SIGNAL);
        case RunOutcome::StoppedByHangUp:
            return exitCodeOfSignal(platform::HANG_UP_SIGNAL);
        case RunOutcome::Incomplete:
            return EXIT_INCOMPLETE;
        case RunOutcome::Done:
        case RunOutcome::Aborted:
            break;
    }
    return EXIT_DONE;
}

std::string summaryText(const RunTally& tally, RunOutcome outcome, bool dryRun) {
    std::string text = outcomeWord(outcome);
    if (dryRun)
        text += " (dry run)";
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

void RunReport::logAreaLeft(const std::string& areaPath, ScanAlert why) {
    if (logging())
        logAreaLeftLine(context_.log, areaPath, why);
}

void RunReport::textsLeftInPlace() {
    refused();
}

// The key table says what each key asks of the run; the scan is told it in
// its own words.
std::optional<KeyAction> RunReport::keyAction() {
    const std::optional<RunKeyJob> job = readRunKey();
    if (!job)
        return std::nullopt;
    switch (*job) {
        case RunKeyJob::EndSearch:
            return KeyAction::EndSearch;
        case RunKeyJob::LeaveArea:
            return KeyAction::LeaveArea;
        case RunKeyJob::Abort:
            break;
    }
    return KeyAction::Abort;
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
            if (source_ == AreaSource::RuleBlock || openFailure(reason) == OpenFailure::Refused)
                refused();
            sayAlert(context_, withOpenReason(context_, "Error Opening " + path, reason));
            if (reason == platform::AMBIGUOUS_NAME) {
                const platform::AmbiguousName& both = platform::lastAmbiguousName();
                showAmbiguousAreaName(headerPath, both.firstOnScreen, both.secondOnScreen);
            } else {
                showAreaOpenError(headerPath);
            }
            return;
        }
        case ScanAlert::ReadFailed:
            refused();
            sayAlert(context_, "An Error Has Occured Reading " + path);
            showHeaderError("\nAn Error Has Occured Reading\n", headerPath);
            return;
        case ScanAlert::ReadError:
            refused();
            sayAlert(context_, withReason("An Error Has Occured Reading " + path, reason));
            showHeaderError("\nAn Error Has Occured Reading\n", headerPath);
            return;
        case ScanAlert::WriteFailed:
            refused();
            sayAlert(context_, "An Error Has Occured Writing " + path);
            showHeaderError("\nAn Error Has Occured Writing\n", headerPath);
            return;
        case ScanAlert::FileChanged:
            sayAlert(context_, "Header File Changed During Scan " + path);
            showHeaderError("\nHeader File Changed During Scan\n", headerPath);
            return;
    }
}
