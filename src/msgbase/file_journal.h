// The run's journal on the disk (msgbase/journal_format.h): entries held in
// memory until flush() writes them and has them put on the disk, so that a
// group of header records costs one write and one fdatasync. What is held
// stays small whatever a run does: past HOLD_BYTES (a large text block, a
// long group) it is written and flushed at once, which only puts entries on
// the disk sooner than asked.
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
    bool flush() override;
    bool failed() const override { return failed_; }
    std::string failure() const override { return failure_; }

    const std::string& dosName() const { return dosName_; }

  private:
    FileJournal(platform::JournalFile file, std::string dosName, int64_t synced, MakeRoom makeRoom);
    bool writeAndSync();
    bool fail(int error);

    platform::JournalFile file_;
    std::string dosName_;
    MakeRoom makeRoom_;
    // Bytes added since the last good flush, and how many of them are in
    // the file already; the file's length at that flush.
    std::string held_;
    std::size_t heldWritten_ = 0;
    int64_t synced_ = 0;
    std::map<std::string, uint32_t> areas_;
    bool failed_ = false;
    std::string failure_;
};
