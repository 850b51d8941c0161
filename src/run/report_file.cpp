/*
 * Gathers acted-on messages into batches, then spells each batch as CSV rows in a byte buffer that
 * is written out when the next row might not fit. add fills pending_, makeRows empties it into
 * buffer_, and flush empties that into file_, so finish drains both stages in this order before it
 * commits. A failed write ends in fail, which discards the file and whatever is still held; the
 * callers notice through file_.isOpen(). open has to come first, since it allocates both stores.
 */
#include "run/report_file.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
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

// An offset that is neither the sender's nor the receiver's is taken as the subject's.
std::string_view fieldWord(std::size_t offset) {
    if (offset == HEADER_SENDER)
        return "sender";
    if (offset == HEADER_RECEIVER)
        return "receiver";
    return "subject";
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
    areaCell_.reserve(longestCsvCell(AREA_PATH_CHARS) + 1);
    if (!file_.create(hostPath))
        return false;
    std::memcpy(buffer_.get(), REPORT_CSV_HEADER.data(), REPORT_CSV_HEADER.size());
    used_ = REPORT_CSV_HEADER.size();
    // By the time flush returns false, fail has discarded the file, which may have changed errno,
    // so the saved error is put back for the caller.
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
    // Rows take their area from pendingArea_, so the old batch must become rows before the name
    // changes. makeRows may meet a failed write, hence the second look at isOpen.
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
    // Slots are reused: after a mark or a delete, fieldOffset and newText may still hold an
    // earlier message's values, and makeRows reads them for a change alone.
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

// The area's cell and the action's words are the batch's, spelled once;
// each field is found and copied a word at a time. The same bytes as
// writeReportRow gives.
void ReportFile::makeRows() {
    if (pendingCount_ == 0)
        return;
    areaCell_.clear();
    appendCsvCell(areaCell_, pendingArea_);
    areaCell_.push_back(',');
    const std::size_t room = areaCell_.size() + ROW_ROOM_BESIDE_AREA;
    for (std::size_t i = 0; i < pendingCount_; ++i) {
        const Pending& kept = pending_[i];
        // room is the most one row can take, so the writes below need no checks of their own. out
        // is taken after this test because flush sets used_ back to 0.
        if (used_ + room > BUFFER_BYTES && !flush())
            break;
        char* out = buffer_.get() + used_;
        std::memcpy(out, areaCell_.data(), areaCell_.size());
        out += areaCell_.size();
        out = std::to_chars(out, out + 8, kept.header.number()).ptr;
        *out++ = ',';
        const std::string_view action = actionWord(kept.mode);
        std::memcpy(out, action.data(), action.size());
        out += action.size();
        *out++ = ',';
        if (kept.mode == ActionMode::Change) {
            const std::string_view field = fieldWord(kept.fieldOffset);
            std::memcpy(out, field.data(), field.size());
            out += field.size();
        }
        *out++ = ',';
        // writeFieldCell may store whole words past the end it returns. The columns go left to
        // right, so whatever follows overwrites that spill.
        out = writeFieldCell(out, &kept.header.bytes[HEADER_SENDER]);
        *out++ = ',';
        out = writeFieldCell(out, &kept.header.bytes[HEADER_RECEIVER]);
        *out++ = ',';
        out = writeFieldCell(out, &kept.header.bytes[HEADER_SUBJECT]);
        *out++ = ',';
        if (kept.mode == ActionMode::Change)
            out = writeCsvCell(out, std::string_view(kept.newText.data()));
        *out++ = ',';
        // Twelve bytes hold any 32-bit int: -2147483648 takes eleven.
        out = std::to_chars(out, out + 12, kept.ruleLine).ptr;
        *out++ = '\r';
        *out++ = '\n';
        used_ = static_cast<std::size_t>(out - buffer_.get());
    }
    pendingCount_ = 0;
}

bool ReportFile::finish() {
    if (!file_.isOpen())
        return !failed_;
    makeRows();
    // isOpen is asked first because a write that failed inside makeRows has set used_ to 0, and
    // flush would answer true for an empty buffer.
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
    // A failure that left errno at 0 is kept as EIO, so error() has a reason to give.
    error_ = error != 0 ? error : EIO;
    file_.discard();
    used_ = 0;
    pendingCount_ = 0;
}
