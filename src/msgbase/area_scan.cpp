// One rule over one area: every header record is taken once from a block
// read ahead and tested. A real run gathers the records it picks into
// groups (header_group.cpp), each journaled and flushed before its records
// are read again and written; a dry run reads a picked one again at once
// and reports it. The function keys and a pending abort are looked at
// between two records.
#include "msgbase/area_scan.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "msgbase/keep_last.h"
#include "msgbase/scan_state.h"
#include "platform/runtime.h"

namespace {

ActionMode modeFor(CriteriaCode criteriaCode, bool markBagged) {
    if (criteriaCode == CRITERIA_CHANGE_TO)
        return ActionMode::Change;
    return markBagged ? ActionMode::Mark : ActionMode::Delete;
}

bool passedOver(const Scan& scan, HeaderView header) {
    return header.deleted() == 1 || (scan.settings.markBagged && (header.status() & statusBagged));
}

// Judged on the record's own bytes where they lie in the block: no copy of
// the record or its fields is taken for the records a scan passes over,
// which are most of them. The same steps in the same order as picked(), so
// the search text is folded at the same moment.
bool mayBePicked(Scan& scan, HeaderView header) {
    return !passedOver(scan, header) && scan.search.found(scan.locationCode, header) &&
           passesCriteria(scan.criteriaCode, header.status());
}

bool abortPending(const Scan& scan) {
    return scan.settings.abortRequested != nullptr && *scan.settings.abortRequested;
}

// The texts still gathered are cut only while purgesHold: a text left
// behind is no loss. True when they were cut (or none were gathered).
bool settlePurges(Scan& scan) {
    if (!scan.purges->pending())
        return true;
    if (purgesHold(scan) && cutGatheredTexts(scan, true))
        return true;
    scan.purges->discard();
    return false;
}

// The texts of the messages acted on so far leave their files before the
// alert is shown, as each did at once before the texts were gathered.
ScanOutcome failed(Scan& scan, ScanAlert alert) {
    settlePurges(scan);
    scan.report.alert(alert, scan.headerPath);
    return ScanOutcome::SearchEnded;
}

// A read that failed is no end of the file: the records behind it were
// never seen, so the area is left, as one that could not be opened. The log
// says so first, naming the area. The texts gathered before are cut while
// their headers can still be read again.
ScanOutcome leaveUnreadFile(Scan& scan, int reason) {
    scan.report.logAreaLeft(scan.areaPath, ScanAlert::ReadError);
    settlePurges(scan);
    errno = reason;
    scan.report.alert(ScanAlert::ReadError, scan.headerPath);
    return ScanOutcome::AreaLeft;
}

// As after a failed write: the next rule follows. The log says so first,
// naming the area, since its "Processing" line may not have been written
// yet. Headers the purges could not read again are a read that failed.
ScanOutcome leaveChangedFile(Scan& scan) {
    if (scan.readError != 0)
        return leaveUnreadFile(scan, scan.readError);
    scan.report.logAreaLeft(scan.areaPath, ScanAlert::FileChanged);
    return failed(scan, ScanAlert::FileChanged);
}

// The host packed the file in place under the scan: nothing more is
// written into it, and the texts gathered stay.
ScanOutcome leavePackedFile(Scan& scan) {
    scan.hostPacked = true;
    return leaveChangedFile(scan);
}

ScanOutcome afterLastRecord(Scan& scan);

// A group that could not be written whole ends the area as a record that
// could not be written always did.
ScanOutcome groupFailed(Scan& scan, Outcome outcome) {
    switch (outcome) {
        case Outcome::WriteFailed:
            return failed(scan, ScanAlert::WriteFailed);
        case Outcome::FileChanged:
            return leaveChangedFile(scan);
        case Outcome::Packed:
            return leavePackedFile(scan);
        case Outcome::Unread:
        case Outcome::Done:
            break;
    }
    if (const int reason = headerReadError(scan.file); reason != 0)
        return leaveUnreadFile(scan, reason);
    return afterLastRecord(scan);
}

// The records picked so far are written before the walk ends, however it
// ends: a stop, like the end of the file, comes after them.
std::optional<ScanOutcome> groupWritten(Scan& scan) {
    const Outcome outcome = writeGroup(scan);
    if (outcome == Outcome::Done)
        return std::nullopt;
    return groupFailed(scan, outcome);
}

// The last texts gathered are cut here, so that a file packed or replaced
// meanwhile is told as one found during the scan.
ScanOutcome afterLastRecord(Scan& scan) {
    if (headerFilePacked(scan.file))
        return leavePackedFile(scan);
    if (!settlePurges(scan))
        return leaveChangedFile(scan);
    // The area's deleted messages were all deleted before this scan: their
    // texts' leftovers go too, with every copy of this scan already in place.
    if (scan.metDeleted)
        sweepLeftovers(scan);
    return ScanOutcome::Done;
}

ScanOutcome endOfRecords(Scan& scan) {
    if (const auto failedWrite = groupWritten(scan))
        return *failedWrite;
    return afterLastRecord(scan);
}

// Nothing more from the file: its end, or a read that failed.
// The reason is taken before the group's records are read again.
ScanOutcome noMoreRecords(Scan& scan) {
    const int reason = headerReadError(scan.file);
    if (const auto failedWrite = groupWritten(scan))
        return *failedWrite;
    if (reason != 0)
        return leaveUnreadFile(scan, reason);
    return afterLastRecord(scan);
}

ScanOutcome outcomeOfKey(KeyAction action) {
    switch (action) {
        case KeyAction::EndSearch:
            return ScanOutcome::SearchEnded;
        case KeyAction::LeaveArea:
            return ScanOutcome::AreaLeft;
        case KeyAction::Abort:
            break;
    }
    return ScanOutcome::Aborted;
}

// A key's stop or an abort takes effect once the records picked before it
// are written, as each was at once before they were gathered.
ScanOutcome stopped(Scan& scan, ScanOutcome stop) {
    if (const auto failedWrite = groupWritten(scan))
        return *failedWrite;
    return stop;
}

// A dry run judges a picked record as the file holds it now; it is
// reported with its group, as the real run reports it.
std::optional<ScanOutcome> actOnDry(Scan& scan, uint16_t numberInBlock) {
    MessageHeader header;
    if (!rereadHeader(scan.file, header))
        return noMoreRecords(scan);
    // Under another number it is another message: the host renumbered the
    // file, as its packer does.
    if (header.number() != numberInBlock)
        return leavePackedFile(scan);
    FieldCopies copies = takeFieldCopies(header);
    if (picked(scan, header, copies))
        gather(scan, header, copies);
    return std::nullopt;
}

// A real run takes the record as the block holds it: it is read again just
// before its write, and judged afresh if the host changed it meanwhile.
std::optional<ScanOutcome> gatherPicked(Scan& scan, const uint8_t* inBlock) {
    MessageHeader header;
    std::memcpy(header.bytes.data(), inBlock, header.bytes.size());
    FieldCopies copies = takeFieldCopies(header);
    if (!picked(scan, header, copies))
        return std::nullopt;
    const Outcome outcome = gather(scan, header, copies);
    if (outcome == Outcome::Done)
        return std::nullopt;
    return groupFailed(scan, outcome);
}

std::optional<ScanOutcome> walkRecords(Scan& scan, long& recordIndex);

// Walks the open file; the file is left for the caller to close.
ScanOutcome scanRecords(Scan& scan) {
    scan.recordTotal = static_cast<float>(headerCount(scan.file));
    long recordIndex = 0;
    scan.meterDueAt = 0;
    // Records the host adds while the last group is written are walked too,
    // as those it adds while the walk goes on.
    for (bool more = true; more; more = !atHeaderEnd(scan.file)) {
        if (const auto end = walkRecords(scan, recordIndex))
            return *end;
        if (const auto failedWrite = groupWritten(scan))
            return *failedWrite;
    }
    // A break that came while the last group was written finds every record
    // walked and acted on: the scan reached the end, and the run stops after
    // it, as after a break during the last record's write.
    return afterLastRecord(scan);
}

// Walks the open file to the end it knows; nothing when it got there.
std::optional<ScanOutcome> walkRecords(Scan& scan, long& recordIndex) {
    while (!atHeaderEnd(scan.file)) {
        // Nearly always nothing waits, which the inline poll tells alone.
        if (platform::keyWaiting()) {
            if (const auto action = scan.report.keyAction())
                return stopped(scan, outcomeOfKey(*action));
        }
        if (abortPending(scan))
            return stopped(scan, ScanOutcome::Aborted);
        const auto index = static_cast<int32_t>(++recordIndex);
        scan.walkedTo = index;
        if (index >= scan.meterDueAt) {
            scan.meterAt = index;
            scan.meterDueAt = scan.report.meter(index, scan.recordTotal);
        }
        // A short read at the file's end is a part-record, never acted on;
        // one short of where the file went before is a file packed under us.
        const uint8_t* inBlock = nextHeaderInBlock(scan.file);
        if (inBlock == nullptr)
            return noMoreRecords(scan);
        if (!mayBePicked(scan, HeaderView(inBlock))) {
            scan.metDeleted |= HeaderView(inBlock).deleted() == 1;
            continue;
        }
        // KEEP_LAST: only what its first look chose, told before a re-read.
        if (scan.keepLast != nullptr &&
            !scan.keepLast->take(recordIndex - 1, HeaderView(inBlock).number()))
            continue;
        const auto end =
            scan.dry ? actOnDry(scan, HeaderView(inBlock).number()) : gatherPicked(scan, inBlock);
        if (end)
            return *end;
    }
    return std::nullopt;
}

// Asked before each record of a look that has its own walk, as the scan's
// walk asks: a key, then a pending abort.
std::optional<ScanOutcome> stopBetweenRecords(const Scan& scan) {
    if (platform::keyWaiting()) {
        if (const auto action = scan.report.keyAction())
            return outcomeOfKey(*action);
    }
    if (abortPending(scan))
        return ScanOutcome::Aborted;
    return std::nullopt;
}

// KEEP_LAST: a first look over the whole file, read only, chooses the
// records the walk may act on (keep_last.h); the walk is the one every other
// word takes. A first look that was stopped or could not read the file acts
// on nothing; one that chose nothing leaves nothing to walk for, and the
// meter is filled at once.
ScanOutcome scanBeyondCap(Scan& scan) {
    if (!scan.rule.count)
        return ScanOutcome::SearchEnded;  // the rule runner refuses such a rule
    KeepLastChoice choice;
    std::optional<ScanOutcome> stop;
    const LookEnd end = lookOverArea(
        scan.file, choice,
        [&scan](HeaderView header) {
            scan.metDeleted |= header.deleted() == 1;
            return mayBePicked(scan, header);
        },
        [&scan, &stop] { return (stop = stopBetweenRecords(scan)).has_value(); });
    if (end == LookEnd::Stopped)
        return *stop;
    if (end == LookEnd::NoRecord) {
        if (const int reason = headerReadError(scan.file); reason != 0)
            return leaveUnreadFile(scan, reason);
        if (headerFilePacked(scan.file))
            return leavePackedFile(scan);
    }
    choice.keepNewest(*scan.rule.count);
    if (!choice.anyChosen()) {
        if (const long total = headerCount(scan.file); total > 0)
            scan.report.meter(static_cast<int32_t>(std::min<long>(total, INT32_MAX)),
                              static_cast<float>(total));
        return endOfRecords(scan);
    }
    rewindHeaderFile(scan.file);
    scan.keepLast = &choice;
    return scanRecords(scan);
}

}  // namespace

ScanOutcome scanArea(Rule& rule, LocationCode locationCode, CriteriaCode criteriaCode,
                     const ScanSettings& settings, ScanReport& report) {
    Scan scan(rule, settings, report, wholeAreaPath(rule));
    scan.locationCode = locationCode;
    scan.criteriaCode = criteriaCode;
    scan.mode = modeFor(criteriaCode, settings.markBagged);
    report.reportWindow(scan.mode);
    scan.headerPath = scan.areaPath + "MESSAGE.CTL";
    // A path too long to hold is refused under its whole name, as an area
    // whose header file cannot be opened. A dry run needs no write access: it
    // must work on a read-only base.
    if (!rule.overlongAreaPath.empty() ||
        !openHeaderFile(scan.file, scan.areaPath, settings.dryRun)) {
        report.alert(ScanAlert::OpenFailed, scan.headerPath);
        return ScanOutcome::AreaLeft;
    }
    PendingPurge purges(scan.areaPath, [&report] { report.textsLeftInPlace(); });
    purges.beforeTextsChange([&scan] { return textsMayChange(scan); });
    if (scan.journal.on())
        purges.journalTo(scan.journal);
    scan.purges = &purges;
    const ScanOutcome outcome =
        criteriaCode == CRITERIA_KEEP_LAST ? scanBeyondCap(scan) : scanRecords(scan);
    settlePurges(scan);
    closeHeaderFile(scan.file);
    // Only a scan that reached the end counts its area.
    if (outcome == ScanOutcome::Done && scan.hits != 0)
        report.logAreaCount(scan.mode, scan.hits);
    return outcome;
}
