// What one scan of an area works with, shared by its walk (area_scan.cpp),
// its actions (scan_actions.cpp) and its groups of picked records
// (header_group.cpp). Nobody outside the scan includes this.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "msgbase/area_scan.h"
#include "msgbase/matching.h"
#include "msgbase/message_header.h"
#include "msgbase/purge.h"
#include "msgbase/scan_journal.h"

class KeepLastChoice;

// How acting on picked messages ended.
enum class Outcome {
    Done,
    WriteFailed,
    FileChanged,  // the header file was replaced or cut under us
    Unread,       // a record could not be read again: a read error, or the file's end
    Packed,       // a record holds another message's number: the host packed the file
};

// A record picked by the walk and waiting in its group: its bytes as read
// and as they are to be written, and what its report line shows.
struct PickedRecord {
    int64_t offset = 0;
    MessageHeader before;
    MessageHeader after;
    FieldCopies copies;  // as the match left them (a change shows its folded copy)
    FieldCopy stored{};  // a change's field as stored before it
};

// A group's flush is started when it holds this many records, and its
// records are written once the next group is full: a record waits a few
// milliseconds at most between its pick and its write.
inline constexpr std::size_t GROUP_RECORDS = 256;

struct Scan {
    Scan(Rule& r, const ScanSettings& s, ScanReport& out, const std::string& path)
        : rule(r),
          settings(s),
          report(out),
          areaPath(path),
          dry(s.dryRun),
          journal(s.dryRun ? nullptr : s.journal, areaPath),
          search(r.searchText.data()) {}
    Rule& rule;
    const ScanSettings& settings;
    ScanReport& report;
    LocationCode locationCode = 0;
    CriteriaCode criteriaCode = 0;
    ActionMode mode = ActionMode::Delete;
    const std::string areaPath;
    std::string headerPath;  // never cut, however long the area path
    HeaderFile file;
    // A dry run writes nothing; a real one turns dry when its journal
    // fails: from then on it reports what it would do.
    bool dry;
    ScanJournal journal;
    int64_t recordOffset = 0;  // of the record being acted on
    int hits = 0;
    // The host packed the header file in place: what was gathered is left.
    bool hostPacked = false;
    // Found replaced by the purges' last check before they changed a text file.
    bool headerReplaced = false;
    // Why the purges' check could not read the gathered headers again (an
    // errno): no sign of a packer, and no leave to cut their texts either.
    int readError = 0;
    PendingPurge* purges = nullptr;
    bool leftoversSwept = false;
    // The purges' check found the journal failed, and said so.
    bool textsHeldForJournal = false;
    // A deleted header passed over: a killed run may have left a copy of
    // its text file's rewrite behind.
    bool metDeleted = false;
    FieldSearch search;
    // KEEP_LAST: the records its first look chose; null for every other word.
    KeepLastChoice* keepLast = nullptr;
    // The picked records not yet written (a real run's): those gathered,
    // and the group before them, journaled, whose flush was started.
    std::vector<PickedRecord> group;
    std::vector<PickedRecord> waiting;
    uint64_t waitingMark = 0;
    // The meter: the records in the file, how far the walk got, and how far
    // the meter was last told.
    float recordTotal = 0;
    int32_t walkedTo = 0;
    int32_t meterAt = 0;
    int32_t meterDueAt = 0;  // the meter asks to be told of no record below it
};

// scan_actions.cpp
bool picked(Scan& scan, const MessageHeader& header, FieldCopies& copies);
// record.after made from record.before by the scan's action.
void prepareAction(const Scan& scan, PickedRecord& record);
// The report line and log line of a record acted on (or, dry, that would be).
void tellActed(Scan& scan, const PickedRecord& record);
// The meter goes as far as the walk got before a report line follows.
void meterToWalk(Scan& scan);
// Writes a record whose entry is on the disk, tells it, and hands a
// deleted message's text to the purges; `written` says whether the write
// was made (the purges may find the file changed after it).
Outcome writePicked(Scan& scan, const PickedRecord& record, bool& written);
void sweepLeftovers(Scan& scan);
// The checks before the purges cut texts (see scan_actions.cpp).
bool purgesHold(Scan& scan);
bool textsMayChange(Scan& scan);
bool cutGatheredTexts(Scan& scan, bool last);

// header_group.cpp
// Takes a record picked from the walk's block (read again just before its
// write); writes the group when it is full.
Outcome gather(Scan& scan, const MessageHeader& before, const FieldCopies& copies);
// Every record picked is written: the gathered group's flush started, the
// group waiting and then that one written (each record read again and
// written when it still holds the bytes journaled, once its flush answered).
Outcome writeGroup(Scan& scan);
