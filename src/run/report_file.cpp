#include "run/report_file.h"

#include <cerrno>

#include "msgbase/matching.h"
#include "run/report_csv.h"

namespace {

// The longest row: nine cells of at most 99 bytes of code page 437, each
// byte at most three of UTF-8 or a doubled quote, with quotes, a "'" and
// separators. Kept free at the buffer's end, so a row never grows it.
constexpr std::size_t LONGEST_ROW = 9 * (99 * 3 + 4) + 2;

const char* actionWord(ActionMode mode) {
    switch (mode) {
        case ActionMode::Change:
            return "change";
        case ActionMode::Mark:
            return "mark";
        case ActionMode::Delete:
            break;
    }
    return "delete";
}

const char* fieldWord(std::size_t offset) {
    if (offset == HEADER_SENDER)
        return "sender";
    if (offset == HEADER_RECEIVER)
        return "receiver";
    return "subject";
}

std::string_view textOf(const FieldCopy& copy) {
    return {copy.data()};
}

}  // namespace

bool ReportFile::open(const std::string& hostPath) {
    path_ = hostPath;
    failed_ = false;
    error_ = 0;
    buffer_.clear();
    buffer_.reserve(BUFFER_BYTES);
    if (!file_.create(hostPath))
        return false;
    buffer_.append(REPORT_CSV_HEADER);
    if (!flush()) {
        errno = error_;
        return false;
    }
    return true;
}

void ReportFile::add(const ActedMessage& message, int ruleLine) {
    if (!file_.isOpen())
        return;
    const MessageHeader& header = *message.header;
    FieldCopies fields = takeFieldCopies(header);
    ReportRow row;
    row.area = *message.areaPath;
    row.number = header.number();
    row.action = actionWord(message.mode);
    row.ruleLine = ruleLine;
    if (message.mode == ActionMode::Change) {
        // The header as written holds the new text: the field as it was
        // comes from the scan.
        row.field = fieldWord(message.fieldOffset);
        FieldCopy& before = message.fieldOffset == HEADER_SENDER     ? fields.sender
                            : message.fieldOffset == HEADER_RECEIVER ? fields.receiver
                                                                     : fields.subject;
        if (message.storedText != nullptr)
            before = *message.storedText;
        row.newText = message.changeToText;
    }
    row.sender = textOf(fields.sender);
    row.receiver = textOf(fields.receiver);
    row.subject = textOf(fields.subject);
    appendReportRow(buffer_, row);
    if (buffer_.size() > BUFFER_BYTES - LONGEST_ROW)
        flush();
}

bool ReportFile::finish() {
    if (!file_.isOpen())
        return !failed_;
    if (!flush())
        return false;
    if (!file_.commit()) {
        fail(errno);
        return false;
    }
    return true;
}

bool ReportFile::flush() {
    if (buffer_.empty())
        return true;
    const bool written = file_.write(buffer_);
    buffer_.clear();
    if (!written)
        fail(errno);
    return written;
}

void ReportFile::fail(int error) {
    failed_ = true;
    error_ = error != 0 ? error : EIO;
    file_.discard();
    buffer_.clear();
}
