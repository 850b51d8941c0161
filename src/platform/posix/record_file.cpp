// Fixed 128-byte records read and written in place. The position is kept
// here. A walk takes the records out of one block read ahead (one pread per
// 512 records); every other transfer is one pread or pwrite of exactly one
// record. What is written back was read alone just before, never taken from
// the block, so records the host BBS rewrites while we scan stay as it wrote
// them.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "platform/files.h"
#include "platform/files_internal.h"
#include "platform/name_watch.h"
#include "platform/posix/file_systems.h"
#include "platform/posix/safe_open.h"

namespace platform {

namespace {
long nameLookups = 0;
}  // namespace

long headerNameLookups() {
    return nameLookups;
}

RecordFile::~RecordFile() {
    close();
}

RecordFile::RecordFile(RecordFile&& other) noexcept {
    *this = std::move(other);
}

RecordFile& RecordFile::operator=(RecordFile&& other) noexcept {
    if (this != &other) {
        close();
        path_ = std::move(other.path_);
        fd_ = std::exchange(other.fd_, -1);
        device_ = std::exchange(other.device_, 0);
        inode_ = std::exchange(other.inode_, 0);
        watch_ = std::move(other.watch_);
        watchRuledOut_ = std::exchange(other.watchRuledOut_, false);
        nameChecked_ = std::exchange(other.nameChecked_, false);
        checksUnwatched_ = std::exchange(other.checksUnwatched_, 0);
        rereadWhole_ = std::exchange(other.rereadWhole_, -1);
        pos_ = std::exchange(other.pos_, 0);
        knownLength_ = std::exchange(other.knownLength_, -1);
        freshLength_ = std::exchange(other.freshLength_, -1);
        freshOnce_ = std::exchange(other.freshOnce_, false);
        written_ = std::exchange(other.written_, false);
        block_ = std::move(other.block_);
        blockStart_ = std::exchange(other.blockStart_, 0);
        blockBytes_ = std::exchange(other.blockBytes_, 0);
        takenAt_ = std::exchange(other.takenAt_, -1);
        longestSeen_ = std::exchange(other.longestSeen_, 0);
        foundShorter_ = std::exchange(other.foundShorter_, false);
        unflushed_ = std::exchange(other.unflushed_, false);
    }
    return *this;
}

bool RecordFile::open(std::string_view dosName, bool readOnly) {
    close();
    std::string path = detail::dosNameAsSpelled(dosName);
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    // No O_CREAT: a missing header file is an error, never an empty area.
    // The open's own look at the file gives its identity and its length.
    struct stat st {};
    const int access = readOnly ? O_RDONLY : O_RDWR;
    fd_ = detail::openRegularInPlace(path, access, st);
    if (fd_ < 0 && errno == ENOENT) {
        std::string resolved = resolveDosName(dosName);
        if (!resolved.empty() && resolved != path) {
            path = std::move(resolved);
            fd_ = detail::openRegularInPlace(path, access, st);
        } else {
            errno = ENOENT;
        }
    }
    pos_ = 0;
    path_ = path;
    if (fd_ >= 0) {
        device_ = st.st_dev;
        inode_ = st.st_ino;
        knownLength_ = static_cast<int64_t>(st.st_size);
        freshLength_ = knownLength_;
        freshOnce_ = false;
    }
    return fd_ >= 0;
}

// Asked of the system every time (the host BBS may add messages meanwhile),
// except where the system has just told it: right after the open, or right
// after a block read that the file's end cut short.
int64_t RecordFile::length() const {
    if (freshLength_ >= 0) {
        const int64_t told = freshLength_;
        if (freshOnce_)
            freshLength_ = -1;
        return told;
    }
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0)
        return -1;
    sawLength(static_cast<int64_t>(st.st_size));
    return static_cast<int64_t>(st.st_size);
}

void RecordFile::sawLength(int64_t length) const {
    if (length < longestSeen_)
        foundShorter_ = true;
    else
        longestSeen_ = length;
}

void RecordFile::sawAtLeast(int64_t length) const {
    longestSeen_ = std::max(longestSeen_, length);
}

long RecordFile::readAt(int64_t offset, std::span<uint8_t, RECORD_SIZE> record) {
    freshLength_ = -1;
    ssize_t n = -1;
    do {
        n = ::pread(fd_, record.data(), RECORD_SIZE, offset);
    } while (n < 0 && errno == EINTR);
    if (detail::fileFaults.afterRecordTransfer)
        detail::fileFaults.afterRecordTransfer(false, offset);
    if (n != static_cast<ssize_t>(RECORD_SIZE))
        knownLength_ = -1;  // cut under us, or at the end: ask again
    if (n >= 0)
        noteRead(offset, n, RECORD_SIZE);
    return static_cast<long>(n);
}

// A read cut short shows where the file ends; a whole one how far it goes
// at least.
void RecordFile::noteRead(int64_t offset, ssize_t got, std::size_t asked) const {
    if (static_cast<std::size_t>(got) < asked)
        sawLength(offset + got);
    else
        sawAtLeast(offset + got);
}

long RecordFile::readBytesAt(int64_t offset, std::span<uint8_t> bytes) const {
    if (fd_ < 0)
        return -1;
    ssize_t n = -1;
    do {
        n = ::pread(fd_, bytes.data(), bytes.size(), offset);
    } while (n < 0 && errno == EINTR);
    if (n >= 0)
        noteRead(offset, n, bytes.size());
    return static_cast<long>(n);
}

long RecordFile::read(std::span<uint8_t, RECORD_SIZE> record) {
    if (fd_ < 0)
        return -1;
    rereadWhole_ = -1;
    const long n = readAt(pos_, record);
    if (n > 0)
        pos_ += n;
    return n;
}

long RecordFile::reread(std::span<uint8_t, RECORD_SIZE> record) {
    if (fd_ < 0 || takenAt_ < 0)
        return -1;
    const long n = readAt(takenAt_, record);
    rereadWhole_ = n == static_cast<long>(RECORD_SIZE) ? takenAt_ : -1;
    return n;
}

bool RecordFile::fillBlock() {
    freshLength_ = -1;
    // Not zeroed first: only the bytes a read gave are ever looked at, and
    // zeroing 64 KB cost more than scanning a small area.
    if (!block_)
        block_ = std::make_unique_for_overwrite<uint8_t[]>(RECORD_BLOCK_SIZE);
    ssize_t n = -1;
    do {
        n = ::pread(fd_, block_.get(), RECORD_BLOCK_SIZE, pos_);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        forgetBlock();
        knownLength_ = -1;
        return false;
    }
    blockStart_ = pos_;
    blockBytes_ = n;
    noteRead(pos_, n, RECORD_BLOCK_SIZE);
    // A read cut short met the file's end: the walk's last look at the
    // length needs no question of its own. Not once a record was written:
    // then that look is also the last check for a file packed under us.
    if (static_cast<std::size_t>(n) < RECORD_BLOCK_SIZE && !written_) {
        freshLength_ = pos_ + n;
        freshOnce_ = true;
    }
    return true;
}

void RecordFile::forgetBlock() {
    blockStart_ = 0;
    blockBytes_ = 0;
}

bool RecordFile::write(std::span<const uint8_t, RECORD_SIZE> record) {
    if (fd_ < 0)
        return false;
    if (detail::fileFaults.failRecordWrite) {
        detail::fileFaults.failRecordWrite = false;
        errno = EIO;
        return false;
    }
    rereadWhole_ = -1;
    freshLength_ = -1;
    written_ = true;
    ssize_t n = -1;
    do {
        n = ::pwrite(fd_, record.data(), RECORD_SIZE, pos_);
    } while (n < 0 && errno == EINTR);
    if (detail::fileFaults.afterRecordTransfer)
        detail::fileFaults.afterRecordTransfer(true, pos_);
    keepBlockAsWritten(record, n);
    if (n > 0) {
        pos_ += n;
        unflushed_ = true;
    }
    return n == static_cast<ssize_t>(RECORD_SIZE);
}

// The block stays the file as we last knew it: a record we wrote inside it
// is put in as written; a write only partly inside it, or cut short, leaves
// us not knowing, and the block is read afresh when next needed.
void RecordFile::keepBlockAsWritten(std::span<const uint8_t, RECORD_SIZE> record, long written) {
    const int64_t end = pos_ + static_cast<int64_t>(RECORD_SIZE);
    const int64_t blockEnd = blockStart_ + blockBytes_;
    if (written <= 0 || end <= blockStart_ || pos_ >= blockEnd)
        return;
    if (written == static_cast<long>(RECORD_SIZE) && pos_ >= blockStart_ && end <= blockEnd)
        std::memcpy(block_.get() + (pos_ - blockStart_), record.data(), RECORD_SIZE);
    else
        forgetBlock();
}

// stat, not lstat: what counts is the file the name leads to, as the host
// BBS would open it. When the name leads to the open file, its length is the
// open file's: one call answers both questions. Only the identity and the
// length are asked for: a file system with fine-grained timestamps (ext4,
// XFS, btrfs on recent kernels) notes when a file's times were read, and
// gives the next write a fresh timestamp and an inode update of its own.
bool RecordFile::nameLeadsHere(int64_t& length) const {
    ++nameLookups;
    struct statx named {};
    constexpr unsigned int wanted = STATX_INO | STATX_SIZE;
    const int asked = ::statx(AT_FDCWD, path_.c_str(), 0, wanted, &named);
    if (asked == 0 && (named.stx_mask & wanted) == wanted) {
        length = static_cast<int64_t>(named.stx_size);
        return makedev(named.stx_dev_major, named.stx_dev_minor) == device_ &&
               named.stx_ino == inode_;
    }
    // Where statx is missing (an old kernel, a sandbox that refuses it) or
    // left a field out, a plain stat answers.
    if (asked != 0 && errno != ENOSYS && errno != EPERM)
        return false;  // the name leads nowhere now
    struct stat plain {};
    if (::stat(path_.c_str(), &plain) != 0)
        return false;
    length = static_cast<int64_t>(plain.st_size);
    return plain.st_dev == device_ && plain.st_ino == inode_;
}

// Asked before every record's write, so it must cost next to nothing: while
// the watch on the path's directories stays quiet, the name still leads to
// the file it led to at the last full check. The length then needs no
// question when the record was just read again whole (every write of the
// scan follows such a re-read); else it is asked of the open file (lseek
// reads it without touching anything; the position it sets is never used,
// every transfer names its offset). Any notice from the watch, or no watch,
// and the name is looked up again.
bool RecordFile::stillHolds(int64_t recordStart) const {
    if (fd_ < 0)
        return false;
    const int64_t needed = recordStart + static_cast<int64_t>(RECORD_SIZE);
    // A watch costs a few system calls to set up and some milliseconds of
    // the kernel's time when the process ends: only a file written often
    // enough to repay that is watched, and only on a local file system,
    // where every change to the path passes through this kernel.
    if (!watch_ && !watchRuledOut_ && ++checksUnwatched_ >= WATCH_AFTER_CHECKS) {
        if (onLocalFileSystem(fd_)) {
            watch_ = std::make_unique<NameWatch>(path_);
            nameChecked_ = false;
        } else {
            watchRuledOut_ = true;
        }
    }
    const bool quiet = watch_ && !watch_->changed();
    if (quiet && nameChecked_) {
        // A record just read again whole is in the file: the write that
        // follows the re-read needs no question at all.
        if (rereadWhole_ == recordStart)
            return !foundShorter_;
        const int64_t length = ::lseek(fd_, 0, SEEK_END);
        if (length >= 0)
            sawLength(length);
        return !foundShorter_ && length >= needed;
    }
    int64_t length = -1;
    nameChecked_ = nameLeadsHere(length);
    if (nameChecked_)
        sawLength(length);
    return nameChecked_ && !foundShorter_ && length >= needed;
}

bool RecordFile::stepBack() {
    if (fd_ < 0 || pos_ < static_cast<int64_t>(RECORD_SIZE))
        return false;
    pos_ -= static_cast<int64_t>(RECORD_SIZE);
    return true;
}

bool RecordFile::flushToDisk() {
    if (fd_ < 0)
        return false;
    if (detail::fileFaults.failRecordFlush) {
        detail::fileFaults.failRecordFlush = false;
        errno = EIO;
        return false;
    }
    if (!unflushed_)
        return true;
    if (::fdatasync(fd_) != 0)
        return false;
    unflushed_ = false;
    return true;
}

void RecordFile::close() {
    if (fd_ >= 0)
        ::close(fd_);
    path_.clear();
    fd_ = -1;
    device_ = 0;
    inode_ = 0;
    watch_.reset();
    watchRuledOut_ = false;
    nameChecked_ = false;
    checksUnwatched_ = 0;
    rereadWhole_ = -1;
    pos_ = 0;
    knownLength_ = -1;
    freshLength_ = -1;
    freshOnce_ = false;
    written_ = false;
    block_.reset();
    forgetBlock();
    takenAt_ = -1;
    longestSeen_ = 0;
    foundShorter_ = false;
    unflushed_ = false;
}

namespace faults {

void afterRecordTransfer(std::function<void(bool wrote, int64_t offset)> hook) {
    detail::fileFaults.afterRecordTransfer = std::move(hook);
}

void failNextRecordFlush() {
    detail::fileFaults.failRecordFlush = true;
}

}  // namespace faults
}  // namespace platform
