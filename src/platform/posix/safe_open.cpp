// Opening host files without blocking and creating files only anew.
#include "platform/posix/safe_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform::detail {
namespace {

int openNoInterrupt(const std::string& hostPath, int flags, mode_t mode) {
    int fd = -1;
    do {
        fd = ::open(hostPath.c_str(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Closes fd and fails with EINVAL unless it is a regular file; clears the
// O_NONBLOCK it was opened with, so later reads and writes behave as usual.
int keepIfRegular(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int saved = S_ISREG(st.st_mode) ? errno : EINVAL;
        ::close(fd);
        errno = saved;
        return -1;
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0 && (fl & O_NONBLOCK) != 0)
        ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

}  // namespace

int openRegular(const std::string& hostPath, int flags, mode_t createMode) {
    const int fd = openNoInterrupt(hostPath, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, createMode);
    if (fd < 0)
        return -1;
    return keepIfRegular(fd);
}

int createNew(const std::string& hostPath, mode_t mode) {
    struct stat st {};
    if (::lstat(hostPath.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
        ::unlink(hostPath.c_str());
    const int fd = openNoInterrupt(
        hostPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
        mode);
    if (fd < 0)
        return -1;
    return keepIfRegular(fd);
}

}  // namespace platform::detail
