// The run's journal and lock as run control uses them: the lock taken
// before anything is opened, the journal made and its RunStart on the disk
// before any area is opened, its RunEnd written at the exit; kept journals
// removed by age and total size at the start of a run that may write; and
// the listing of the kept runs (--list-runs).
//
// Where they live: TOLVANE\UNDO\nnnnnnnn.JNL, TOLVANE\UNDO\LASTRUN.NUM and
// TOLVANE\CULLWARD.LCK under the BBS root.
#pragma once

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "msgbase/journal_format.h"
#include "msgbase/journal_reading.h"
#include "platform/journal_files.h"
#include "run/run_context.h"

// Journals older than --keep-runs days go, and the oldest of the rest
// beyond this total.
inline constexpr int64_t KEPT_JOURNALS_BYTES = 256LL * 1024 * 1024;

// What stderr says of a run with --no-journal, after "cullward: ".
inline constexpr const char* NO_JOURNAL_LINE =
    "--no-journal: this run keeps no journal and cannot be undone";

std::string journalDirectoryOf(const std::string& bbsRoot);
std::string runLockNameOf(const std::string& bbsRoot);

// Whether the switches make a run that may change the base (not /DRY, not
// --check, not --list-runs, not --undo): the runs that keep a journal.
bool runMayWrite(const RunOptions& options);

// Takes the lock for a run that may write, an undo or a listing (nothing
// for any other, nor without a BBS root). A lock another process holds ends
// the process with EXIT_TEMP_FAILURE and one stderr line naming it, before
// anything is opened. A lock file that cannot be made: a listing goes on
// without it; a run that may write goes on as a dry run (said when its
// journal is started). True when the caller goes on.
bool takeRunLock(RunContext& context);

// For a run that may write: retention, and context.journal set to the
// run's journal, which is made (the next run number, its RunStart flushed)
// only when the run is about to make its first change: a run that changes
// nothing keeps none. Said and shown when it cannot be made: the run then
// goes on as a dry run. With --no-journal, stderr says that the run keeps
// none.
void startRunJournal(RunContext& context);
// True once the run's journal is made (a run that changed nothing has none).
bool runJournalMade(const RunContext& context);

// At the run's end, whatever the way out (once): the journal's RunEnd with
// the tally's counts and the exit code, flushed. Gives the exit code: a run
// whose journal could not be made or written ends with EXIT_CANT_CREATE
// where it would have ended with 0 or EXIT_INCOMPLETE.
int finishRunJournal(RunContext& context, int exitCode);

// Removes, of the journals kept in the directory, those last modified more
// than keepDays days before nowSeconds (every one for 0), then the oldest
// while all together hold more than maxBytes. Returns how many it removed.
int removeOldJournals(const std::string& directory, int keepDays, int64_t nowSeconds,
                      int64_t maxBytes);

// What a kept journal says of its run, read through once as --list-runs
// reads it.
struct KeptRunState {
    bool readable = false;
    bool started = false;      // it holds its RunStart
    bool ended = false;        // and its RunEnd: the run was not killed
    bool undoStarted = false;  // an undo of it began
};
KeptRunState keptRunState(const std::string& dosName);

// --list-runs: one line per kept run to out, newest first (the README gives
// the form). Gives the exit code.
int listKeptRuns(const RunContext& context, std::FILE* out, std::FILE* err);

// A kept journal's entries, read from the first again for each pass (the
// undo's, a later run finishing a killed one).
class KeptJournalReading final : public journal::Source {
  public:
    explicit KeptJournalReading(std::string dosName) : dosName_(std::move(dosName)) {}

    bool restart() override {
        file_.close();
        if (!file_.openForReading(dosName_)) {
            error_ = errno;
            return false;
        }
        std::array<char, journal::HEADER_BYTES> header{};
        std::size_t got = 0;
        while (got < header.size()) {
            const long n = file_.read(header.data() + got, header.size() - got);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        if (got < header.size() ||
            !journal::isFileHeader(std::string_view(header.data(), header.size()))) {
            notJournal_ = true;
            return false;
        }
        return true;
    }
    long read(char* into, std::size_t count) override {
        const long got = file_.read(into, count);
        if (got < 0)
            error_ = errno;
        return got;
    }
    // Why it could not be read.
    std::string why() const {
        if (notJournal_)
            return "it is not a journal of this version";
        return platform::journalErrorText(error_, file_.refusedOwner());
    }
    void close() { file_.close(); }

  private:
    std::string dosName_;
    platform::JournalFile file_;
    int error_ = 0;
    bool notJournal_ = false;
};
