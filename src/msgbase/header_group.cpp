// Picked records written in groups, each group's entries on the disk before
// any of its records is: the group's HeaderChange entries (every record's
// bytes as read and as they are to be written) are added to the journal and
// their flush started; while the disk works the walk chooses the next group,
// and once that one is full (or the walk ends) its flush is started too and
// the group before is written: each record read again and written, as a
// record picked always was, when it still holds exactly the bytes journaled,
// and only once its group's flush has answered. So the scan waits on the
// disk only when a flush takes longer than a group's writes. Where flushes
// are made in place (no journal, or no flusher beside the run) a group is
// written as soon as it is journaled, as before groups overlapped.
// One the host BBS changed between the flush and the write is judged afresh:
// still picked, it gets an entry of its own, flushed before its write; no
// longer picked, a HeaderNotMade entry says its change never came.
//
// A journal that cannot be written any more ends the writing: the records
// of every group not yet written, and every one the scan picks after them,
// are reported as a dry run reports them, and nothing more is written.
#include "msgbase/scan_state.h"

namespace {

journal::HeaderChange changeEntry(Scan& scan, const PickedRecord& record) {
    journal::HeaderChange entry;
    entry.area = scan.journal.area();
    entry.offset = record.offset;
    entry.number = record.before.number();
    entry.before = record.before.bytes;
    entry.after = record.after.bytes;
    return entry;
}

// The group's entries added and their flush started; false when the
// journal failed.
bool journalGroup(Scan& scan, uint64_t& mark) {
    if (!scan.journal.on()) {
        mark = 1;
        return true;
    }
    for (const PickedRecord& record : scan.group) {
        if (!scan.journal.addChange(changeEntry(scan, record)))
            return false;
    }
    mark = scan.journal.startFlush();
    return mark != 0;
}

// The records from `first` on were never written: an undo must not look for
// the change they journaled.
void notMade(Scan& scan, const std::vector<PickedRecord>& records, std::size_t first) {
    if (!scan.journal.on() || scan.journal.failed())
        return;
    for (std::size_t i = first; i < records.size(); ++i)
        scan.journal.add(journal::HeaderNotMade{scan.journal.area(), records[i].offset});
    scan.journal.flush();
}

// The journal failed: the records from `first` on are told as a dry run
// tells them, and the scan goes on as one.
void goDry(Scan& scan, const std::vector<PickedRecord>& records, std::size_t first) {
    scan.dry = true;
    for (std::size_t i = first; i < records.size(); ++i) {
        ++scan.hits;
        tellActed(scan, records[i]);
    }
}

enum class Check { Write, Passed, Stop };

// The record as the file holds it now, just before its write.
Check checkAgain(Scan& scan, PickedRecord& record, Outcome& outcome) {
    MessageHeader now;
    if (!rereadHeaderAt(scan.file, record.offset, now)) {
        outcome = Outcome::Unread;
        return Check::Stop;
    }
    if (now.bytes == record.before.bytes)
        return Check::Write;
    // Under another number it is another message: the host renumbered the
    // file, as its packer does.
    if (now.number() != record.before.number()) {
        outcome = Outcome::Packed;
        return Check::Stop;
    }
    FieldCopies copies = takeFieldCopies(now);
    if (!picked(scan, now, copies)) {
        if (scan.journal.on())
            scan.journal.add(journal::HeaderNotMade{scan.journal.area(), record.offset});
        return Check::Passed;
    }
    record.before = now;
    record.copies = copies;
    prepareAction(scan, record);
    if (!scan.journal.addChange(changeEntry(scan, record)) || !scan.journal.flush())
        return Check::Stop;  // outcome stays Done: the journal failed
    return Check::Write;
}

Outcome writeRecords(Scan& scan, std::vector<PickedRecord>& records) {
    Outcome outcome = Outcome::Done;
    for (std::size_t next = 0; next < records.size(); ++next) {
        PickedRecord& record = records[next];
        const Check check = checkAgain(scan, record, outcome);
        if (check == Check::Passed)
            continue;
        if (check == Check::Stop) {
            if (outcome == Outcome::Done)
                goDry(scan, records, next);
            else
                notMade(scan, records, next);
            break;
        }
        bool written = false;
        outcome = writePicked(scan, record, written);
        if (outcome != Outcome::Done) {
            // A write that failed part way keeps its entry: an undo finds
            // the record neither as before nor as after, and names it.
            notMade(scan, records, written ? next + 1 : next);
            break;
        }
    }
    return outcome;
}

// The group whose flush was started last, written when that flush answered
// (`ready`). A dry run tells its records at the moments the real run would
// write them, so that both show and log the same lines in the same order.
Outcome writeWaiting(Scan& scan, bool ready) {
    if (scan.waiting.empty())
        return Outcome::Done;
    Outcome outcome = Outcome::Done;
    if (scan.dry || !ready)
        goDry(scan, scan.waiting, 0);
    else
        outcome = writeRecords(scan, scan.waiting);
    scan.waiting.clear();
    return outcome;
}

bool waitingReady(Scan& scan) {
    return scan.waiting.empty() || scan.dry || scan.journal.flushed(scan.waitingMark);
}

// The group waiting is on the disk; the gathered group's entries are added
// and their flush started, the group waiting is written meanwhile, and the
// gathered group becomes the one waiting. Nothing is added to the journal
// while a flush of it is under way: a write into a page the disk is
// putting down waits for it.
Outcome passGroup(Scan& scan) {
    const bool ready = waitingReady(scan);
    uint64_t mark = 0;
    const bool journaled = scan.dry || journalGroup(scan, mark);
    const Outcome outcome = writeWaiting(scan, ready);
    if (outcome != Outcome::Done) {
        // The area ends here: what this group journaled never came.
        notMade(scan, scan.group, 0);
        scan.group.clear();
        return outcome;
    }
    if (!journaled) {
        goDry(scan, scan.group, 0);
        scan.group.clear();
        return outcome;
    }
    std::swap(scan.waiting, scan.group);
    scan.waitingMark = mark;
    scan.group.clear();
    // A flush made in place (no journal, or none beside the run) has nothing
    // to overlap: the group is written at once, and a record waits no longer
    // between its pick and its write than it did before groups overlapped.
    if (!scan.journal.flushesBeside())
        return writeWaiting(scan, waitingReady(scan));
    return outcome;
}

}  // namespace

Outcome gather(Scan& scan, const MessageHeader& before, const FieldCopies& copies) {
    if (scan.group.capacity() == 0)
        scan.group.reserve(GROUP_RECORDS);
    PickedRecord& record = scan.group.emplace_back();
    record.offset = headerOffset(scan.file) - static_cast<int64_t>(platform::RECORD_SIZE);
    record.before = before;
    record.copies = copies;
    prepareAction(scan, record);
    if (scan.group.size() < GROUP_RECORDS)
        return Outcome::Done;
    return passGroup(scan);
}

Outcome writeGroup(Scan& scan) {
    if (!scan.group.empty()) {
        const Outcome outcome = passGroup(scan);
        if (outcome != Outcome::Done)
            return outcome;
    }
    return writeWaiting(scan, waitingReady(scan));
}
