// What the scan does to a picked message: the change made to its record,
// the record's write, its report and log lines, and for a deletion its text
// handed to the purges, which cut it only while the header file still holds
// the headers they were given, as written, and only once those are on the
// disk.
#include <cstring>
#include <string>
#include <utility>

#include "msgbase/keep_last.h"
#include "msgbase/scan_state.h"
#include "platform/exit_notes.h"
#include "platform/shown_text.h"

namespace {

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

bool passedOver(const Scan& scan, HeaderView header) {
    return header.deleted() == 1 || (scan.settings.markBagged && (header.status() & statusBagged));
}

// A gathered header found changed means a packer; one that could not be
// read again means only that it could not be checked.
void checkFailed(Scan& scan) {
    if (const int reason = headerReadError(scan.file); reason != 0)
        scan.readError = reason;
    else
        scan.hostPacked = true;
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

// The cuts' own entries (their blocks, the files' meta) go to the journal
// before any copy takes its file's place: a text the journal does not hold
// could never be put back.
bool cutsJournaled(Scan& scan) {
    if (scan.journal.flush())
        return true;
    if (std::exchange(scan.textsHeldForJournal, true))
        return false;  // said once for the area
    platform::addExitNote("cullward: " + platform::shownText(scan.areaPath) +
                          ": message texts left in place: the run's journal could not be "
                          "written");
    scan.report.textsLeftInPlace();
    return false;
}

}  // namespace

bool picked(Scan& scan, const MessageHeader& header, FieldCopies& copies) {
    return !passedOver(scan, HeaderView(header)) &&
           scan.search.matches(scan.locationCode, copies) &&
           passesCriteria(scan.criteriaCode, header.status());
}

void prepareAction(const Scan& scan, PickedRecord& record) {
    record.after = record.before;
    MessageHeader& header = record.after;
    switch (scan.mode) {
        case ActionMode::Change: {
            const FieldToChange field = fieldToChange(scan.locationCode, record.copies);
            record.stored = copyHeaderField(header, field.offset);
            putChangeToText(header, field.offset, scan.rule);
            break;
        }
        case ActionMode::Mark:
            header.bytes[HEADER_STATUS] = statusBagged;
            break;
        case ActionMode::Delete:
            header.bytes[HEADER_DELETED] = 1;
            break;
    }
}

void meterToWalk(Scan& scan) {
    if (scan.meterAt != scan.walkedTo) {
        scan.meterAt = scan.walkedTo;
        scan.report.meter(scan.walkedTo, scan.recordTotal);
    }
}

// The report line follows the write: a line on screen says the change is in
// the file.
void tellActed(Scan& scan, const PickedRecord& record) {
    meterToWalk(scan);
    ActedMessage message;
    message.mode = scan.mode;
    message.hitsInArea = scan.hits;
    message.areaPath = &scan.areaPath;
    message.header = &record.after;
    if (scan.mode == ActionMode::Change) {
        const FieldToChange field = fieldToChange(scan.locationCode, record.copies);
        message.fieldName = field.name;
        message.oldText = field.copy;
        message.changeToText = scan.rule.changeToText.data();
        message.fieldOffset = field.offset;
        message.storedText = &record.stored;
    }
    scan.report.reportLine(message);
    scan.report.logLine(message);
}

void sweepLeftovers(Scan& scan) {
    if (!scan.leftoversSwept && scan.settings.leftovers != nullptr) {
        scan.leftoversSwept = true;
        scan.settings.leftovers->beforeWriting(scan.areaPath);
    }
}

// Only into the file the header path still names. The header goes before
// its text: a text cut away while its header still showed the message would
// leave the host BBS pointing at nothing. For the same reason the text stays
// when a new header file took the old one's place meanwhile: its record of
// this message may well be live.
Outcome writePicked(Scan& scan, const PickedRecord& record, bool& written) {
    written = false;
    // Before the area's first write: its texts' leftovers go now, before
    // this scan makes any copy of its own there.
    sweepLeftovers(scan);
    scan.recordOffset = record.offset;
    if (!headerFileInPlace(scan.file, record.offset))
        return Outcome::FileChanged;
    ++scan.hits;
    // A write that failed may have put part of the record there.
    written = true;
    if (!writeHeaderAt(scan.file, record.offset, record.after))
        return Outcome::WriteFailed;
    tellActed(scan, record);
    if (scan.mode != ActionMode::Delete)
        return Outcome::Done;
    // The texts gathered so far are cut when the scan moves on to another
    // file, and only while the header file is still the one that holds their
    // headers, as they were written: see purgesHold.
    const uint16_t number = record.after.number();
    if (scan.purges->startsNewFile(number)) {
        if (!purgesHold(scan) || !cutGatheredTexts(scan, false))
            return Outcome::FileChanged;
    }
    scan.purges->add(number, record.offset);
    return Outcome::Done;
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

// Asked by the purges just before they rename or remove text files: on a
// local disk the copies of a batch of files wait for one flush, made after
// their headers were checked, so the checks of purgesHold are made again
// for all the messages whose texts wait, the headers put on the disk, and
// the cuts' entries in the journal.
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
    return headersOnDisk(scan) && cutsJournaled(scan);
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
