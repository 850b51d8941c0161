// The report a run writes with --report=FILE: one CSV row for each message
// it acts on, or would act on in a dry run, in the order acted on. The rows
// go through a bounded buffer straight into a new file beside FILE, which
// takes FILE's place only when the run ends, whole: a run stopped by F3 or
// a signal leaves the rows up to its stop, and one whose report could not
// be written leaves FILE as it was.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>

#include "msgbase/message_header.h"
#include "msgbase/rule.h"
#include "msgbase/scan_report.h"
#include "platform/exit_codes.h"
#include "platform/replacing_file.h"
#include "run/report_csv.h"

class ReportFile {
  public:
    // Rows gather up to this many bytes before they are written.
    static constexpr std::size_t BUFFER_BYTES = 64 * 1024;
    // Messages are kept as the scan gives them, up to this many, and turned
    // into rows together: a row is made in a few nanoseconds that way, where
    // one made between two records of the scan, its caches taken by the
    // scan's own work, costs several times that.
    static constexpr std::size_t BATCH_ROWS = 64;

    // Makes the new file beside hostPath and writes the header row (so a
    // disk that is full already shows here). False, with errno.
    bool open(const std::string& hostPath);
    bool isOpen() const { return file_.isOpen(); }
    // Given up before the run began: the new file goes, FILE keeps what it
    // held.
    void discard() { file_.discard(); }
    // One message acted on; ruleLine is the rule file's line of the rule's
    // search line. A failed write ends the report (failed() from then on):
    // the run goes on.
    void add(const ActedMessage& message, int ruleLine);
    // The rows still held written, the file flushed and put in FILE's
    // place. False when it, or any write before, failed: FILE then keeps
    // what it held. Once finished (or failed), nothing more is written.
    bool finish();
    bool failed() const { return failed_; }
    int error() const { return error_; }
    const std::string& path() const { return path_; }
    // True the first time it is asked after a failure: the failure is said once.
    bool takeFailureNote() {
        const bool due = failed_ && !failureNoted_;
        failureNoted_ = failureNoted_ || failed_;
        return due;
    }

  private:
    // One message as the scan gave it: its header as it was before the
    // action (a change's field put back as it was stored).
    struct Pending {
        MessageHeader header;
        ActionMode mode = ActionMode::Delete;
        std::size_t fieldOffset = 0;  // for a change
        int ruleLine = 0;
        std::array<char, CHANGE_TO_TEXT_CHARS + 1> newText{};  // for a change
    };

    // The messages kept turned into rows in the buffer.
    void makeRows();
    bool flush();
    void fail(int error);

    // The most a row takes beside its area's cell and comma: a number of
    // five digits, the action's and the field's words, three fields, the
    // new text, the rule's line, the commas and the line end.
    static constexpr std::size_t ROW_ROOM_BESIDE_AREA =
        8 + 8 + 8 + 3 * (FIELD_CELL_ROOM + 1) + longestCsvCell(CHANGE_TO_TEXT_CHARS) + 1 + 12 + 2;

    platform::ReplacingFile file_;
    std::string path_;
    // Rows waiting to be written: BUFFER_BYTES, taken once at the open.
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
    // Messages not yet rows, all of one area: BATCH_ROWS, taken at the open.
    std::unique_ptr<Pending[]> pending_;
    std::size_t pendingCount_ = 0;
    std::string pendingArea_;
    std::string areaCell_;  // the batch's area as its cell, with its comma
    bool failed_ = false;
    bool failureNoted_ = false;
    int error_ = 0;
};
