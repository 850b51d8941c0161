#include "run/report_file.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "msgbase/matching.h"
#include "run/report_csv.h"

namespace {

std::string_view actionWord(ActionMode mode) {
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

std::string_view fieldWord(std::size_t offset) {
    if (offset == HEADER_SENDER)
        return "sender";
    if (offset == HEADER_RECEIVER)
        return "receiver";
    return "subject";
}

// A field's length: its bytes up to its NUL, 31 at most. Every field of a
// record has one byte more before the record's end, so its 32 bytes are
// looked at as four words, without a call per field.
std::size_t fieldLength(const uint8_t* field) {
    static_assert(HEADER_SUBJECT + 32 <= sizeof(MessageHeader::bytes));
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t ONES = 0x0101010101010101ULL;
        constexpr uint64_t HIGHS = 0x8080808080808080ULL;
        for (std::size_t at = 0; at < 32; at += 8) {
            uint64_t word = 0;
            std::memcpy(&word, field + at, sizeof word);
            // The lowest byte flagged is the first NUL.
            const uint64_t zeros = (word - ONES) & ~word & HIGHS;
            if (zeros != 0)
                return std::min<std::size_t>(at + (std::countr_zero(zeros) >> 3),
                                             HEADER_TEXT_FIELD);
        }
        return HEADER_TEXT_FIELD;
    } else {
        return strnlen(reinterpret_cast<const char*>(field), HEADER_TEXT_FIELD);
    }
}

std::string_view fieldIn(const MessageHeader& header, std::size_t offset) {
    const uint8_t* field = &header.bytes[offset];
    return {reinterpret_cast<const char*>(field), fieldLength(field)};
}

}  // namespace

bool ReportFile::open(const std::string& hostPath) {
    path_ = hostPath;
    failed_ = false;
    error_ = 0;
    if (!buffer_)
        buffer_ = std::make_unique<char[]>(BUFFER_BYTES);
    if (!pending_)
        pending_ = std::make_unique<Pending[]>(BATCH_ROWS);
    used_ = 0;
    pendingCount_ = 0;
    pendingArea_.reserve(AREA_PATH_CHARS + 1);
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

// Only what the row needs is copied here, between two records of the scan;
// the rows are made once a batch is full, the area changes or the report
// ends.
void ReportFile::add(const ActedMessage& message, int ruleLine) {
    if (!file_.isOpen())
        return;
    if (pendingCount_ == BATCH_ROWS || *message.areaPath != pendingArea_) {
        makeRows();
        if (!file_.isOpen())
            return;
        if (*message.areaPath != pendingArea_)
            pendingArea_ = *message.areaPath;
    }
    Pending& kept = pending_[pendingCount_++];
    kept.header = *message.header;
    kept.mode = message.mode;
    kept.ruleLine = ruleLine;
    if (message.mode == ActionMode::Change) {
        // The header as written holds the new text: the field goes back as
        // the scan found it stored.
        kept.fieldOffset = message.fieldOffset;
        if (message.storedText != nullptr)
            std::memcpy(&kept.header.bytes[message.fieldOffset], message.storedText->data(),
                        HEADER_TEXT_FIELD);
        const std::size_t length = strnlen(message.changeToText, CHANGE_TO_TEXT_CHARS);
        std::memcpy(kept.newText.data(), message.changeToText, length);
        kept.newText[length] = '\0';
    }
}

void ReportFile::makeRows() {
    for (std::size_t i = 0; i < pendingCount_; ++i) {
        const Pending& kept = pending_[i];
        ReportRow row;
        row.area = pendingArea_;
        row.number = kept.header.number();
        row.action = actionWord(kept.mode);
        row.sender = fieldIn(kept.header, HEADER_SENDER);
        row.receiver = fieldIn(kept.header, HEADER_RECEIVER);
        row.subject = fieldIn(kept.header, HEADER_SUBJECT);
        row.ruleLine = kept.ruleLine;
        if (kept.mode == ActionMode::Change) {
            row.field = fieldWord(kept.fieldOffset);
            row.newText = std::string_view(kept.newText.data());
        }
        if (used_ + longestReportRow(row) > BUFFER_BYTES && !flush())
            break;
        used_ =
            static_cast<std::size_t>(writeReportRow(buffer_.get() + used_, row) - buffer_.get());
    }
    pendingCount_ = 0;
}

bool ReportFile::finish() {
    if (!file_.isOpen())
        return !failed_;
    makeRows();
    if (!file_.isOpen() || !flush())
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
    pendingCount_ = 0;
}
