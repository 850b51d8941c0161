// The run's journal as one scan writes to it: its area's id asked the first
// time something is added (an area the scan changes nothing in gets no Area
// entry), and whether anything was added since the last flush, so that the
// checks before every text file's rename cost nothing when nothing is new.
// Without a journal (--no-journal) every add and flush succeeds and does
// nothing: the scan takes one path either way.
#pragma once

#include <cstdint>
#include <string>

#include "msgbase/run_journal.h"

class ScanJournal {
  public:
    ScanJournal(RunJournal* journal, const std::string& areaPath)
        : journal_(journal), areaPath_(areaPath) {}
    ScanJournal(const ScanJournal&) = delete;
    ScanJournal& operator=(const ScanJournal&) = delete;

    bool on() const { return journal_ != nullptr; }
    uint32_t area() {
        if (area_ == 0 && journal_ != nullptr)
            area_ = journal_->areaId(areaPath_);
        return area_;
    }
    bool add(const journal::Entry& entry) {
        if (journal_ == nullptr)
            return true;
        dirty_ = true;
        return journal_->add(entry);
    }
    bool addChange(const journal::HeaderChange& change) {
        if (journal_ == nullptr)
            return true;
        dirty_ = true;
        return journal_->addChange(change);
    }
    // Everything added is on the disk.
    bool flush() {
        if (journal_ == nullptr)
            return true;
        if (!dirty_)
            return !journal_->failed();
        dirty_ = false;
        return journal_->flush();
    }
    // The flush of everything added started (see RunJournal::startFlush);
    // without a journal a mark that is always flushed.
    uint64_t startFlush() {
        if (journal_ == nullptr)
            return 1;
        dirty_ = false;
        return journal_->startFlush();
    }
    bool flushed(uint64_t mark) { return journal_ == nullptr || journal_->flushed(mark); }
    bool flushesBeside() const { return journal_ != nullptr && journal_->flushesBeside(); }
    bool failed() const { return journal_ != nullptr && journal_->failed(); }

  private:
    RunJournal* journal_;
    const std::string& areaPath_;
    uint32_t area_ = 0;
    bool dirty_ = false;
};
