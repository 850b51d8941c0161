// Opening host files without blocking and creating files only anew.
#include "platform/posix/safe_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/posix/file_systems.h"
#include "platform/posix/trusted_walk.h"

namespace platform::detail {
namespace {

int openNoInterrupt(int dirFd, const std::string& name, int flags, mode_t mode) {
    int fd = -1;
    do {
        fd = ::openat(dirFd, name.c_str(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Closes fd and fails with EINVAL unless it is a regular file. What fstat
// said goes to `seen` for the caller, who would otherwise ask again.
bool regularOrClosed(int fd, struct stat& seen) {
    if (::fstat(fd, &seen) == 0 && S_ISREG(seen.st_mode))
        return true;
    const int saved = S_ISREG(seen.st_mode) ? errno : EINVAL;
    ::close(fd);
    errno = saved;
    return false;
}

// Clears the O_NONBLOCK fd was opened with, so later reads and writes behave
// as usual. The flags it was opened with are known, so clearing takes one
// call, not a question and an answer.
void clearNonBlocking(int fd, int openFlags) {
    ::fcntl(fd, F_SETFL, openFlags & ~O_NONBLOCK);
}

int keepIfRegular(int fd, int openFlags, struct stat* st) {
    struct stat own {};
    if (!regularOrClosed(fd, st != nullptr ? *st : own))
        return -1;
    clearNonBlocking(fd, openFlags);
    return fd;
}

// Kept non-blocking on a local file system, where that changes nothing for
// a regular file; cleared elsewhere, as openRegular does.
int regularAndMaybeNonBlocking(int fd, int openFlags, struct stat& st) {
    if (fd < 0 || !regularOrClosed(fd, st))
        return -1;
    if (!onLocalDevice(fd, static_cast<uint64_t>(st.st_dev)))
        clearNonBlocking(fd, openFlags);
    return fd;
}

}  // namespace

int openRegular(const std::string& hostPath, int flags, mode_t createMode, struct stat* st) {
    const int all = flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    const int fd = openTrusted(hostPath, all, createMode);
    if (fd < 0)
        return -1;
    return keepIfRegular(fd, all, st);
}

int openRegularInPlace(const std::string& hostPath, int flags, struct stat& st) {
    const int all = flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    return regularAndMaybeNonBlocking(openTrusted(hostPath, all, 0), all, st);
}

int openRegularAt(int dirFd, const std::string& dirPath, const std::string& name, int flags,
                  struct stat& st) {
    const int all = flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    return regularAndMaybeNonBlocking(openAtTrusted(dirFd, dirPath, name, all, 0), all, st);
}

void clearNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        clearNonBlocking(fd, flags);
}

// O_EXCL makes the file a new regular one: nothing to check, and no open
// that could wait.
int createNewAt(int dirFd, const std::string& name, mode_t mode) {
    const int all = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
    int fd = openNoInterrupt(dirFd, name, all, mode);
    if (fd < 0 && errno == EEXIST) {
        // unlink never removes a directory.
        ::unlinkat(dirFd, name.c_str(), 0);
        fd = openNoInterrupt(dirFd, name, all, mode);
    }
    return fd;
}

int createNew(const std::string& hostPath, mode_t mode) {
    std::string name;
    const int dirFd = openParentTrusted(hostPath, name);
    if (dirFd < 0)
        return -1;
    const int fd = createNewAt(dirFd, name, mode);
    const int err = errno;
    ::close(dirFd);
    errno = err;
    return fd;
}

}  // namespace platform::detail
