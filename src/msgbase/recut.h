// Finishing what a killed run left half done. A run killed after it wrote
// headers deleted (their entries in its journal, the records on the disk)
// but before it cut their texts leaves those texts in their files: harmless
// to the host, but no later rule ever picks a message that is deleted
// already, so nothing else would cut them.
//
// From the killed run's journal (journal_format.h): every message whose
// header the run wrote deleted, that the journal does not take back
// (HeaderNotMade), whose record still holds exactly what the run wrote (one
// the host reused since is its own now, and so is its slot), and whose text
// may still be in its file: its file has no committed cut of that slot, or
// the file is not the version that cut left (the rename never came, or the
// host changed it since). Those slots are cut again from each file as it now
// stands, with the purges every scan uses, so a copy left at the temporary
// name is removed and never renamed into place, and a slot already empty
// leaves its file alone.
//
// The cuts go into the killed run's own journal, each try after a Recut
// entry, with the same write-ahead as a run's own cuts (the entries on the
// disk before any copy takes its file's place): an undo of the killed run
// then puts these texts back too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "msgbase/journal_reading.h"
#include "msgbase/run_journal.h"

class LeftoverSweep;

namespace recut {

// The killed run's journal, read from its first entry for each pass.
using JournalSource = journal::Source;

// A message whose text is to be cut again.
struct Message {
    int64_t offset = 0;  // of its record in MESSAGE.CTL
    uint16_t number = 0;
};

struct AreaWork {
    uint32_t id = 0;                // the area's id in the killed run's journal
    std::string path;               // its DOS path, with its trailing backslash
    std::vector<Message> messages;  // by number
};

struct Plan {
    bool readable = false;  // the journal was read to its end (or its torn entry)
    uint32_t run = 0;       // its RunStart's number
    // Where its last good entry ends, from the first entry: a journal that
    // is added to is cut back there.
    int64_t goodLength = 0;
    std::vector<AreaWork> areas;  // only those with messages to cut
    bool empty() const { return areas.empty(); }
};

// True when an area path of the journal may be worked in (under the BBS
// root); the messages of one that may not are left.
using AreaAllowed = std::function<bool(const std::string& areaPath)>;

// Reads the journal (twice, a piece at a time) and the records and text
// files it names, as they are now; changes nothing.
Plan planRecut(JournalSource& journal, const AreaAllowed& areaAllowed);

struct CutSettings {
    // The run's removal of copies earlier runs left, made in each area
    // before its first cut; null: none.
    LeftoverSweep* leftovers = nullptr;
    // Asked between two text files: a stop asked for from outside.
    std::function<bool()> stopAsked;
    // Called for each text file left in place because the system refused
    // something (not the host's own changes); each is named at exit.
    std::function<void()> onSystemRefusal;
};

struct AreaCut {
    std::string path;
    uint32_t texts = 0;  // message texts cut
};

struct CutOutcome {
    std::vector<AreaCut> areas;  // those the cuts were tried in, in the plan's order
    uint32_t texts = 0;
    bool stopped = false;
};

// Cuts the plan's slots, telling `into` (the killed run's journal, opened
// for adding) each cut as it is made. Each area's header file is checked as
// a scan checks it before any text of it changes: still the one named, not
// packed, every gathered record still deleted under its number.
CutOutcome cutPlanned(const Plan& plan, RunJournal& into, const CutSettings& settings);

}  // namespace recut
