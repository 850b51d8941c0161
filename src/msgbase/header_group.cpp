// Picked records written in groups, each group's entries on the disk before
// any of its records is: the group's HeaderChange entries (every record's
// bytes as read and as they are to be written) are added to the journal and
// flushed once, and only then is each record read again and written, as a
// record picked always was, when it still holds exactly the bytes journaled.
// One the host BBS changed between the flush and the write is judged afresh:
// still picked, it gets an entry of its own, flushed before its write; no
// longer picked, a HeaderNotMade entry says its change never came.
//
// A journal that cannot be written any more ends the writing: the group's
// records, and every one the scan picks after them, are reported as a dry
// run reports them, and nothing more is written.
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

bool journalGroup(Scan& scan) {
    if (!scan.journal.on())
        return true;
    for (const PickedRecord& record : scan.group) {
        if (!scan.journal.add(changeEntry(scan, record)))
            return false;
    }
    return scan.journal.flush();
}

// The records from `first` on were never written: an undo must not look for
// the change they journaled.
void notMade(Scan& scan, std::size_t first) {
    if (!scan.journal.on() || scan.journal.failed())
        return;
    for (std::size_t i = first; i < scan.group.size(); ++i)
        scan.journal.add(journal::HeaderNotMade{scan.journal.area(), scan.group[i].offset});
    scan.journal.flush();
}

// The journal failed: the records from `first` on are told as a dry run
// tells them, and the scan goes on as one.
void goDry(Scan& scan, std::size_t first) {
    scan.dry = true;
    for (std::size_t i = first; i < scan.group.size(); ++i) {
        ++scan.hits;
        tellActed(scan, scan.group[i]);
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
    if (!scan.journal.add(changeEntry(scan, record)) || !scan.journal.flush())
        return Check::Stop;  // outcome stays Done: the journal failed
    return Check::Write;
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
    return writeGroup(scan);
}

Outcome writeGroup(Scan& scan) {
    if (scan.group.empty())
        return Outcome::Done;
    Outcome outcome = Outcome::Done;
    std::size_t next = 0;
    // A dry run tells its records at the moments the real run would write
    // them, so that both show and log the same lines in the same order.
    if (scan.dry || !journalGroup(scan)) {
        goDry(scan, 0);
        scan.group.clear();
        return outcome;
    }
    for (; next < scan.group.size(); ++next) {
        PickedRecord& record = scan.group[next];
        const Check check = checkAgain(scan, record, outcome);
        if (check == Check::Passed)
            continue;
        if (check == Check::Stop) {
            if (outcome == Outcome::Done)
                goDry(scan, next);
            else
                notMade(scan, next);
            break;
        }
        bool written = false;
        outcome = writePicked(scan, record, written);
        if (outcome != Outcome::Done) {
            // A write that failed part way keeps its entry: an undo finds
            // the record neither as before nor as after, and names it.
            notMade(scan, written ? next + 1 : next);
            break;
        }
    }
    scan.group.clear();
    return outcome;
}
