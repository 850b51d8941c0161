// The POSIX steps of a rewrite (rewrite_steps.h): the directory a copy is
// made in, and the copy's creation, naming and rename, each through the
// directory's descriptor; a copy unnamed until it is complete (O_TMPFILE,
// then linkat), and one flush of the whole file system for a batch.
#include "platform/rewrite_steps.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <new>

#include "platform/files_internal.h"
#include "platform/posix/file_attributes.h"
#include "platform/posix/file_systems.h"
#include "platform/posix/safe_open.h"
#include "platform/posix/trusted_walk.h"
#include "platform/system_calls.h"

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

int fdOf(detail::NativeFile file) {
    return static_cast<int>(file);
}

bool linkCopy(int fd, const detail::Target& target) {
    const int dirFd = fdOf(target.dir->fd());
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

int64_t sizeOf(const FileState& state) {
    return static_cast<int64_t>(state.st_size);
}

uint64_t deviceOf(const FileState& state) {
    return static_cast<uint64_t>(state.st_dev);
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
    open_ = true;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        close();
        return false;
    }
    device_ = static_cast<uint64_t>(st.st_dev);
    inode_ = static_cast<uint64_t>(st.st_ino);
    return true;
}

bool CopyDirectory::stillAtPath() const {
    struct stat st {};
    return ::stat(path_.empty() ? "." : path_.c_str(), &st) == 0 &&
           static_cast<uint64_t>(st.st_dev) == device_ &&
           static_cast<uint64_t>(st.st_ino) == inode_;
}

bool CopyDirectory::listsNoAttributes() {
    if (bare_ < 0)
        bare_ = !lookupOnly_ && ::flistxattr(fdOf(fd_.get()), nullptr, 0) == 0 ? 1 : 0;
    return bare_ == 1;
}

// The new directory entries are only durable once the directory is flushed.
void CopyDirectory::flushEntries() {
    if (!entriesChanged_ || !fd_.ok())
        return;
    entriesChanged_ = false;
    if (!lookupOnly_)
        ::fsync(fdOf(fd_.get()));
}

void CopyDirectory::close() {
    flushEntries();
    fd_.reset();
    open_ = false;
    bare_ = -1;
    lookupOnly_ = false;
}

// One look through the name answers both questions: it is the same file
// (device and inode), and that file's size and times are those seen at its
// open.
NativeFile openOriginal(const Target& target, FileState& before) {
    const int fd =
        openRegularAt(fdOf(target.dir->fd()), target.dir->path(), target.name, O_RDONLY, before);
    return fd < 0 ? NO_FILE : fd;
}

void waitOnReads(NativeFile in) {
    clearNonBlocking(fdOf(in));
}

bool unchangedSince(const Target& target, NativeFile, const FileState& before) {
    struct stat named {};
    if (systemCalls.statAt(fdOf(target.dir->fd()), target.name.c_str(), named) != 0)
        return false;
    return named.st_dev == before.st_dev && named.st_ino == before.st_ino &&
           named.st_size == before.st_size && sameTime(named.st_mtim, before.st_mtim) &&
           sameTime(named.st_ctim, before.st_ctim);
}

// An unnamed copy is made with the original's permission bits, since nobody
// can open it before it is given the rest; a named one with the owner's
// alone.
NativeFile createCopy(const Target& target, const FileState& before, bool& named) {
    named = false;
    if (!gUnnamedCopiesRefused) {
        const int fd = systemCalls.openUnnamed(fdOf(target.dir->fd()), before.st_mode & 0777);
        if (fd >= 0)
            return fd;
    }
    named = true;
    NameChangeNote note(target.temporaryPath);
    const int fd = createNewAt(fdOf(target.dir->fd()), target.temporaryEntry, 0600);
    note.done();
    return fd < 0 ? NO_FILE : fd;
}

const char* makeCopyLikeOriginal(NativeFile in, NativeFile copy, const FileState& before,
                                 bool bare) {
    return makeLikeOriginal(fdOf(in), fdOf(copy), before, bare);
}

// linkat never replaces an entry, so nothing is ever written through one:
// a stale entry (a run killed before its rename left it, or the host's own
// tools) is removed and the link made once more.
bool nameCopy(NativeFile copy, const Target& target) {
    const int fd = fdOf(copy);
    NameChangeNote note(target.temporaryPath);
    bool ok = linkCopy(fd, target);
    if (!ok && errno == EEXIST) {
        ::unlinkat(fdOf(target.dir->fd()), target.temporaryEntry.c_str(), 0);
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
    const int dirFd = fdOf(target.dir->fd());
    const bool ok = systemCalls.replaceAt(dirFd, target.temporaryEntry.c_str(), dirFd,
                                          target.name.c_str()) == 0;
    leaving.done();
    arriving.done();
    return ok;
}

bool removeEntry(const Target& target, bool temporary) {
    NameChangeNote note(temporary ? target.temporaryPath : target.path);
    const std::string& entry = temporary ? target.temporaryEntry : target.name;
    const bool ok = ::unlinkat(fdOf(target.dir->fd()), entry.c_str(), 0) == 0;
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
        ::unlinkat(fdOf(target.dir->fd()), target.temporaryEntry.c_str(), 0);
    }
}

bool onLocalFileSystem(NativeFile copy) {
    return platform::onLocalFileSystem(fdOf(copy));
}

// Each copy waiting for its commit holds a descriptor: half of what the
// process may still open, a few hundred at most.
std::size_t mostWaitingCopies() {
    static const std::size_t most = [] {
        constexpr std::size_t LIMIT = 256;
        rlimit files{};
        if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY)
            return LIMIT;
        const auto usable = files.rlim_cur > 64 ? (files.rlim_cur - 64) / 2 : 1;
        return std::clamp<std::size_t>(static_cast<std::size_t>(usable), 1, LIMIT);
    }();
    return most;
}

namespace {

// Flags that would keep the file from being written or given a name.
constexpr unsigned int LATE_FLAGS = FS_IMMUTABLE_FL | FS_APPEND_FL;

// Only the flags an owner may set are given: the others (extents, inline
// data, ...) are the file system's own account of how it keeps the file.
bool giveFlags(int fd, unsigned int flags) {
    const unsigned int given = flags & FS_FL_USER_MODIFIABLE;
    unsigned int now = 0;
    if (systemCalls.getInodeFlags(fd, now) != 0)
        return given == 0;  // a file system without flags has none to give
    const unsigned int wanted = (now & ~FS_FL_USER_MODIFIABLE) | given;
    if (now == wanted)
        return true;
    return systemCalls.setInodeFlags(fd, wanted) == 0;
}

}  // namespace

const char* giveMeta(NativeFile fresh, const FileMeta& meta) {
    if (const char* unlike = makeLikeMeta(fdOf(fresh), meta))
        return unlike;
    if (!giveFlags(fdOf(fresh), meta.attributes & ~LATE_FLAGS))
        return "the file could not be given its inode flags";
    return nullptr;
}

// linkat never replaces an entry: a name the host took since stays its.
bool placeWhereFree(OsFile& fresh, const Target& target, const FileMeta& meta) {
    const int dirFd = fdOf(target.dir->fd());
    NameChangeNote note(target.path);
    const bool linked = systemCalls.linkAt(dirFd, target.temporaryEntry.c_str(), dirFd,
                                           target.name.c_str(), 0) == 0;
    const int err = errno;
    note.done();
    if (!linked) {
        errno = err;
        return false;
    }
    if ((meta.attributes & LATE_FLAGS) != 0)
        giveFlags(fdOf(fresh.get()), meta.attributes);
    return true;
}

}  // namespace detail
}  // namespace platform
