// One rule over one area: every header record is read once, tested, and when
// picked changed and written back at once, then reported on screen and in the
// activity log. The function keys and a pending abort are looked at between
// two records.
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

// What one call works with, besides the record at hand.
struct Scan {
    uint8_t locationCode = 0;
    ActionMode mode = ActionMode::Delete;
    std::string areaPath;
    std::string headerPath;  // never cut, however long the area path
    HeaderFile file;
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

// A dry run changes the record in memory only, so that it reports and logs
// exactly what a real run would.
bool storeHeader(Scan& scan, const MessageHeader& header) {
    return runOptions.dryRun || writeHeader(scan.file, header);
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

// strcpy into the field: the bytes after the new NUL stay as they were.
void putChangeToText(MessageHeader& header, std::size_t offset) {
    const auto& text = CurrentRule.changeToText;
    const std::size_t length = strnlen(text.data(), CHANGE_TO_TEXT_CHARS);
    std::memcpy(&header.bytes[offset], text.data(), length);
    header.bytes[offset + length] = 0;
}

bool changeHeader(Scan& scan, MessageHeader& header, const FieldCopies& copies) {
    const ChangedField field = changedField(scan.locationCode, copies);
    platform::conTextColor(WHITE);
    platform::conPuts(field.reportLabel);
    platform::conTextColor(LIGHT_RED);
    platform::conPutsLiteral((" " + fieldColumn(field.copy->data(), 28) + " ").c_str());
    platform::conTextColor(YELLOW);
    platform::conPuts("\xCD\x10 ");
    platform::conTextColor(LIGHT_MAGENTA);
    platform::conPutsLiteral((" " + fieldColumn(CurrentRule.changeToText.data(), 28)).c_str());

    putChangeToText(header, field.offset);
    if (!storeHeader(scan, header))
        return false;

    if (runOptions.logging) {
        if (scan.hits == 1)
            activityLog.printf("\n  Processing: %s  (Changing Headers Only)",
                               scan.areaPath.c_str());
        activityLog.printf("%s", field.logLabel);
        activityLog.printf(" %-30.30s ", field.copy->data());
        activityLog.printf("\xCD\x10 ");
        const FieldCopy newText = copyHeaderField(header, field.offset);
        activityLog.printf(" %-30.30s", newText.data());
    }
    return true;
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
        activityLog.printf(processingFormat, scan.areaPath.c_str());
    activityLog.printf("\n    #%04u ", static_cast<unsigned>(header.number()));
    activityLog.printf("%-15.15s \xCD\x10 ", copyHeaderField(header, HEADER_SENDER).data());
    activityLog.printf("%-15.15s ", copyHeaderField(header, HEADER_RECEIVER).data());
    activityLog.printf("%-20.20s", copyHeaderField(header, HEADER_SUBJECT).data());
}

// The header goes first: a text cut away while its header still showed the
// message would leave the host BBS pointing at nothing.
bool deleteMessage(Scan& scan, MessageHeader& header) {
    header.bytes[HEADER_DELETED] = 1;
    if (!storeHeader(scan, header))
        return false;
    reportMessage(header);
    logMessage(scan, header, "\n  Processing: %s   (Changing Headers)");
    if (!runOptions.dryRun)
        purgeMessageText(header.number());
    return true;
}

bool markMessage(Scan& scan, MessageHeader& header) {
    header.bytes[HEADER_STATUS] = statusBagged;
    if (!storeHeader(scan, header))
        return false;
    reportMessage(header);
    logMessage(scan, header, "\n  Processing: %s  (Marking Bagged Only)");
    return true;
}

bool actOn(Scan& scan, MessageHeader& header, const FieldCopies& copies) {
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
            activityLog.printf("\n                 *--> %d Headers Changed In This Area <--*",
                               hits);
            return;
        case ActionMode::Mark:
            activityLog.printf("\n              *--> %d Messages Marked Bagged In This Area <--*",
                               hits);
            return;
        case ActionMode::Delete:
            activityLog.printf("\n                *--> %d Messages Deleted From This Area <--*",
                               hits);
            return;
    }
}

[[noreturn]] void carryOutAbort() {
    if (runOptions.logging)
        activityLog.printf("\n           *--> CullWard Execution Aborted At User Request! <--*");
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
        if (!readHeader(scan.file, header))
            break;
        FieldCopies copies = takeFieldCopies(header);
        if (!picked(scan.locationCode, criteriaCode, header, copies))
            continue;
        // A dry run writes nothing, so it has nothing to step back for.
        if (!runOptions.dryRun && !stepBackOneHeader(scan.file)) {
            showHeaderError("\nAn Error Has Occured Reading\n", scan.headerPath);
            return RESULT_SEARCH_ENDED;
        }
        ++scan.hits;
        if (!actOn(scan, header, copies)) {
            showHeaderError("\nAn Error Has Occured Writing\n", scan.headerPath);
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
