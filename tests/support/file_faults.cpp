// The test's entries of the system's table of calls: each makes the
// system's own call (kept from the table as it was) unless a fault is set.
#include "support/file_faults.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <utility>

#include "platform/files.h"
#include "platform/system_calls.h"
#ifndef _WIN32
#include "platform/posix/file_systems.h"
#endif

namespace filefaults {
namespace {

using platform::detail::NativeFile;
using platform::detail::SystemCalls;

// Holds which faults are armed and what each has left; the entries below look here on every call,
// and the setters at the end of the file fill it in through install(). The defaults let everything
// through: -1 for the two byte budgets, 0 for an errno or a number of failures, false for a
// one-time fault, an empty function for a hook. In the byte budgets 0 means "fail now", while in
// the failure counts 0 means "none left" and a negative number never runs out.
struct Faults {
    long writeBytesLeft = -1;
    long readBytesLeft = -1;
    bool failClose = false;
    bool failReplace = false;
    bool failRecordWrite = false;
    bool failRecordFlush = false;
    int recordOpenErrno = 0;
    long recordOpenFailuresLeft = 0;
    int recordReadErrno = 0;
    long recordReadFailuresLeft = 0;
    int64_t recordReadFailFrom = 0;
    std::function<void(bool, int64_t)> afterRecordTransfer;
    std::function<void(int64_t)> beforeRecordRead;
    std::function<void()> beforeRewriteReplace;
    bool noUnnamedCopies = false;
    int copyOwnerErrno = 0;
    int copyModeErrno = 0;
    int copyAttributeErrno = 0;
    long fileSystemType = 0;
    int journalWriteErrno = 0;
    long journalWriteFailuresLeft = 0;
    long journalBytesBeforeFailure = 0;
    int journalFlushErrno = 0;
    long journalFlushFailuresLeft = 0;
    long journalFlushesBeforeFailure = 0;
};

Faults faults;
// Files written since failNextTextClose: a close of one of them is the one
// meant, a reading stream's is not. Kept without allocating: the
// out-of-memory tests fail every allocation of a run.
class Written {
  public:
    // A file already held is not entered twice, so one erase() forgets it however many writes it
    // had. The table holds 64 files; with every slot taken a further file is not noted, and its
    // close then does not use up the fault.
    void insert(NativeFile file) {
        if (contains(file))
            return;
        for (NativeFile& slot : files_) {
            if (slot == NONE) {
                slot = file;
                return;
            }
        }
    }
    bool erase(NativeFile file) {
        for (NativeFile& slot : files_) {
            if (slot == file) {
                slot = NONE;
                return true;
            }
        }
        return false;
    }
    void clear() { files_.fill(NONE); }

  private:
    static constexpr NativeFile NONE = -1;
    bool contains(NativeFile file) const {
        return std::find(files_.begin(), files_.end(), file) != files_.end();
    }
    // Filled with NONE from the start, since zeroed slots would read as file 0 being held, and 0
    // is a valid descriptor.
    std::array<NativeFile, 64> files_ = filled();
    static std::array<NativeFile, 64> filled() {
        std::array<NativeFile, 64> none{};
        none.fill(NONE);
        return none;
    }
};
Written written;
// These counts are atomic, so calls from several threads may raise them together. Nothing here
// sets them back, reset() included: a test compares a reading before its work with one after.
std::atomic<long> flushedAlone{0};
std::atomic<long> batchFlushed{0};
std::atomic<long> nameLookups{0};
std::atomic<long> replaced{0};
std::atomic<long> listed{0};
std::atomic<long> journalFlushed{0};
std::atomic<long> journalWritten{0};

// Filled once by install(), before any entry is replaced. The entries below make the real call
// through this copy; through the live table they would call themselves without end.
SystemCalls system;  // the table as the test found it
bool installed = false;

// Consumes a one-time fault; errno set as the failed call would set it.
bool fires(bool& fault, int err = EIO) {
    if (!fault)
        return false;
    // Cleared before the failure is reported, so the same call made again goes through.
    fault = false;
    errno = err;
    return true;
}

// The read that uses up the budget is not cut short; the one after it fails. With 10 bytes left, a
// read that gets 16 returns all 16 and leaves 0, then the next read gives EIO and sets the budget
// to -1, so later reads work again.
long readOnce(NativeFile file, char* into, std::size_t count) {
    if (faults.readBytesLeft == 0) {
        faults.readBytesLeft = -1;
        errno = EIO;
        return -1;
    }
    const long got = system.read(file, into, count);
    if (got > 0 && faults.readBytesLeft > 0)
        faults.readBytesLeft = std::max(0L, faults.readBytesLeft - got);
    return got;
}

// Unlike a read, a write is cut to what is left: with 10 bytes left, a write of 16 puts at most
// 10. Once the budget is 0 it stays there, and each later write fails with ENOSPC until the budget
// is set anew or reset.
long writeOnce(NativeFile file, const char* bytes, std::size_t count) {
    // Noted before the fault is looked at, so a file whose write is refused still counts as
    // written when it is closed.
    written.insert(file);
    if (faults.writeBytesLeft == 0) {
        errno = ENOSPC;
        return -1;
    }
    if (faults.writeBytesLeft > 0)
        count = std::min(count, static_cast<std::size_t>(faults.writeBytesLeft));
    const long put = system.write(file, bytes, count);
    if (put > 0 && faults.writeBytesLeft > 0)
        faults.writeBytesLeft -= put;
    return put;
}

// Takes one failure of a count (negative: without end); true when one fires.
bool takeFailure(long& left) {
    if (left == 0)
        return false;
    // Only a positive count goes down: 2 gives two failures and then none, while -1 stays -1 and
    // fails every time.
    if (left > 0)
        --left;
    return true;
}

// Two stages: while bytes are left before the failure, a write is cut to them; once they are used
// up, writes fail until the failure count is spent. With 100 bytes to go, full writes of 65 put 65
// and then 35, and the third fails. After the last counted failure the errno stays set, but writes
// pass whole again.
long journalWrite(NativeFile file, const char* bytes, std::size_t count) {
    if (faults.journalWriteErrno != 0) {
        if (faults.journalBytesBeforeFailure == 0) {
            if (takeFailure(faults.journalWriteFailuresLeft)) {
                errno = faults.journalWriteErrno;
                return -1;
            }
        } else {
            count = std::min(count, static_cast<std::size_t>(faults.journalBytesBeforeFailure));
        }
    }
    const long put = system.journalWrite(file, bytes, count);
    if (put > 0) {
        // Only what the system says it took is counted, so a refused write adds nothing and a
        // short one adds just its part.
        journalWritten += put;
        if (faults.journalWriteErrno != 0 && faults.journalBytesBeforeFailure > 0)
            faults.journalBytesBeforeFailure -= put;
    }
    return put;
}

bool journalFlush(NativeFile file) {
    // Counted before the fault is looked at, so a flush that is refused counts too.
    ++journalFlushed;
    // A flush let through here still reaches the system: with 2 set to pass first, the first two
    // are made and the third is the first refused.
    if (faults.journalFlushErrno != 0 && faults.journalFlushesBeforeFailure > 0)
        --faults.journalFlushesBeforeFailure;
    else if (faults.journalFlushErrno != 0 && takeFailure(faults.journalFlushFailuresLeft)) {
        errno = faults.journalFlushErrno;
        return false;
    }
    return system.journalFlush(file);
}

bool closeFile(NativeFile file) {
    // Forgotten before the close, because the system may give the same number to the next file
    // opened, which has not been written.
    const bool wasWritten = written.erase(file) != 0;
    // The file is closed even when a failure is to be reported, so the fault leaks no descriptor.
    // The fault is tried only for a written file; the close of one that was only read leaves it
    // armed.
    const bool ok = system.close(file);
    if (wasWritten && fires(faults.failClose))
        return false;
    return ok;
}

// Shares failClose with closeFile and flushFileSystem: whichever of the three comes first takes
// the one failure. A refused flush is counted but not made.
bool flushData(NativeFile file) {
    ++flushedAlone;
    if (fires(faults.failClose))
        return false;
    return system.flushData(file);
}

bool flushFileSystem(NativeFile file) {
    ++batchFlushed;
    if (fires(faults.failClose))
        return false;
    return system.flushFileSystem(file);
}

long recordTransfer(int fd, int64_t offset, uint8_t* bytes, std::size_t count, bool write) {
    const bool oneRecord = count == platform::RECORD_SIZE;
    // Applies to a write of any size, and returns before the hook below: nothing was written for
    // it to follow.
    if (write && fires(faults.failRecordWrite))
        return -1;
    long moved = -1;
    // The start of the read decides, not its end: with failures from offset 1000, a read at 900
    // that runs past 1000 is still made.
    if (!write && faults.recordReadFailuresLeft != 0 && offset >= faults.recordReadFailFrom) {
        if (faults.recordReadFailuresLeft > 0)
            --faults.recordReadFailuresLeft;
        errno = faults.recordReadErrno;
    } else {
        if (!write && oneRecord && faults.beforeRecordRead)
            faults.beforeRecordRead(offset);
        moved = system.recordTransfer(fd, offset, bytes, count, write);
    }
    // Runs after failed transfers as well, a read refused just above included. The hook may make
    // system calls of its own, so errno is kept across it for the caller, who still has to see why
    // the transfer failed.
    if (oneRecord && faults.afterRecordTransfer) {
        const int err = errno;
        faults.afterRecordTransfer(write, offset);
        errno = err;
    }
    return moved;
}

bool flushRecords(int fd) {
    if (fires(faults.failRecordFlush))
        return false;
    return system.flushRecords(fd);
}

// True, errno set, when this open of a record file is refused.
bool recordOpenRefused() {
    if (faults.recordOpenFailuresLeft == 0)
        return false;
    if (faults.recordOpenFailuresLeft > 0)
        --faults.recordOpenFailuresLeft;
    errno = faults.recordOpenErrno;
    return true;
}

// Called by the entry that looks up a file by name, just before the look, so that look sees
// whatever the hook changed. The hook is not used up: it runs at every such look until replaced or
// reset.
void runBeforeRewriteReplace() {
    if (faults.beforeRewriteReplace)
        faults.beforeRewriteReplace();
}

#ifdef _WIN32

bool replaceFile(const wchar_t* original, const wchar_t* copy) {
    ++replaced;
    if (fires(faults.failReplace))
        return false;
    return system.replaceFile(original, copy);
}

BOOL moveFile(const wchar_t* from, const wchar_t* to, DWORD flags) {
    // Only a move that may replace an existing file counts as a replace or takes the fault; other
    // moves pass straight through.
    if ((flags & MOVEFILE_REPLACE_EXISTING) != 0) {
        ++replaced;
        if (fires(faults.failReplace)) {
            ::SetLastError(ERROR_WRITE_FAULT);
            return FALSE;
        }
    }
    return system.moveFile(from, to, flags);
}

bool identityAtName(const std::string& hostPath, platform::detail::FileIdentity& id) {
    runBeforeRewriteReplace();
    return system.identityAtName(hostPath, id);
}

HANDLE openRecord(const std::string& hostPath, bool readOnly) {
    if (recordOpenRefused())
        return INVALID_HANDLE_VALUE;
    return system.openRecord(hostPath, readOnly);
}

bool recordIdentityAtName(const std::string& hostPath, platform::detail::FileIdentity& id) {
    ++nameLookups;
    return system.recordIdentityAtName(hostPath, id);
}

void installSystemEntries(SystemCalls& calls) {
    calls.replaceFile = replaceFile;
    calls.moveFile = moveFile;
    calls.identityAtName = identityAtName;
    calls.openRecord = openRecord;
    calls.recordIdentityAtName = recordIdentityAtName;
}

#else

int replaceAt(int fromDir, const char* from, int toDir, const char* to) {
    ++replaced;
    if (fires(faults.failReplace))
        return -1;
    return system.replaceAt(fromDir, from, toDir, to);
}

int openUnnamed(int dirFd, mode_t mode) {
    // EOPNOTSUPP is what Linux gives for an unnamed file on a file system that has none. The
    // setting stays on for every call until it is turned off.
    if (faults.noUnnamedCopies) {
        errno = EOPNOTSUPP;
        return -1;
    }
    // A file system faked to keep no modes takes none at creation either.
    return system.openUnnamed(dirFd, faults.copyModeErrno != 0 ? 0600 : mode);
}

// The call not made, as on a file system that has no such thing.
int refused(int err) {
    errno = err;
    return -1;
}

int setOwner(int fd, uid_t uid, gid_t gid) {
    return faults.copyOwnerErrno != 0 ? refused(faults.copyOwnerErrno)
                                      : system.setOwner(fd, uid, gid);
}

int setMode(int fd, mode_t mode) {
    return faults.copyModeErrno != 0 ? refused(faults.copyModeErrno) : system.setMode(fd, mode);
}

int setAttribute(int fd, const char* name, const void* value, std::size_t size) {
    return faults.copyAttributeErrno != 0 ? refused(faults.copyAttributeErrno)
                                          : system.setAttribute(fd, name, value, size);
}

int removeAttribute(int fd, const char* name) {
    return faults.copyAttributeErrno != 0 ? refused(faults.copyAttributeErrno)
                                          : system.removeAttribute(fd, name);
}

int fileSystemType(int fd, long& type) {
    // A faked type is answered without asking the system, so the look succeeds whatever the
    // descriptor is.
    if (faults.fileSystemType != 0) {
        type = faults.fileSystemType;
        return 0;
    }
    return system.fileSystemType(fd, type);
}

int statAt(int dirFd, const char* name, struct stat& st) {
    runBeforeRewriteReplace();
    return system.statAt(dirFd, name, st);
}

int openRecord(const std::string& hostPath, int access, struct stat& st) {
    if (recordOpenRefused())
        return -1;
    return system.openRecord(hostPath, access, st);
}

int statxName(const char* path, unsigned int mask, struct statx& st) {
    ++nameLookups;
    return system.statxName(path, mask, st);
}

DIR* openListing(const char* dir) {
    DIR* listing = system.openListing(dir);
    // Only a directory that could be opened is counted.
    if (listing != nullptr)
        ++listed;
    return listing;
}

void installSystemEntries(SystemCalls& calls) {
    calls.replaceAt = replaceAt;
    calls.openUnnamed = openUnnamed;
    calls.setOwner = setOwner;
    calls.setMode = setMode;
    calls.setAttribute = setAttribute;
    calls.removeAttribute = removeAttribute;
    calls.fileSystemType = fileSystemType;
    calls.statAt = statAt;
    calls.openRecord = openRecord;
    calls.statxName = statxName;
    calls.openListing = openListing;
}

#endif

Faults& install() {
    // Done once only. A second pass would copy the test's own entries into system, and readOnce,
    // for one, would then call itself.
    if (!installed) {
        installed = true;
        SystemCalls& calls = platform::detail::systemCalls;
        system = calls;
        calls.read = readOnce;
        calls.write = writeOnce;
        calls.close = closeFile;
        calls.flushData = flushData;
        calls.flushFileSystem = flushFileSystem;
        calls.recordTransfer = recordTransfer;
        calls.flushRecords = flushRecords;
        calls.journalWrite = journalWrite;
        calls.journalFlush = journalFlush;
        installSystemEntries(calls);
    }
    return faults;
}

// A faked type is taken up at the next look, not a remembered one.
void forgetFileSystemKinds() {
#ifndef _WIN32
    platform::forgetFileSystemKinds();
#endif
}

}  // namespace

void failTextWritesAfterBytes(long bytes) {
    install().writeBytesLeft = bytes;
}
void failTextReadsAfterBytes(long bytes) {
    install().readBytesLeft = bytes;
}
void failNextTextClose() {
    // Files written earlier are forgotten here, so the fault waits for the close of a file written
    // from now on, or for a flush of copies.
    install().failClose = true;
    written.clear();
}
void failNextReplace() {
    install().failReplace = true;
}
void failNextRecordWrite() {
    install().failRecordWrite = true;
}
void failNextRecordFlush() {
    install().failRecordFlush = true;
}
void failRecordOpens(int err, long times) {
    // install() comes first in each setter and returns the same faults that the following lines
    // fill in directly.
    install().recordOpenErrno = err;
    faults.recordOpenFailuresLeft = times;
}
void failRecordReads(int err, long times, int64_t fromOffset) {
    install().recordReadErrno = err;
    faults.recordReadFailuresLeft = times;
    faults.recordReadFailFrom = fromOffset;
}
void afterRecordTransfer(std::function<void(bool wrote, int64_t offset)> hook) {
    install().afterRecordTransfer = std::move(hook);
}
void beforeRecordRead(std::function<void(int64_t offset)> hook) {
    install().beforeRecordRead = std::move(hook);
}
void beforeRewriteReplace(std::function<void()> hook) {
    install().beforeRewriteReplace = std::move(hook);
}
void disableUnnamedCopies(bool disabled) {
    install().noUnnamedCopies = disabled;
}
// The limits are taken from the constant table, not from the values now in force, so a small
// stretch can be followed by a larger one. A size above the usual one is held to the usual.
void rewriteInStretchesOf(std::size_t bytes) {
    install();
    SystemCalls& calls = platform::detail::systemCalls;
    const SystemCalls& usual = platform::detail::SYSTEM_CALLS;
    calls.rewriteReadBytes =
        bytes == 0 ? usual.rewriteReadBytes : std::min(bytes, usual.rewriteReadBytes);
    calls.rewriteHoldBytes =
        bytes == 0 ? usual.rewriteHoldBytes : std::min(bytes, usual.rewriteHoldBytes);
}
// The three kinds are kept apart, so several can fail at once, and an err of 0 lets that kind
// through again. Attribute covers both setting and removing one.
void failCopyCalls(CopyCall call, int err) {
    Faults& f = install();
    switch (call) {
        case CopyCall::Owner:
            f.copyOwnerErrno = err;
            break;
        case CopyCall::Mode:
            f.copyModeErrno = err;
            break;
        case CopyCall::Attribute:
            f.copyAttributeErrno = err;
            break;
    }
}
void fakeFileSystemType(long type) {
    // Set before the remembered kinds are dropped, so that the next look asks again and finds the
    // faked type.
    install().fileSystemType = type;
    forgetFileSystemKinds();
}
void failJournalWrites(int err, long times, long afterBytes) {
    install().journalWriteErrno = err;
    faults.journalWriteFailuresLeft = times;
    faults.journalBytesBeforeFailure = afterBytes;
}
void failJournalFlushes(int err, long times, long after) {
    install().journalFlushErrno = err;
    faults.journalFlushFailuresLeft = times;
    faults.journalFlushesBeforeFailure = after;
}
#ifndef _WIN32
namespace {
// A journal's flushes are made in the test's own process unless a test asks
// for the helper: the faults and counts above are this process's, which a
// helper's flushes would not see.
pid_t refuseFlusher() {
    errno = ENOSYS;
    return -1;
}
struct FlusherRefused {
    // Done by the constructor of a static object, so no test has to ask for it, and apart from
    // install(), which leaves this entry alone.
    FlusherRefused() { platform::detail::systemCalls.forkFlusher = refuseFlusher; }
} flusherRefused;
}  // namespace
#endif

void allowJournalFlusher(bool allowed) {
#ifndef _WIN32
    // The real entry comes from the constant table: the copy in system may have been taken after
    // refuseFlusher was put in and would then hold that instead.
    platform::detail::systemCalls.forkFlusher =
        allowed ? platform::detail::SYSTEM_CALLS.forkFlusher : refuseFlusher;
#else
    (void)allowed;
#endif
}

void reset() {
    // Read before the faults are cleared, since it decides whether remembered kinds must be
    // dropped. They are dropped last, so the next look finds the real type. The choice made by
    // allowJournalFlusher is not undone here.
    const bool typeFaked = install().fileSystemType != 0;
    faults = Faults{};
    written.clear();
    rewriteInStretchesOf(0);
    if (typeFaked)
        forgetFileSystemKinds();
}

long copiesFlushedAlone() {
    // Each reading installs the entries first, so a reading taken before any fault was set starts
    // the counting; calls made earlier are not in it.
    install();
    return flushedAlone;
}
long batchFlushes() {
    install();
    return batchFlushed;
}
long headerNameLookups() {
    install();
    return nameLookups;
}
long replaces() {
    install();
    return replaced;
}
long journalFlushes() {
    install();
    return journalFlushed;
}
long journalBytesWritten() {
    install();
    return journalWritten;
}
long directoriesListed() {
    install();
    return listed;
}

}  // namespace filefaults
