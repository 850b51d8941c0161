// What the scan and the purges tell the journal of the run (journal_format.h)
// before they change anything: every header record's bytes before and after,
// every block a text file's cut removes, with the file's owner, mode and
// attributes, and each file's commit. Nothing reaches the message base
// before its entry is on the disk: the scan adds a group of entries, has
// them flushed, and only then writes the group's records; the purges add a
// text file's entries as its copy is made and have them flushed before any
// copy takes its file's place. The scan starts a group's flush and chooses
// the next group while the disk works; it writes the group's records once
// the flush is known to be done.
//
// A journal that cannot be written any more (a full disk that retention
// could not help, an I/O error) says so by failed(): from then on the run
// changes nothing more and goes on as a dry run.
#pragma once

#include <cstdint>
#include <string>

#include "msgbase/journal_format.h"

class RunJournal {
  public:
    virtual ~RunJournal() = default;
    // The id of an area (its Area entry is added the first time).
    virtual uint32_t areaId(const std::string& areaPath) = 0;
    // Adds an entry; it may be written out at once or held for the next
    // flush. False once the journal has failed.
    virtual bool add(const journal::Entry& entry) = 0;
    // The same for the entry the scan adds for every record it writes, which
    // a journal may frame without making an Entry of it.
    virtual bool addChange(const journal::HeaderChange& change) { return add(change); }
    // Everything added so far is on the disk (written and fdatasync'd).
    // False once the journal has failed: then the changes whose entries
    // were added since the last good flush must not be made.
    virtual bool flush() = 0;
    // The same without waiting where the journal can: the flush of what was
    // added so far is started, and a mark for it returned (0 once the
    // journal has failed). flushed(mark) waits for it: true when that flush
    // is on the disk and the journal has not failed, so that the changes
    // whose entries came before the mark may be made. Marks are waited for
    // in the order started. A journal that cannot flush beside the run
    // flushes in place here.
    virtual uint64_t startFlush() { return flush() ? 1 : 0; }
    virtual bool flushed(uint64_t mark) { return mark != 0 && !failed(); }
    // True while flushes are made beside the run: only then is a group worth
    // holding back until the next one is journaled.
    virtual bool flushesBeside() const { return false; }
    virtual bool failed() const = 0;
    // Why it failed, for the alert and stderr: "JOURNAL: REASON".
    virtual std::string failure() const = 0;
};
