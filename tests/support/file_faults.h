// Faults of the file layer for tests, injected through the system's table of
// calls (platform/system_calls.h): the first use puts the test's own entries
// in it, each of which makes the system's call unless a fault below is set.
// reset() clears every fault; the entries stay, passing every call through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace filefaults {

// Writes of text streams and rewrite copies fail once this many more bytes
// have reached the system (negative: never), as on a full disk: a write may
// be cut short. Every write fails from then on.
void failTextWritesAfterBytes(long bytes);
// Once this many more bytes have been read by text streams and rewrites,
// the next read fails as a disk error would (negative: never); once.
void failTextReadsAfterBytes(long bytes);
// The next close of a text stream's file that was written since, or the next
// flush of a rewrite's copies (alone or with the file system), fails.
void failNextTextClose();
// The next rename over a file (a rewrite's copy over its original,
// replaceFile) fails, nothing renamed.
void failNextReplace();
void failNextRecordWrite();
// The next flush of a header file's data fails.
void failNextRecordFlush();
// Opens of a record file (a header file) fail with err, as on a file the
// system refuses (EACCES, EROFS, a sharing violation): the next `times` of
// them, or every one when times is negative.
void failRecordOpens(int err, long times = -1);
// Reads of a record file (a block read ahead, one record, bytes at an
// offset) that start at or past fromOffset fail with err without being
// made, as a disk error (EIO) or a byte range the host holds locked (EBUSY,
// as Windows answers) would: the next `times` of them, or every one when
// times is negative.
void failRecordReads(int err, long times = -1, int64_t fromOffset = 0);
// Runs hook after every transfer of one record's size with a header file
// (wrote false: a read; true: a write), given its offset: a test plays the
// host BBS at an exact record. Blocks read ahead do not run it, nor a write
// failed by failNextRecordWrite. An empty hook runs nothing.
void afterRecordTransfer(std::function<void(bool wrote, int64_t offset)> hook);
// Runs hook before every read of one record's size (a record read on its
// own, as a scan reads again what it picked from its block), given its
// offset. An empty hook runs nothing.
void beforeRecordRead(std::function<void(int64_t offset)> hook);
// Runs hook just before a rewrite looks at its original through its name
// again: after the copy is on the disk and before it replaces the original
// (and before an emptied file is removed): a test's stand-in for a host
// writing at that moment. Empty: none.
void beforeRewriteReplace(std::function<void()> hook);
// The next copies are made under their temporary name, as on a file system
// without unnamed files (POSIX; nothing elsewhere).
void disableUnnamedCopies(bool disabled);
// The original is read, and the new contents held back before a copy is
// made, in stretches of this many bytes instead of the usual ones (0: the
// usual): a test reaches every path of a large file with a small one.
void rewriteInStretchesOf(std::size_t bytes);
// A rewrite's copy is given the original's owner, mode and extended
// attributes by these calls; from now on each of that kind fails with `err`
// without being made, as on a file system that has no such thing (0: made).
// A faked mode failure makes unnamed copies with the owner's bits alone, as
// such a file system does. POSIX; nothing elsewhere.
enum class CopyCall { Owner, Mode, Attribute };
void failCopyCalls(CopyCall call, int err);
// Header files and text files' copies are taken to lie on a file system of
// this statfs type when it is asked whether their names can be watched and
// whether the copies may share one flush (0: the one they are on). POSIX.
void fakeFileSystemType(long type);
// A run journal's writes (platform/journal_files.h): once this many more
// bytes have reached it (the write that crosses the mark cut short there),
// the next `times` writes fail with err, or every one when times is
// negative. Its flushes likewise, the next `times` of them once `after`
// more have been made.
void failJournalWrites(int err, long times = -1, long afterBytes = 0);
void failJournalFlushes(int err, long times = -1, long after = 0);
void reset();
// A run journal's flushes are made in place in tests, so that the faults
// and counts here see them; allowed, a journal made from now on starts its
// helper process (POSIX), which makes its flushes with the table as it was
// when the journal was made.
void allowJournalFlusher(bool allowed);

// Counts since the test's entries were put in the table (the first use of
// any of these): copies flushed on their own, file systems flushed for a
// batch, looks through a header file's name before a write, renames of a
// copy over its original or of replaceFile, and directories read
// whole for a case-insensitive match of a name in them (POSIX; 0 elsewhere),
// which shows that lookups in large directories come from the cache.
long copiesFlushedAlone();
long batchFlushes();
long headerNameLookups();
long replaces();
long directoriesListed();
// Flushes of a run journal, and its bytes written.
long journalFlushes();
long journalBytesWritten();

}  // namespace filefaults
