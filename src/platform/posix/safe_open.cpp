// Opening host files without blocking and creating files only anew.
#include "platform/posix/safe_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/posix/file_systems.h"

namespace platform::detail {
namespace {

int openNoInterrupt(const std::string& hostPath, int flags, mode_t mode) {
    int fd = -1;
    do {
        fd = ::open(hostPath.c_str(), flags, mode);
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

}  // namespace

int openRegular(const std::string& hostPath, int flags, mode_t createMode, struct stat* st) {
    const int all = flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    const int fd = openNoInterrupt(hostPath, all, createMode);
    if (fd < 0)
        return -1;
    return keepIfRegular(fd, all, st);
}

int openRegularInPlace(const std::string& hostPath, int flags, struct stat& st) {
    const int all = flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    const int fd = openNoInterrupt(hostPath, all, 0);
    if (fd < 0 || !regularOrClosed(fd, st))
        return -1;
    if (!onLocalDevice(fd, static_cast<uint64_t>(st.st_dev)))
        clearNonBlocking(fd, all);
    return fd;
}

int createNew(const std::string& hostPath, mode_t mode) {
    struct stat st {};
    if (::lstat(hostPath.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
        ::unlink(hostPath.c_str());
    const int all = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    const int fd = openNoInterrupt(hostPath, all, mode);
    if (fd < 0)
        return -1;
    return keepIfRegular(fd, all, nullptr);
}

}  // namespace platform::detail
