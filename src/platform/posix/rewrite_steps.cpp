// The directory a copy is made in, and the copy's creation, naming, rename
// and flush, each through the directory's descriptor.
#include "platform/posix/rewrite_steps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <new>

#include "platform/files_internal.h"
#include "platform/posix/safe_open.h"
#include "platform/posix/system_calls.h"
#include "platform/posix/trusted_walk.h"

namespace platform {

namespace {

bool sameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// By its descriptor where the process may (AT_EMPTY_PATH needs the right to
// look up any file: root has it), which spares the walk through /proc; once
// refused, through /proc from then on.
bool gLinkByDescriptor = true;
// Once a copy without a name could not be given one (no /proc, and no right
// to link by descriptor), copies are made under their temporary name.
bool gUnnamedCopiesRefused = false;

bool linkCopy(int fd, const detail::Target& target) {
    const int dirFd = target.dir->fd();
    const char* entry = target.temporaryEntry.c_str();
    if (gLinkByDescriptor) {
        if (::linkat(fd, "", dirFd, entry, AT_EMPTY_PATH) == 0)
            return true;
        if (errno == EEXIST)
            return false;
        gLinkByDescriptor = false;
    }
    std::array<char, 40> procPath{};
    std::snprintf(procPath.data(), procPath.size(), "/proc/self/fd/%d", fd);
    return ::linkat(AT_FDCWD, procPath.data(), dirFd, entry, AT_SYMLINK_FOLLOW) == 0;
}

}  // namespace

namespace detail {

void Fd::reset(int fd) {
    if (fd_ >= 0)
        systemCalls.close(fd_);
    fd_ = fd;
}

// Read access is needed for the flush and the attribute list; a directory
// the process may only search is still held, for its lookups.
bool CopyDirectory::open(const std::string& hostPath) {
    close();
    path_ = hostPath;
    const std::string at = path_.empty() ? "." : path_;
    constexpr int FLAGS = O_DIRECTORY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    int fd = openTrusted(at, O_RDONLY | FLAGS);
    lookupOnly_ = fd < 0 && errno == EACCES;
    if (lookupOnly_)
        fd = openTrusted(at, O_PATH | FLAGS);
    if (fd < 0)
        return false;
    fd_.reset(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        close();
        return false;
    }
    device_ = st.st_dev;
    inode_ = st.st_ino;
    return true;
}

bool CopyDirectory::stillAtPath() const {
    struct stat st {};
    return ::stat(path_.empty() ? "." : path_.c_str(), &st) == 0 && st.st_dev == device_ &&
           st.st_ino == inode_;
}

bool CopyDirectory::listsNoAttributes() {
    if (bare_ < 0)
        bare_ = !lookupOnly_ && ::flistxattr(fd_.get(), nullptr, 0) == 0 ? 1 : 0;
    return bare_ == 1;
}

// The new directory entries are only durable once the directory is flushed.
void CopyDirectory::flushEntries() {
    if (!entriesChanged_ || !fd_.ok())
        return;
    entriesChanged_ = false;
    if (!lookupOnly_)
        ::fsync(fd_.get());
}

void CopyDirectory::close() {
    flushEntries();
    fd_.reset();
    bare_ = -1;
    lookupOnly_ = false;
}

// One look through the name answers both questions: it is the same file
// (device and inode), and that file's size and times are those seen at its
// open.
bool unchangedSince(const Target& target, const struct stat& before) {
    struct stat named {};
    if (systemCalls.statAt(target.dir->fd(), target.name.c_str(), named) != 0)
        return false;
    return named.st_dev == before.st_dev && named.st_ino == before.st_ino &&
           named.st_size == before.st_size && sameTime(named.st_mtim, before.st_mtim) &&
           sameTime(named.st_ctim, before.st_ctim);
}

int createCopy(const Target& target, mode_t originalMode, bool& named) {
    named = false;
    if (!gUnnamedCopiesRefused) {
        const int fd = systemCalls.openUnnamed(target.dir->fd(), originalMode & 0777);
        if (fd >= 0)
            return fd;
    }
    named = true;
    NameChangeNote note(target.temporaryPath);
    const int fd = createNewAt(target.dir->fd(), target.temporaryEntry, 0600);
    note.done();
    return fd;
}

// linkat never replaces an entry, so nothing is ever written through one:
// a stale entry (a run killed before its rename left it, or the host's own
// tools) is removed and the link made once more.
bool nameCopy(int fd, const Target& target) {
    NameChangeNote note(target.temporaryPath);
    bool ok = linkCopy(fd, target);
    if (!ok && errno == EEXIST) {
        ::unlinkat(target.dir->fd(), target.temporaryEntry.c_str(), 0);
        ok = linkCopy(fd, target);
    }
    const int err = errno;
    note.done();
    if (!ok && err != EEXIST)
        gUnnamedCopiesRefused = true;
    errno = err;
    return ok;
}

bool renameOver(const Target& target) {
    NameChangeNote leaving(target.temporaryPath);
    NameChangeNote arriving(target.path);
    const int dirFd = target.dir->fd();
    const bool ok = systemCalls.replaceAt(dirFd, target.temporaryEntry.c_str(), dirFd,
                                          target.name.c_str()) == 0;
    leaving.done();
    arriving.done();
    return ok;
}

bool removeEntry(const Target& target, bool temporary) {
    NameChangeNote note(temporary ? target.temporaryPath : target.path);
    const std::string& entry = temporary ? target.temporaryEntry : target.name;
    const bool ok = ::unlinkat(target.dir->fd(), entry.c_str(), 0) == 0;
    note.done();
    return ok;
}

// An entry there is only ever unlinked, never opened: no link is followed.
void removeStaleTemporary(const Target& target) noexcept {
    if (target.dir == nullptr || !target.dir->isOpen())
        return;
    try {
        removeEntry(target, true);
    } catch (const std::bad_alloc&) {
        // The name cache is read again.
        ::unlinkat(target.dir->fd(), target.temporaryEntry.c_str(), 0);
    }
}

bool syncData(int fd) {
    return systemCalls.flushData(fd);
}

// The whole file system a batch's copies lie on.
bool syncFileSystem(int fd) {
    return systemCalls.flushFileSystem(fd);
}

PendingCopy::~PendingCopy() {
    out.reset();
    if (placed)
        return;
    removeStaleTemporary(target);
}

}  // namespace detail
}  // namespace platform
