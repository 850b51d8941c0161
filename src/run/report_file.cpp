#include "run/report_file.h"

#include <cerrno>
#include <cstring>

#include "msgbase/matching.h"
#include "run/report_csv.h"

namespace {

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

// A field where it lies in the header, up to its NUL or its 31 bytes.
std::string_view fieldIn(const MessageHeader& header, std::size_t offset) {
    const auto* text = reinterpret_cast<const char*>(&header.bytes[offset]);
    return {text, strnlen(text, HEADER_TEXT_FIELD)};
}

}  // namespace

bool ReportFile::open(const std::string& hostPath) {
    path_ = hostPath;
    failed_ = false;
    error_ = 0;
    if (!buffer_)
        buffer_ = std::make_unique<char[]>(BUFFER_BYTES);
    used_ = 0;
    if (!file_.create(hostPath))
        return false;
    std::memcpy(buffer_.get(), REPORT_CSV_HEADER.data(), REPORT_CSV_HEADER.size());
    used_ = REPORT_CSV_HEADER.size();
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
    ReportRow row;
    row.area = *message.areaPath;
    row.number = header.number();
    row.action = actionWord(message.mode);
    row.sender = fieldIn(header, HEADER_SENDER);
    row.receiver = fieldIn(header, HEADER_RECEIVER);
    row.subject = fieldIn(header, HEADER_SUBJECT);
    row.ruleLine = ruleLine;
    if (message.mode == ActionMode::Change) {
        // The header as written holds the new text: the field as it was
        // comes from the scan.
        row.field = fieldWord(message.fieldOffset);
        const std::string_view before = message.storedText != nullptr
                                            ? std::string_view(message.storedText->data())
                                            : std::string_view();
        if (message.fieldOffset == HEADER_SENDER)
            row.sender = before;
        else if (message.fieldOffset == HEADER_RECEIVER)
            row.receiver = before;
        else
            row.subject = before;
        row.newText = message.changeToText;
    }
    if (used_ + longestReportRow(row) > BUFFER_BYTES && !flush())
        return;
    used_ = static_cast<std::size_t>(writeReportRow(buffer_.get() + used_, row) - buffer_.get());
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
    if (used_ == 0)
        return true;
    const bool written = file_.write(std::string_view(buffer_.get(), used_));
    used_ = 0;
    if (!written)
        fail(errno);
    return written;
}

void ReportFile::fail(int error) {
    failed_ = true;
    error_ = error != 0 ? error : EIO;
    file_.discard();
    used_ = 0;
}
