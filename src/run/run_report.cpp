#include "run/run_report.h"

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

}  // namespace

void RunReport::reportWindow(ActionMode mode) {
    openReportWindow(reportKindFor(mode), context_.options.noMeter);
    meter_.reset();
}

void RunReport::meter(int32_t recordIndex, float recordTotal) {
    if (!context_.options.noMeter)
        meter_.show(recordIndex, recordTotal);
    platform::conTextColor(YELLOW);
}

// The header's own fields as stored, not the folded working copies.
void RunReport::reportLine(const ActedMessage& message) {
    // A report line may be shown at once: the bar beside it is as far as
    // the scan got.
    meter_.settle();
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

void RunReport::alert(ScanAlert alert, const std::string& headerPath) {
    meter_.settle();
    switch (alert) {
        case ScanAlert::OpenFailed:
            showAreaOpenError(headerPath);
            return;
        case ScanAlert::ReadFailed:
            showHeaderError("\nAn Error Has Occured Reading\n", headerPath);
            return;
        case ScanAlert::WriteFailed:
            showHeaderError("\nAn Error Has Occured Writing\n", headerPath);
            return;
        case ScanAlert::FileChanged:
            showHeaderError("\nHeader File Changed During Scan\n", headerPath);
            return;
    }
}
