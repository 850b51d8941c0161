// The POSIX side of the record file: the open, the look through the name
// (with the watch on its path), and the transfers, each one pread or pwrite.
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
#include "platform/system_calls.h"

namespace platform {

bool RecordFile::open(std::string_view dosName, bool readOnly) {
    close();
    std::string path = detail::dosNameAsSpelled(dosName);
    if (path.empty())
        return false;  // errno says why
    // No O_CREAT: a missing header file is an error, never an empty area.
    // The open's own look at the file gives its identity and its length.
    struct stat st {};
    const int access = readOnly ? O_RDONLY : O_RDWR;
    fd_ = detail::systemCalls.openRecord(path, access, st);
    if (fd_ < 0 && errno == ENOENT) {
        std::string resolved = resolveDosName(dosName);
        if (!resolved.empty() && resolved != path) {
            path = std::move(resolved);
            fd_ = detail::systemCalls.openRecord(path, access, st);
        } else if (!resolved.empty()) {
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

// stat, not lstat: what counts is the file the name leads to, as the host
// BBS would open it. When the name leads to the open file, its length is the
// open file's: one call answers both questions. Only the identity and the
// length are asked for: a file system with fine-grained timestamps (ext4,
// XFS, btrfs on recent kernels) notes when a file's times were read, and
// gives the next write a fresh timestamp and an inode update of its own.
bool RecordFile::nameLeadsHere(int64_t& length) const {
    struct statx named {};
    constexpr unsigned int wanted = STATX_INO | STATX_SIZE;
    const int asked = detail::systemCalls.statxName(path_.c_str(), wanted, named);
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
    return holdsThroughName(needed);
}

namespace detail {

int64_t recordFileLength(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return -1;
    return static_cast<int64_t>(st.st_size);
}

void closeRecordFile(int fd) {
    ::close(fd);
}

}  // namespace detail
}  // namespace platform
