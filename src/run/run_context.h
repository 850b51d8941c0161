// The run's state, made by run control and handed down to what needs it:
// the switches, the BBS root, the log, the run's windows, the rule being run
// and whether an abort was asked for. Nothing below run control keeps state
// of the run; only the signal handlers' flags are globals, as they must be.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "msgbase/purge.h"
#include "msgbase/rule.h"
#include "msgbase/run_journal.h"
#include "platform/file_rewrite.h"
#include "platform/files.h"
#include "platform/run_lock.h"
#include "platform/runtime.h"
#include "run/night_lines.h"
#include "run/report_file.h"
#include "screens/layout.h"

struct RunOptions {
    bool logging = false;
    bool markBagged = false;
    bool noMeter = false;
    bool dryRun = false;
    bool check = false;             // --check: read the rules, report, change nothing
    std::string ruleFilePath;       // as typed after "/C:", else the default
    std::string areaDirectoryPath;  // as typed after "/G:"; empty means none
    std::string reportPath;         // --report=FILE, a host path as typed; empty: none
    bool noJournal = false;         // --no-journal: a run that cannot be undone
    int keepRunsDays = 30;          // --keep-runs=DAYS: how long journals are kept
    bool listRuns = false;          // --list-runs: print the kept runs, change nothing
    bool undo = false;              // --undo: put a run back
    uint32_t undoRun = 0;           // --undo=N: that run; 0: the newest not undone
    // Arguments that are no switch, as typed: ignored, as stored batch files
    // may rely on, but each named on stderr before the run opens anything.
    std::vector<std::string> ignoredSwitches;
};

// What the run did, for its summary line. A dry run counts what it would
// have done.
struct RunTally {
    std::set<std::string> areas;  // each area whose header file a scan opened
    long deleted = 0;
    long marked = 0;
    long changed = 0;
    long alerts = 0;  // every alert shown, fatal ones too
    // Pieces of asked work the system did not let the run do (an area it
    // could not open or read, a text it could not rewrite): the run ends
    // incomplete.
    long refused = 0;
};

struct RunContext {
    RunOptions options;
    // Where the lines for an unwatched run go; ready before anything is
    // opened, for whatever run control has to say from its first step.
    NightLines lines;
    // GTPATH with a trailing backslash, folded to upper case; empty until set.
    std::string bbsRoot;
    // The activity log of the run; open exactly when logging is on.
    platform::TextStream log;
    RunWindows windows;
    // The rule being run: the block's area (or each area of a GLOBAL walk)
    // and the texts of the rule line.
    Rule rule;
    // Set by F3 or Ctrl-Break, never cleared.
    bool abortRequested = false;
    // What brought the first break (Ctrl-C, SIGTERM, SIGHUP, a stop key
    // typed during a pause); nothing after an F3 taken by the scan.
    std::optional<platform::BreakCause> stopCause;
    // The rule file's line of the rule being run (its word line), for the
    // lines that point at it.
    int ruleLine = 0;
    // Its search line, which the report's rows name.
    int ruleSearchLine = 0;
    // The rows of --report=FILE; open from before the run starts to its end.
    ReportFile report;
    // The journal of a run that may change the base; null for a dry run,
    // --check and --no-journal.
    std::unique_ptr<RunJournal> journal;
    // The run's number and the DOS name of its journal, once it has one.
    uint32_t runNumber = 0;
    std::string journalName;
    // The journal could not be made, or failed: the run went on as a dry
    // run and ends with EXIT_CANT_CREATE (run/journal_run.h).
    bool journalFailed = false;
    // Set once the journal was made or tried, at the first area's scan.
    bool journalStarted = false;
    // The journal is the one made at the run's first change (journal_run.h).
    bool journalDeferred = false;
    // When the run's journal was begun (Unix seconds): its RunStart's time.
    int64_t runStartSeconds = 0;
    // Set once the kept journals of killed runs were looked at, and their
    // half-done cuts finished, before the first area's scan.
    bool stoppedRunsLooked = false;
    // TOLVANE\CULLWARD.LCK, held from the start of a run that may write, an
    // undo or a listing to the process's end.
    platform::RunLock runLock;
    // Why it could not be taken (an errno), when it could not.
    int runLockError = 0;
    RunTally tally;
    // Removes, area by area, the copies earlier runs left; made with the
    // context, at the run's start: a copy older than that no run of ours is
    // making now.
    LeftoverSweep leftovers{platform::fileStampNow()};
    // Set once the block loop has ended, by its end or by an abort: only
    // such a run says its summary.
    bool runEnded = false;
    // Started by systemd (INVOCATION_ID is set): a path refused may be one
    // the unit's sandbox keeps read-only or hidden.
    bool underSystemd = false;
};

// GTPATH with a trailing backslash, folded to upper case; nothing when it is
// unset or empty (an empty root would put every host file in whatever
// directory the program was started from).
std::optional<std::string> bbsRootFromEnvironment();
// True when systemd started the process: it sets INVOCATION_ID for every
// unit it runs.
bool startedBySystemd();

// The status panel's view of the rule being run; a null description shows
// the rule's area path.
StatusView statusView(const RunContext& context, const char* description = nullptr);
// Rewrites the status panel for the rule being run.
void refreshStatus(RunContext& context, const char* description = nullptr);
