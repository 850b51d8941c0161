// One rule over one area: every header record is taken once from a block
// read ahead and tested; a picked one is read again from the file, tested
// again and, when still picked, changed and written back at once, then
// reported on screen and in the activity log. The function keys and a
// pending abort are looked at between two records.
#include "msgbase/area_scan.h"

#include <cstring>
#include <string>

#include "config/current_rule.h"
#include "config/rule_words.h"
#include "msgbase/matching.h"
#include "msgbase/message_header.h"
#include "msgbase/purge.h"
#include "platform/console.h"
#include "platform/runtime.h"
#include "run/run_state.h"
#include "screens/alert.h"
#include "screens/layout.h"
#include "winkit/colors.h"
#include "winkit/screen_window.h"

// The report and log lines carry the arrow of code page 437, a double bar
// (205) and a pointer (16), as the bytes "\xCD\x10": the log is read on the
// host BBS's machine, never as UTF-8.

namespace {

constexpr uint16_t KEY_F1 = 0x3B00;
constexpr uint16_t KEY_F2 = 0x3C00;
constexpr uint16_t KEY_F3 = 0x3D00;

constexpr int RESULT_DONE = 0;
constexpr int RESULT_SEARCH_ENDED = 1;
constexpr int RESULT_AREA_LEFT = 2;

constexpr int OPEN_ERROR_PAUSE_MS = 3500;

enum class ActionMode { Change, Mark, Delete };

// How acting on one message ended.
enum class Outcome { Done, WriteFailed, FileChanged };

// What one call works with, besides the record at hand.
struct Scan {
    uint8_t locationCode = 0;
    ActionMode mode = ActionMode::Delete;
    std::string areaPath;
    std::string headerPath;  // never cut, however long the area path
    HeaderFile file;
    int64_t recordOffset = 0;  // of the record being acted on
    int hits = 0;
};

ActionMode modeFor(uint8_t criteriaCode) {
    if (criteriaCode == CRITERIA_CHANGE_TO)
        return ActionMode::Change;
    return runOptions.markBagged ? ActionMode::Mark : ActionMode::Delete;
}

std::string currentAreaPath() {
    const auto& field = CurrentRule.areaPath;
    return std::string(field.data(), strnlen(field.data(), field.size()));
}

void showOpenError(const std::string& headerPath) {
    showAlertBox();
    playToneCue(3);
    platform::conTextColor(YELLOW);
    CenterLine("\n\nError Opening\n");
    platform::conTextColor(WHITE);
    CenterLine(headerPath.c_str());
    platform::waitMs(OPEN_ERROR_PAUSE_MS);
}

// Positioning and writing errors share one form; the first line says which.
void showHeaderError(const char* firstLine, const std::string& headerPath) {
    showAlertBox();
    playToneCue(1);
    CenterLine(firstLine);
    platform::conTextColor(WHITE);
    CenterLine(headerPath.c_str());
}

// A header text as "%-N.Ns" lays it out: cut to the width, padded with
// spaces. Report lines draw it with the literal string write, as glyphs: the
// text comes from callers, and a control byte in it must neither ring the
// bell nor move the cursor.
std::string fieldColumn(const char* text, std::size_t width) {
    std::string column(text, strnlen(text, width));
    column.resize(width, ' ');
    return column;
}

// Header texts come from remote callers. In the log each of their control
// bytes and DEL is written as '?': a CR LF would start a forged line of its
// own, and an escape sequence would reach the terminal of whoever reads the
// log. One byte for one, so every column stays where it was.
FieldCopy logText(FieldCopy text) {
    for (char& c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte != 0 && (byte < 0x20 || byte == 0x7F))
            c = '?';
    }
    return text;
}

// A dry run changes the record in memory only, so that it reports and logs
// exactly what a real run would. A real one writes only into the file the
// header path still names.
Outcome storeHeader(Scan& scan, const MessageHeader& header) {
    if (runOptions.dryRun)
        return Outcome::Done;
    if (!headerFileInPlace(scan.file, scan.recordOffset))
        return Outcome::FileChanged;
    return writeHeader(scan.file, header) ? Outcome::Done : Outcome::WriteFailed;
}

struct ChangedField {
    const char* reportLabel;
    const char* logLabel;
    std::size_t offset;
    const FieldCopy* copy;
};

// Location ANY changes the subject, whichever field matched.
ChangedField changedField(uint8_t locationCode, const FieldCopies& copies) {
    if (locationCode & LOCATION_SUBJECT)
        return {"\n\r SUBJECT:", "\n    SUBJECT:", HEADER_SUBJECT, &copies.subject};
    if (locationCode & LOCATION_SENDER)
        return {"\n\r SENDER:", "\n    SENDER:", HEADER_SENDER, &copies.sender};
    return {"\n\r RECEIVER:", "\n    RECEIVER:", HEADER_RECEIVER, &copies.receiver};
}

// The new text, then NULs to the end of the field: the old text the sysop
// wanted gone must not linger behind the new NUL.
void putChangeToText(MessageHeader& header, std::size_t offset) {
    const auto& text = CurrentRule.changeToText;
    const std::size_t length = strnlen(text.data(), CHANGE_TO_TEXT_CHARS);
    std::memcpy(&header.bytes[offset], text.data(), length);
    std::memset(&header.bytes[offset + length], 0, HEADER_TEXT_FIELD - length);
}

void reportChange(const ChangedField& field) {
    platform::conTextColor(WHITE);
    platform::conPuts(field.reportLabel);
    platform::conTextColor(LIGHT_RED);
    platform::conPutsLiteral((" " + fieldColumn(field.copy->data(), 28) + " ").c_str());
    platform::conTextColor(YELLOW);
    platform::conPuts("\xCD\x10 ");
    platform::conTextColor(LIGHT_MAGENTA);
    platform::conPutsLiteral((" " + fieldColumn(CurrentRule.changeToText.data(), 28)).c_str());
}

// The report line follows the write: a line on screen says the change is in
// the file.
Outcome changeHeader(Scan& scan, MessageHeader& header, const FieldCopies& copies) {
    const ChangedField field = changedField(scan.locationCode, copies);
    putChangeToText(header, field.offset);
    if (const Outcome stored = storeHeader(scan, header); stored != Outcome::Done)
        return stored;
    reportChange(field);

    if (runOptions.logging) {
        if (scan.hits == 1)
            activityLog.printLine("\n  Processing: %s  (Changing Headers Only)",
                                  scan.areaPath.c_str());
        const FieldCopy newText = copyHeaderField(header, field.offset);
        activityLog.printLine("%s %-30.30s \xCD\x10  %-30.30s", field.logLabel,
                              logText(*field.copy).data(), logText(newText).data());
    }
    return Outcome::Done;
}

// The header's own fields as stored, not the folded working copies.
void reportMessage(const MessageHeader& header) {
    platform::conTextColor(LIGHT_RED);
    platform::conPuts("\n\r ");
    platform::conPutsLiteral(
        (fieldColumn(copyHeaderField(header, HEADER_SENDER).data(), 16) + " ").c_str());
    platform::conTextColor(WHITE);
    platform::conPuts("\xCD\x10 ");
    platform::conTextColor(LIGHT_MAGENTA);
    platform::conPutsLiteral(
        (fieldColumn(copyHeaderField(header, HEADER_RECEIVER).data(), 16) + " ").c_str());
    platform::conTextColor(YELLOW);
    platform::conPutsLiteral(
        fieldColumn(copyHeaderField(header, HEADER_SUBJECT).data(), 22).c_str());
}

void logMessage(const Scan& scan, const MessageHeader& header, const char* processingFormat) {
    if (!runOptions.logging)
        return;
    if (scan.hits == 1)
        activityLog.printLine(processingFormat, scan.areaPath.c_str());
    activityLog.printLine("\n    #%04u %-15.15s \xCD\x10 %-15.15s %-20.20s",
                          static_cast<unsigned>(header.number()),
                          logText(copyHeaderField(header, HEADER_SENDER)).data(),
                          logText(copyHeaderField(header, HEADER_RECEIVER)).data(),
                          logText(copyHeaderField(header, HEADER_SUBJECT)).data());
}

// The header goes first: a text cut away while its header still showed the
// message would leave the host BBS pointing at nothing. For the same reason
// the text stays when a new header file took the old one's place meanwhile:
// its record of this message may well be live.
Outcome deleteMessage(Scan& scan, MessageHeader& header) {
    header.bytes[HEADER_DELETED] = 1;
    if (const Outcome stored = storeHeader(scan, header); stored != Outcome::Done)
        return stored;
    reportMessage(header);
    logMessage(scan, header, "\n  Processing: %s   (Changing Headers)");
    if (runOptions.dryRun)
        return Outcome::Done;
    if (!headerFileInPlace(scan.file, scan.recordOffset))
        return Outcome::FileChanged;
    purgeMessageText(header.number());
    return Outcome::Done;
}

Outcome markMessage(Scan& scan, MessageHeader& header) {
    header.bytes[HEADER_STATUS] = statusBagged;
    if (const Outcome stored = storeHeader(scan, header); stored != Outcome::Done)
        return stored;
    reportMessage(header);
    logMessage(scan, header, "\n  Processing: %s  (Marking Bagged Only)");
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

void logCountLine(ActionMode mode, int hits) {
    switch (mode) {
        case ActionMode::Change:
            activityLog.printLine("\n                 *--> %d Headers Changed In This Area <--*",
                                  hits);
            return;
        case ActionMode::Mark:
            activityLog.printLine(
                "\n              *--> %d Messages Marked Bagged In This Area <--*", hits);
            return;
        case ActionMode::Delete:
            activityLog.printLine("\n                *--> %d Messages Deleted From This Area <--*",
                                  hits);
            return;
    }
}

// Nothing more is written or purged in an area whose header file was
// replaced or cut under the scan; the log says so, naming the area, since
// its "Processing" line may not have been written yet.
void leaveChangedArea(const Scan& scan) {
    if (runOptions.logging)
        activityLog.printLine("\n  Area Left: %s  (Header File Changed During Scan)",
                              scan.areaPath.c_str());
    showHeaderError("\nHeader File Changed During Scan\n", scan.headerPath);
}

[[noreturn]] void carryOutAbort() {
    if (runOptions.logging)
        activityLog.printLine("\n           *--> CullWard Execution Aborted At User Request! <--*");
    platform::exitProcess(0);
}

bool picked(uint8_t locationCode, uint8_t criteriaCode, const MessageHeader& header,
            FieldCopies& copies) {
    if (runOptions.markBagged && (header.status() & statusBagged))
        return false;
    if (header.deleted() == 1)
        return false;
    if (!matchesLocation(locationCode, copies, CurrentRule.searchText.data()))
        return false;
    return passesCriteria(criteriaCode, header.status());
}

// Walks the open file; the file is left for the caller to close.
int scanRecords(Scan& scan, uint8_t criteriaCode) {
    const float recordTotal = static_cast<float>(headerCount(scan.file));
    long recordIndex = 0;
    MessageHeader header;
    while (!atHeaderEnd(scan.file)) {
        const int key = pollFunctionKeys();
        if (key == 1)
            return RESULT_SEARCH_ENDED;
        if (key == 2)
            return RESULT_AREA_LEFT;
        if (abortRequested)
            carryOutAbort();
        ++recordIndex;
        if (!runOptions.noMeter)
            updateMeter(static_cast<int32_t>(recordIndex), recordTotal);
        platform::conTextColor(YELLOW);
        // A short read means the host BBS cut the file under us: the scan
        // ends there and the fragment is never acted on.
        if (!nextHeader(scan.file, header))
            break;
        FieldCopies copies = takeFieldCopies(header);
        if (!picked(scan.locationCode, criteriaCode, header, copies))
            continue;
        // The record came from a block read ahead, which the host BBS may
        // have changed since: it is judged, and acted on, as the file holds
        // it now.
        if (!rereadHeader(scan.file, header))
            break;
        copies = takeFieldCopies(header);
        if (!picked(scan.locationCode, criteriaCode, header, copies))
            continue;
        // A dry run writes nothing, so it has nothing to step back for.
        if (!runOptions.dryRun && !stepBackOneHeader(scan.file)) {
            showHeaderError("\nAn Error Has Occured Reading\n", scan.headerPath);
            return RESULT_SEARCH_ENDED;
        }
        scan.recordOffset = headerOffset(scan.file);
        ++scan.hits;
        const Outcome outcome = actOn(scan, header, copies);
        if (outcome == Outcome::WriteFailed) {
            showHeaderError("\nAn Error Has Occured Writing\n", scan.headerPath);
            return RESULT_SEARCH_ENDED;
        }
        // As after a failed write: the reader goes on with the next rule.
        if (outcome == Outcome::FileChanged) {
            leaveChangedArea(scan);
            return RESULT_SEARCH_ENDED;
        }
    }
    return RESULT_DONE;
}

}  // namespace

int pollFunctionKeys() {
    if (!platform::keyWaiting())
        return 0;
    switch (platform::readKey()) {
        case KEY_F1:
            return 1;
        case KEY_F2:
            return 2;
        case KEY_F3:
            abortRequested = 1;
            return 3;
        default:
            return 0;
    }
}

int scanArea(uint8_t locationCode, uint8_t criteriaCode) {
    Scan scan;
    scan.locationCode = locationCode;
    scan.mode = modeFor(criteriaCode);
    openReportWindow(criteriaCode);
    const bool tooLong = !CurrentRule.overlongAreaPath.empty();
    scan.areaPath = tooLong ? CurrentRule.overlongAreaPath : currentAreaPath();
    scan.headerPath = scan.areaPath + "MESSAGE.CTL";
    // A path too long to hold is refused under its whole name, as an area
    // whose header file cannot be opened. A dry run needs no write access: it
    // must work on a read-only base.
    if (tooLong || !openHeaderFile(scan.file, scan.areaPath, runOptions.dryRun)) {
        showOpenError(scan.headerPath);
        return RESULT_AREA_LEFT;
    }
    const int result = scanRecords(scan, criteriaCode);
    closeHeaderFile(scan.file);
    // Only a scan that reached the end counts its area.
    if (result == RESULT_DONE && runOptions.logging && scan.hits != 0)
        logCountLine(scan.mode, scan.hits);
    return result;
}
