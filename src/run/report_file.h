// The report a run writes with --report=FILE: one CSV row for each message
// it acts on, or would act on in a dry run, in the order acted on. The rows
// go through a bounded buffer straight into a new file beside FILE, which
// takes FILE's place only when the run ends, whole: a run stopped by F3 or
// a signal leaves the rows up to its stop, and one whose report could not
// be written leaves FILE as it was.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "msgbase/scan_report.h"
#include "platform/replacing_file.h"

// sysexits' "cannot create output file": the report cannot be made (found
// before anything is opened) or could not be written.
inline constexpr int EXIT_CANNOT_CREATE = 73;

class ReportFile {
  public:
    // Rows gather up to this many bytes before they are written.
    static constexpr std::size_t BUFFER_BYTES = 64 * 1024;

    // Makes the new file beside hostPath and writes the header row (so a
    // disk that is full already shows here). False, with errno.
    bool open(const std::string& hostPath);
    bool isOpen() const { return file_.isOpen(); }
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
    bool flush();
    void fail(int error);

    platform::ReplacingFile file_;
    std::string path_;
    // Rows waiting to be written: BUFFER_BYTES, taken once at the open.
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
    bool failed_ = false;
    bool failureNoted_ = false;
    int error_ = 0;
};
