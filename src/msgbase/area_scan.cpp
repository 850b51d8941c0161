// One rule over one area: every header record is taken once from a block
// read ahead and tested; a picked one is read again from the file, tested
// again and, when still picked, changed and written back at once, then
// reported on screen and in the activity log. The function keys and a
// pending abort are looked at between two records.
#include "msgbase/area_scan.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "msgbase/keep_last.h"
#include "msgbase/matching.h"
#include "msgbase/message_header.h"
#include "msgbase/purge.h"
#include "platform/exit_notes.h"
#include "platform/runtime.h"
#include "platform/shown_text.h"

namespace {

// How acting on one message ended.
enum class Outcome { Done, WriteFailed, FileChanged };

// What one call works with, besides the record at hand.
struct Scan {
    Scan(Rule& r, const ScanSettings& s, ScanReport& out)
        : rule(r), settings(s), report(out), search(r.searchText.data()) {}
    Rule& rule;
    const ScanSettings& settings;
    ScanReport& report;
    LocationCode locationCode = 0;
    CriteriaCode criteriaCode = 0;
    ActionMode mode = ActionMode::Delete;
    std::string areaPath;
    std::string headerPath;  // never cut, however long the area path
    HeaderFile file;
    int64_t recordOffset = 0;  // of the record being acted on
    int hits = 0;
    // The host packed the header file in place: what was gathered is left.
    bool hostPacked = false;
    // Found replaced by the purges' last check before they changed a text file.
    bool headerReplaced = false;
    // Why the purges' check could not read the gathered headers again (an
    // errno): no sign of a packer, and no leave to cut their texts either.
    int readError = 0;
    PendingPurge* purges = nullptr;
    bool leftoversSwept = false;
    // A deleted header passed over: a killed run may have left a copy of
    // its text file's rewrite behind.
    bool metDeleted = false;
    FieldSearch search;
    // KEEP_LAST: the records its first look chose; null for every other word.
    KeepLastChoice* keepLast = nullptr;
};

ActionMode modeFor(CriteriaCode criteriaCode, bool markBagged) {
    if (criteriaCode == CRITERIA_CHANGE_TO)
        return ActionMode::Change;
    return markBagged ? ActionMode::Mark : ActionMode::Delete;
}

void sweepLeftovers(Scan& scan) {
    if (!scan.leftoversSwept && scan.settings.leftovers != nullptr) {
        scan.leftoversSwept = true;
        scan.settings.leftovers->beforeWriting(scan.areaPath);
    }
}

// A dry run changes the record in memory only, so that it reports and logs
// exactly what a real run would. A real one writes only into the file the
// header path still names.
Outcome storeHeader(Scan& scan, const MessageHeader& header) {
    if (scan.settings.dryRun)
        return Outcome::Done;
    // Before the area's first write: its texts' leftovers go now, before
    // this scan makes any copy of its own there.
    sweepLeftovers(scan);
    if (!headerFileInPlace(scan.file, scan.recordOffset))
        return Outcome::FileChanged;
    return writeHeader(scan.file, header) ? Outcome::Done : Outcome::WriteFailed;
}

struct FieldToChange {
    const char* name;
    std::size_t offset;
    const FieldCopy* copy;
};

// Location ANY changes the subject, whichever field matched.
FieldToChange fieldToChange(LocationCode locationCode, const FieldCopies& copies) {
    if (locationCode & LOCATION_SUBJECT)
        return {"SUBJECT", HEADER_SUBJECT, &copies.subject};
    if (locationCode & LOCATION_SENDER)
        return {"SENDER", HEADER_SENDER, &copies.sender};
    return {"RECEIVER", HEADER_RECEIVER, &copies.receiver};
}

// The new text, then NULs to the end of the field: the old text the sysop
// wanted gone must not linger behind the new NUL.
void putChangeToText(MessageHeader& header, std::size_t offset, const Rule& rule) {
    const auto& text = rule.changeToText;
    const std::size_t length = strnlen(text.data(), CHANGE_TO_TEXT_CHARS);
    std::memcpy(&header.bytes[offset], text.data(), length);
    std::memset(&header.bytes[offset + length], 0, HEADER_TEXT_FIELD - length);
}

ActedMessage actedMessage(const Scan& scan, const MessageHeader& header) {
    ActedMessage message;
    message.mode = scan.mode;
    message.hitsInArea = scan.hits;
    message.areaPath = &scan.areaPath;
    message.header = &header;
    return message;
}

// The report line follows the write: a line on screen says the change is in
// the file.
Outcome changeHeader(Scan& scan, MessageHeader& header, const FieldCopies& copies) {
    const FieldToChange field = fieldToChange(scan.locationCode, copies);
    const FieldCopy stored = copyHeaderField(header, field.offset);
    putChangeToText(header, field.offset, scan.rule);
    if (const Outcome stored = storeHeader(scan, header); stored != Outcome::Done)
        return stored;
    ActedMessage message = actedMessage(scan, header);
    message.fieldName = field.name;
    message.oldText = field.copy;
    message.changeToText = scan.rule.changeToText.data();
    message.fieldOffset = field.offset;
    message.storedText = &stored;
    scan.report.reportLine(message);
    scan.report.logLine(message);
    return Outcome::Done;
}

// A gathered header found changed means a packer; one that could not be
// read again means only that it could not be checked.
void checkFailed(Scan& scan) {
    if (const int reason = headerReadError(scan.file); reason != 0)
        scan.readError = reason;
    else
        scan.hostPacked = true;
}

// The texts gathered are cut only while the header file the scan wrote
// their headers into is still in place (a new one renamed over it may hold
// those messages live), and while each of those headers still shows its
// message deleted under its number: a host packer that rewrote the file in
// place meanwhile dropped them and renumbered the rest, and a number
// gathered may now be a live message's, its text moved to another slot.
bool purgesHold(Scan& scan) {
    if (scan.hostPacked || scan.readError != 0 || !headerFileInPlace(scan.file, scan.recordOffset))
        return false;
    if (headerFilePacked(scan.file))
        scan.hostPacked = true;
    else if (!scan.purges->headersStillDeleted(scan.file))
        checkFailed(scan);
    return !scan.hostPacked && scan.readError == 0;
}

// The headers written so far go to the disk before any of their texts is
// cut. Written is not yet stored: a crash could keep the cut text and lose
// the header that says its message is deleted, and the host BBS would show
// a message with no text. When they cannot be put there, the texts stay.
bool headersOnDisk(Scan& scan) {
    if (syncHeaderFile(scan.file))
        return true;
    platform::addExitNote("cullward: " + platform::shownText(scan.headerPath) +
                          ": message texts left in place: the header file could not be "
                          "flushed to the disk");
    scan.report.textsLeftInPlace();
    return false;
}

// Asked by the purges just before they rename or remove text files: on a
// local disk the copies of a batch of files wait for one flush, made after
// their headers were checked, so the checks of purgesHold are made again
// for all the messages whose texts wait, and the headers put on the disk.
bool textsMayChange(Scan& scan) {
    if (scan.hostPacked || scan.readError != 0)
        return false;
    if (!headerFileInPlace(scan.file, scan.recordOffset)) {
        scan.headerReplaced = true;
        return false;
    }
    if (headerFilePacked(scan.file)) {
        scan.hostPacked = true;
        return false;
    }
    if (!scan.purges->waitingHeadersStillDeleted(scan.file)) {
        checkFailed(scan);
        return false;
    }
    return headersOnDisk(scan);
}

// The texts of the messages gathered so far are cut (or their copies wait
// in the batch); false when the purges' last check found the header file
// replaced or packed, and the texts stayed.
bool cutGatheredTexts(Scan& scan, bool last) {
    if (last)
        scan.purges->finish();
    else
        scan.purges->flush();
    return !scan.hostPacked && !scan.headerReplaced && scan.readError == 0;
}

// The header goes first: a text cut away while its header still showed the
// message would leave the host BBS pointing at nothing. For the same reason
// the text stays when a new header file took the old one's place meanwhile:
// its record of this message may well be live.
Outcome deleteMessage(Scan& scan, MessageHeader& header) {
    header.bytes[HEADER_DELETED] = 1;
    if (const Outcome stored = storeHeader(scan, header); stored != Outcome::Done)
        return stored;
    const ActedMessage message = actedMessage(scan, header);
    scan.report.reportLine(message);
    scan.report.logLine(message);
    if (scan.settings.dryRun)
        return Outcome::Done;
    // The texts gathered so far are cut when the scan moves on to another
    // file, and only while the header file is still the one that holds their
    // headers, as they were written: see purgesHold.
    if (scan.purges->startsNewFile(header.number())) {
        if (!purgesHold(scan) || !cutGatheredTexts(scan, false))
            return Outcome::FileChanged;
    }
    scan.purges->add(header.number(), scan.recordOffset);
    return Outcome::Done;
}

Outcome markMessage(Scan& scan, MessageHeader& header) {
    header.bytes[HEADER_STATUS] = statusBagged;
    if (const Outcome stored = storeHeader(scan, header); stored != Outcome::Done)
        return stored;
    const ActedMessage message = actedMessage(scan, header);
    scan.report.reportLine(message);
    scan.report.logLine(message);
    return Outcome::Done;
}

Outcome actOn(Scan& scan, MessageHeader& header, const FieldCopies& copies) {
    switch (scan.mode) {
        case ActionMode::Change:
            return changeHeader(scan, header, copies);
        case ActionMode::Mark:
            return markMessage(scan, header);
        case ActionMode::Delete:
            break;
    }
    return deleteMessage(scan, header);
}

bool passedOver(const Scan& scan, HeaderView header) {
    return header.deleted() == 1 || (scan.settings.markBagged && (header.status() & statusBagged));
}

// Judged on the record's own bytes where they lie in the block: no copy of
// the record or its fields is taken for the records a scan passes over,
// which are most of them. The same steps in the same order as below, so the
// search text is folded at the same moment.
bool mayBePicked(Scan& scan, HeaderView header) {
    return !passedOver(scan, header) && scan.search.found(scan.locationCode, header) &&
           passesCriteria(scan.criteriaCode, header.status());
}

bool picked(Scan& scan, const MessageHeader& header, FieldCopies& copies) {
    return !passedOver(scan, HeaderView(header)) &&
           scan.search.matches(scan.locationCode, copies) &&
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

// The last texts gathered are cut here, so that a file packed or replaced
// meanwhile is told as one found during the scan.
ScanOutcome endOfRecords(Scan& scan) {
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

// Nothing more from the file: its end, or a read that failed.
ScanOutcome noMoreRecords(Scan& scan) {
    if (const int reason = headerReadError(scan.file); reason != 0)
        return leaveUnreadFile(scan, reason);
    return endOfRecords(scan);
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

// Walks the open file; the file is left for the caller to close.
ScanOutcome scanRecords(Scan& scan) {
    const float recordTotal = static_cast<float>(headerCount(scan.file));
    long recordIndex = 0;
    int32_t meterDueAt = 0;  // the meter asks to be told of no record below it
    MessageHeader header;
    while (!atHeaderEnd(scan.file)) {
        // Nearly always nothing waits, which the inline poll tells alone.
        if (platform::keyWaiting()) {
            if (const auto action = scan.report.keyAction())
                return outcomeOfKey(*action);
        }
        if (abortPending(scan))
            return ScanOutcome::Aborted;
        const auto index = static_cast<int32_t>(++recordIndex);
        const bool meterTold = index >= meterDueAt;
        if (meterTold)
            meterDueAt = scan.report.meter(index, recordTotal);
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
        // A report line may follow: the bar first goes as far as the scan
        // got.
        if (!meterTold)
            scan.report.meter(index, recordTotal);
        // The record came from a block read ahead, which the host BBS may
        // have changed since: it is judged, and acted on, as the file holds
        // it now. Under another number it is another message: the host
        // renumbered the file, as its packer does.
        const uint16_t numberInBlock = HeaderView(inBlock).number();
        if (!rereadHeader(scan.file, header))
            return noMoreRecords(scan);
        if (header.number() != numberInBlock)
            return leavePackedFile(scan);
        FieldCopies copies = takeFieldCopies(header);
        if (!picked(scan, header, copies))
            continue;
        // A dry run writes nothing, so it has nothing to step back for.
        if (!scan.settings.dryRun && !stepBackOneHeader(scan.file))
            return failed(scan, ScanAlert::ReadFailed);
        scan.recordOffset = headerOffset(scan.file);
        ++scan.hits;
        const Outcome outcome = actOn(scan, header, copies);
        if (outcome == Outcome::WriteFailed)
            return failed(scan, ScanAlert::WriteFailed);
        if (outcome == Outcome::FileChanged)
            return leaveChangedFile(scan);
    }
    return endOfRecords(scan);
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
    Scan scan(rule, settings, report);
    scan.locationCode = locationCode;
    scan.criteriaCode = criteriaCode;
    scan.mode = modeFor(criteriaCode, settings.markBagged);
    report.reportWindow(scan.mode);
    scan.areaPath = wholeAreaPath(rule);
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
