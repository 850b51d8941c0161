// The log is read on the host BBS's machine, never as UTF-8: its arrow is
// that of code page 437, a double bar (205) and a pointer (16), "\xCD\x10".
#include "run/log_lines.h"

#include "msgbase/matching.h"
#include "platform/shown_text.h"

namespace {

// Header texts come from remote callers. In the log each of their control
// bytes and DEL is written as '?': a CR LF would start a forged line of its
// own, and an escape sequence would reach the terminal of whoever reads the
// log. One byte for one, so every column stays where it was.
FieldCopy logText(FieldCopy text) {
    for (char& c : text) {
        if (c != '\0')
            c = platform::shownByte(c);
    }
    return text;
}

const char* processingFormat(ActionMode mode) {
    switch (mode) {
        case ActionMode::Change:
            return "\n  Processing: %s  (Changing Headers Only)";
        case ActionMode::Mark:
            return "\n  Processing: %s  (Marking Bagged Only)";
        case ActionMode::Delete:
            break;
    }
    return "\n  Processing: %s   (Changing Headers)";
}

}  // namespace

void logProcessingLine(platform::TextStream& log, ActionMode mode, const std::string& areaPath) {
    log.printLine(processingFormat(mode), areaPath.c_str());
}

void logMessageLine(platform::TextStream& log, const ActedMessage& message) {
    const MessageHeader& header = *message.header;
    if (message.mode == ActionMode::Change) {
        const FieldCopy newText = copyHeaderField(header, message.fieldOffset);
        log.printLine("\n    %s: %-30.30s \xCD\x10  %-30.30s", message.fieldName,
                      logText(*message.oldText).data(), logText(newText).data());
        return;
    }
    log.printLine("\n    #%04u %-15.15s \xCD\x10 %-15.15s %-20.20s",
                  static_cast<unsigned>(header.number()),
                  logText(copyHeaderField(header, HEADER_SENDER)).data(),
                  logText(copyHeaderField(header, HEADER_RECEIVER)).data(),
                  logText(copyHeaderField(header, HEADER_SUBJECT)).data());
}

void logCountLine(platform::TextStream& log, ActionMode mode, int hits) {
    switch (mode) {
        case ActionMode::Change:
            log.printLine("\n                 *--> %d Headers Changed In This Area <--*", hits);
            return;
        case ActionMode::Mark:
            log.printLine("\n              *--> %d Messages Marked Bagged In This Area <--*", hits);
            return;
        case ActionMode::Delete:
            log.printLine("\n                *--> %d Messages Deleted From This Area <--*", hits);
            return;
    }
}

void logAreaLeftLine(platform::TextStream& log, const std::string& areaPath, ScanAlert why) {
    const char* const because = why == ScanAlert::ReadError ? "(Header File Could Not Be Read)"
                                                            : "(Header File Changed During Scan)";
    log.printLine("\n  Area Left: %s  %s", areaPath.c_str(), because);
}

void logAbortLine(platform::TextStream& log) {
    log.printLine("\n           *--> CullWard Execution Aborted At User Request! <--*");
}

void logRecutLines(platform::TextStream& log, uint32_t run, const std::string& areaPath,
                   uint32_t texts) {
    log.printLine("\n  Finishing Stopped Run %u: %s", static_cast<unsigned>(run), areaPath.c_str());
    log.printLine("\n                *--> %u Message Texts Cut From This Area <--*",
                  static_cast<unsigned>(texts));
}

void logUndoLines(platform::TextStream& log, const platform::LocalTime& now, uint32_t run,
                  uint32_t headers, uint32_t texts, std::size_t left, bool dryRun) {
    // The year as the run header has it: years since 1900.
    log.printLine("\n%02d-%02d-%02d %02d:%02d CULLWARD 3.1 Undo Of Run %u%s", now.month, now.day,
                  now.year, now.hour, now.minute, static_cast<unsigned>(run),
                  dryRun ? " (Dry Run)" : "");
    log.printLine("\n                *--> %u Headers Put Back <--*",
                  static_cast<unsigned>(headers));
    log.printLine("\n                *--> %u Text Files Put Back <--*",
                  static_cast<unsigned>(texts));
    if (left > 0)
        log.printLine("\n                *--> %lu Left As The Host Has Them <--*",
                      static_cast<unsigned long>(left));
}
