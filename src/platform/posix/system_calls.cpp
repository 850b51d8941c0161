// The POSIX system calls of the table, as the system makes them.
#include "platform/system_calls.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/posix/safe_open.h"

namespace platform::detail {
namespace {

int fd(NativeFile file) {
    return static_cast<int>(file);
}

}  // namespace

namespace system {

// One call, no loop: the result may be less than count, 0 means end of file, and -1 leaves errno,
// EINTR included, to the caller.
long read(NativeFile file, char* into, std::size_t count) {
    return static_cast<long>(::read(fd(file), into, count));
}

long write(NativeFile file, const char* bytes, std::size_t count) {
    return static_cast<long>(::write(fd(file), bytes, count));
}

// No retry on EINTR: on Linux the descriptor is gone either way.
bool close(NativeFile file) {
    return ::close(fd(file)) == 0;
}

// fdatasync also writes the metadata needed to read the data back, such as a new size, but not
// mere timestamps.
bool flushData(NativeFile file) {
    return ::fdatasync(fd(file)) == 0;
}

bool journalFlush(NativeFile file) {
    return ::fdatasync(fd(file)) == 0;
}

pid_t forkFlusher() {
    return ::fork();
}

// 0 means the other side of a stream socket has closed, -1 an error with errno set.
ssize_t flusherReceive(int socket, void* into, std::size_t count) {
    return ::recv(socket, into, count, 0);
}

// Flushes the whole file system the descriptor lies on, not just that file.
bool flushFileSystem(NativeFile file) {
    return ::syncfs(fd(file)) == 0;
}

int openUnnamed(int dirFd, mode_t mode) {
    // With O_TMPFILE the path names the directory to create in, hence ".". Without O_EXCL the file
    // can still be given a name by linkAt; closed unnamed, it vanishes.
    return ::openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
}

// The replacement is atomic, but both directories must be on one file system, or it fails with
// EXDEV.
int replaceAt(int fromDir, const char* from, int toDir, const char* to) {
    return ::renameat(fromDir, from, toDir, to);
}

// A change of owner can clear the set-user-ID and set-group-ID bits, so a mode holding them has to
// be set after it.
int setOwner(int fd, uid_t uid, gid_t gid) {
    return ::fchown(fd, uid, gid);
}

int setMode(int fd, mode_t mode) {
    return ::fchmod(fd, mode);
}

int removeAttribute(int fd, const char* name) {
    return ::fremovexattr(fd, name);
}

int setAttribute(int fd, const char* name, const void* value, std::size_t size) {
    return ::fsetxattr(fd, name, value, size, 0);
}

int fileSystemType(int fd, long& type) {
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0)
        return -1;
    type = static_cast<long>(fs.f_type);
    return 0;
}

int statAt(int dirFd, const char* name, struct stat& st) {
    // Flag 0 follows a symlink, so st describes its target.
    return ::fstatat(dirFd, name, &st, 0);
}

int openRecord(const std::string& hostPath, int access, struct stat& st) {
    return openRegularInPlace(hostPath, access, st);
}

// The offset is passed with each call, so the descriptor's own file position is neither used nor
// moved.
long recordTransfer(int fd, int64_t offset, uint8_t* bytes, std::size_t count, bool write) {
    return static_cast<long>(write ? ::pwrite(fd, bytes, count, offset)
                                   : ::pread(fd, bytes, count, offset));
}

bool flushRecords(int fd) {
    return ::fdatasync(fd) == 0;
}

int statxName(const char* path, unsigned int mask, struct statx& st) {
    return ::statx(AT_FDCWD, path, 0, mask, &st);
}

DIR* openListing(const char* dir) {
    return ::opendir(dir);
}

int linkAt(int fromDir, const char* from, int toDir, const char* to, int flags) {
    return ::linkat(fromDir, from, toDir, to, flags);
}

// The kernel reads and writes an int, whatever the ioctl's name says.
int getInodeFlags(int fd, unsigned int& flags) {
    int value = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &value) != 0)
        return -1;
    flags = static_cast<unsigned int>(value);
    return 0;
}

// Replaces the whole set of flags: to change one, start from what getInodeFlags gave.
int setInodeFlags(int fd, unsigned int flags) {
    int value = static_cast<int>(flags);
    return ::ioctl(fd, FS_IOC_SETFLAGS, &value);
}

}  // namespace system
}  // namespace platform::detail
