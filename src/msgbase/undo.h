// Putting a run back: for every change its journal (journal_format.h)
// holds, the bytes from before the run go back wherever the base still
// holds what the run left, and whatever the host changed since is left as
// it is and named.
//
// Header records: one that still holds the bytes the run wrote gets back
// the bytes it had before the run (read again just before its write, the
// header file checked still in place); one that holds them already is as it
// was (an undo applied twice changes nothing); any other is the host's now
// and is left, and so is its message's text.
//
// Text files, per file each cut the run committed, the last one first: the
// file as the cut left it gets the cut's blocks back at their places (the
// result checked against the file as it was before); a file the cut removed
// and that is still missing is made again with its meta; a file as it was
// before the cut (put back already, or a run killed before the cut's rename)
// needs nothing; a file the host changed keeps every block it holds, and
// the run's blocks go back in their slots' places among them, unless a slot
// holds another message now (then that block is left and named).
//
// The texts of the messages whose headers go back come first, then the
// headers, then each header file is flushed: the host never shows a live
// header whose text is missing. The journal is read a piece at a time, in a
// few passes, and never held whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "msgbase/journal_format.h"
#include "msgbase/journal_reading.h"

namespace undo {

// The journal's entries, read again from the first for each pass.
using JournalSource = journal::Source;

// Where the undo's own entries go (UndoStart, UndoEnd), into the journal of
// the run it undoes: true once the entry is on the disk.
class UndoMarks {
  public:
    virtual ~UndoMarks() = default;
    virtual bool mark(const journal::Entry& entry) = 0;
};

// One thing left as the host has it now.
struct LeftItem {
    std::string area;     // the area's DOS path, as the journal names it
    uint16_t number = 0;  // the message
    std::string why;
};

// What an undo puts back, for the dry run's list.
struct PutBackItem {
    std::string area;
    uint16_t number = 0;   // a header's message; 0 for a text file
    std::string textFile;  // a text file's DOS name; "" for a header
};

struct Settings {
    bool dryRun = false;
    // Asked between two things put back: a stop asked for from outside.
    std::function<bool()> stopAsked;
    // True when an area path of the journal may be worked in (it lies under
    // the BBS root); a journal naming one that may not is refused whole.
    std::function<bool(const std::string& areaPath)> areaAllowed;
    // For the dry run: each thing it would put back, as it is found.
    std::function<void(const PutBackItem&)> wouldPutBack;
    // The Unix time the undo's start entry carries.
    int64_t nowSeconds = 0;
};

struct Outcome {
    enum class Ended {
        Done,         // everything it could put back is back
        Stopped,      // a stop came: UndoEnd says how far it got
        Unreadable,   // the journal could not be read (nothing changed)
        AreaRefused,  // an area path outside the BBS root (nothing changed)
        NotMarked,    // its start entry could not be written (nothing changed)
    };
    Ended ended = Ended::Done;
    uint32_t run = 0;            // the RunStart's number (0: none read)
    bool alreadyUndone = false;  // an earlier undo of it ended complete
    uint32_t headers = 0;        // header records put back
    uint32_t texts = 0;          // text files put back (some of their blocks at least)
    std::vector<LeftItem> left;
    std::string refusedArea;  // for AreaRefused
};

Outcome undoRun(JournalSource& journal, UndoMarks* marks, const Settings& settings);

// Whether an undo of the run has ended complete, as its journal says (one
// that started again since and has not ended complete says no). False when
// the journal cannot be read.
bool undoneAlready(JournalSource& journal);

// The reasons a thing is left, as the summary names them.
inline constexpr char HOST_CHANGED_RECORD[] = "the host changed its header since";
inline constexpr char HEADER_FILE_GONE[] = "its header file no longer holds it";
inline constexpr char HOST_MADE_TEXT_FILE[] = "the host made its text file again since";

}  // namespace undo
