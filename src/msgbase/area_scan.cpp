// One rule over one area: every header record is taken once from a block
// read ahead and tested; a picked one is read again from the file, tested
// again and, when still picked, changed and written back at once, then
// reported on screen and in the activity log. The function keys and a
// pending abort are looked at between two records.
#include "msgbase/area_scan.h"

#include <cstring>
#include <string>

#include "msgbase/matching.h"
#include "msgbase/message_header.h"
#include "msgbase/purge.h"
#include "platform/exit_notes.h"
#include "screens/key_table.h"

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
    PendingPurge* purges = nullptr;
    FieldSearch search;
};

ActionMode modeFor(CriteriaCode criteriaCode, bool markBagged) {
    if (criteriaCode == CRITERIA_CHANGE_TO)
        return ActionMode::Change;
    return markBagged ? ActionMode::Mark : ActionMode::Delete;
}

// A dry run changes the record in memory only, so that it reports and logs
// exactly what a real run would. A real one writes only into the file the
// header path still names.
Outcome storeHeader(Scan& scan, const MessageHeader& header) {
    if (scan.settings.dryRun)
        return Outcome::Done;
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
    putChangeToText(header, field.offset, scan.rule);
    if (const Outcome stored = storeHeader(scan, header); stored != Outcome::Done)
        return stored;
    ActedMessage message = actedMessage(scan, header);
    message.fieldName = field.name;
    message.oldText = field.copy;
    message.changeToText = scan.rule.changeToText.data();
    message.fieldOffset = field.offset;
    scan.report.reportLine(message);
    scan.report.logLine(message);
    return Outcome::Done;
}

// The headers written so far go to the disk before any of their texts is
// cut: asked by the purges before they rename or remove a text file (once
// for a whole batch of them). Written is not yet stored: a crash could keep
// the cut text and lose the header that says its message is deleted, and
// the host BBS would show a message with no text. When they cannot be put
// there, the texts stay.
bool headersOnDisk(Scan& scan) {
    if (syncHeaderFile(scan.file))
        return true;
    std::string shown = scan.headerPath;
    for (char& c : shown) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            c = '?';
    }
    platform::addExitNote("cullward: " + shown +
                          ": message texts left in place: the header file could not be "
                          "flushed to the disk");
    return false;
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
    // headers: the name was checked just before this header's write, and is
    // checked again before their file is rewritten.
    if (scan.purges->startsNewFile(header.number())) {
        if (!headerFileInPlace(scan.file, scan.recordOffset))
            return Outcome::FileChanged;
        scan.purges->flush();
    }
    scan.purges->add(header.number());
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

bool passedOver(const Scan& scan, const MessageHeader& header) {
    return header.deleted() == 1 || (scan.settings.markBagged && (header.status() & statusBagged));
}

// Judged on the record's own bytes: no copies of its fields are taken for
// the records a scan passes over, which are most of them. The same steps in
// the same order as below, so the search text is folded at the same moment.
bool mayBePicked(Scan& scan, const MessageHeader& header) {
    return !passedOver(scan, header) && scan.search.found(scan.locationCode, header) &&
           passesCriteria(scan.criteriaCode, header.status());
}

bool picked(Scan& scan, const MessageHeader& header, FieldCopies& copies) {
    return !passedOver(scan, header) && scan.search.matches(scan.locationCode, copies) &&
           passesCriteria(scan.criteriaCode, header.status());
}

bool abortPending(const Scan& scan) {
    return scan.settings.abortRequested && scan.settings.abortRequested();
}

// The texts still gathered are cut only while the header file is the one
// the scan wrote their headers into: if the host put a new one in its place,
// those messages may be live in it, and a text left behind is no loss.
void settlePurges(Scan& scan) {
    if (!scan.purges->pending())
        return;  // nothing to cut: no need to look at the header file
    if (headerFileInPlace(scan.file, scan.recordOffset))
        scan.purges->finish();
    else
        scan.purges->discard();
}

// The texts of the messages acted on so far leave their files before the
// alert is shown, as each did at once before the texts were gathered.
ScanOutcome failed(Scan& scan, ScanAlert alert) {
    settlePurges(scan);
    scan.report.alert(alert, scan.headerPath);
    return ScanOutcome::SearchEnded;
}

// Walks the open file; the file is left for the caller to close.
ScanOutcome scanRecords(Scan& scan) {
    const float recordTotal = static_cast<float>(headerCount(scan.file));
    long recordIndex = 0;
    MessageHeader header;
    while (!atHeaderEnd(scan.file)) {
        if (const auto action = pollRunKey()) {
            if (*action == KeyAction::EndSearch)
                return ScanOutcome::SearchEnded;
            if (*action == KeyAction::LeaveArea)
                return ScanOutcome::AreaLeft;
            return ScanOutcome::Aborted;
        }
        if (abortPending(scan))
            return ScanOutcome::Aborted;
        ++recordIndex;
        scan.report.meter(static_cast<int32_t>(recordIndex), recordTotal);
        // A short read means the host BBS cut the file under us: the scan
        // ends there and the fragment is never acted on.
        if (!nextHeader(scan.file, header))
            break;
        if (!mayBePicked(scan, header))
            continue;
        // The record came from a block read ahead, which the host BBS may
        // have changed since: it is judged, and acted on, as the file holds
        // it now.
        if (!rereadHeader(scan.file, header))
            break;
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
        // As after a failed write: the next rule follows. The log says so
        // first, naming the area, since its "Processing" line may not have
        // been written yet.
        if (outcome == Outcome::FileChanged) {
            scan.report.logAreaLeft(scan.areaPath);
            return failed(scan, ScanAlert::FileChanged);
        }
    }
    return ScanOutcome::Done;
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
    PendingPurge purges(scan.areaPath);
    purges.beforeTextsChange([&scan] { return headersOnDisk(scan); });
    scan.purges = &purges;
    const ScanOutcome outcome = scanRecords(scan);
    settlePurges(scan);
    closeHeaderFile(scan.file);
    // Only a scan that reached the end counts its area.
    if (outcome == ScanOutcome::Done && scan.hits != 0)
        report.logAreaCount(scan.mode, scan.hits);
    return outcome;
}
