// The run's journal on the disk (msgbase/journal_format.h): entries held in
// memory until flush() writes them and has them put on the disk, so that a
// group of header records costs one write and one fdatasync. What is held
// stays small whatever a run does: past HOLD_BYTES (a large text block, a
// long group) it is written and flushed at once, which only puts entries on
// the disk sooner than asked.
//
// Flushes are made by a helper process beside the run where the system has
// one (platform::JournalFlusher): startFlush() writes what is held and asks
// for its flush, and flushed() waits for the answer, so that the scan
// chooses its next group meanwhile. Where the helper cannot start, or is
// gone, the flush is made in place, as it always is on Windows. Nothing
// counts as on the disk before a flush made after its write has answered.
//
// A full disk is met once by making room (the caller's retention removes
// the oldest kept journals, never this one) and trying again; any other
// failure, or a disk still full, fails the journal for good, cut back to
// what was last on the disk.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "msgbase/run_journal.h"
#include "platform/journal_files.h"

class FileJournal : public RunJournal {
  public:
    static constexpr std::size_t HOLD_BYTES = 256 * 1024;
    // Removes kept journals to make room on a full disk; true when it
    // removed any.
    using MakeRoom = std::function<bool()>;

    // Makes the journal dosName new (TOLVANE\UNDO must be there); its file
    // header is held for the first flush. Nothing, with errno, when the file
    // cannot be made.
    static std::unique_ptr<FileJournal> create(const std::string& dosName, MakeRoom makeRoom);
    // A journal that exists, to be added to after its last good entry
    // (`goodLength` bytes from its start, its header included).
    static std::unique_ptr<FileJournal> reopen(const std::string& dosName, int64_t goodLength,
                                               MakeRoom makeRoom);

    uint32_t areaId(const std::string& areaPath) override;
    bool add(const journal::Entry& entry) override;
    bool addChange(const journal::HeaderChange& change) override;
    bool flush() override;
    uint64_t startFlush() override;
    bool flushed(uint64_t mark) override;
    bool flushesBeside() const override { return flusher_.running(); }
    bool failed() const override { return failed_; }
    std::string failure() const override { return failure_; }

    const std::string& dosName() const { return dosName_; }

  private:
    FileJournal(platform::JournalFile file, std::string dosName, int64_t synced, MakeRoom makeRoom);
    // Writes what is held and not in the file yet, then asks the helper for
    // its flush, or makes it in place; the mark, 0 when the journal failed.
    uint64_t writeAndStart();
    // Waits for the answers to every request made so far.
    bool drain() { return pending_ == 0 || flushed(static_cast<uint64_t>(requested_)); }
    // The file's first `mark` bytes are on the disk.
    void acknowledge(int64_t mark);
    bool fail(int error);
    // What is held is written once past HOLD_BYTES.
    bool added();

    platform::JournalFile file_;
    std::string dosName_;
    MakeRoom makeRoom_;
    // Bytes added since the last good flush, and how many of them are in
    // the file already; the file's length at that flush.
    std::string held_;
    std::size_t heldWritten_ = 0;
    int64_t synced_ = 0;
    // Flushes asked of the helper and not yet answered, and the mark (the
    // file's length) of the last one asked.
    platform::JournalFlusher flusher_;
    int pending_ = 0;
    int64_t requested_ = 0;
    std::map<std::string, uint32_t> areas_;
    bool failed_ = false;
    std::string failure_;
};
