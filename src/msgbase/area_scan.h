// One rule over one area: match, filter, act, and say so through a report.
#pragma once

#include "msgbase/rule.h"
#include "msgbase/rule_words.h"
#include "msgbase/scan_report.h"

enum class ScanOutcome {
    Done,         // scanned to the end
    SearchEnded,  // F1, or a header file that failed or changed: the next rule follows
    AreaLeft,     // F2, or an area that could not be opened: the next area follows
    Aborted,      // F3, or a break: the run ends as a user abort
};

class LeftoverSweep;
class RunJournal;

struct ScanSettings {
    bool dryRun = false;
    bool markBagged = false;
    // The run's removal of copies earlier runs left, made before the scan
    // first writes in its area; null: none (a dry run writes nothing).
    LeftoverSweep* leftovers = nullptr;
    // Looked at between two records: the run's flag that a break arrived
    // meanwhile (its handler sets it at the key poll just before).
    const bool* abortRequested = nullptr;
    // The run's journal, told of every change before it is made; null when
    // the run keeps none (a dry run, --no-journal).
    RunJournal* journal = nullptr;
};

// The search text of the rule is folded to upper case in place on the first
// record compared, as it always was: the status panel shows it so after.
ScanOutcome scanArea(Rule& rule, LocationCode locationCode, CriteriaCode criteriaCode,
                     const ScanSettings& settings, ScanReport& report);
