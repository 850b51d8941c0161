// Closed standard descriptors filled with /dev/null.
#include "platform/standard_fds.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

bool isClosed(int fd) {
    return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF;
}

// /dev/null is a device, so not through openRegular: it is the one file the
// program opens that is meant not to be a regular file. No O_CLOEXEC: it
// stands in for a standard descriptor.
bool fillWithDevNull(int fd) {
    int got = -1;
    do {
        got = ::open("/dev/null", O_RDWR | O_NOCTTY);
    } while (got < 0 && errno == EINTR);
    if (got < 0)
        return false;
    if (got == fd)
        return true;
    const bool ok = ::dup2(got, fd) == fd;
    ::close(got);
    return ok;
}

}  // namespace

bool openMissingStandardDescriptors() {
    // In order 0, 1, 2: the lowest free number is the one open() hands out,
    // so each /dev/null lands where it is wanted.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (isClosed(fd) && !fillWithDevNull(fd))
            return false;
    }
    return true;
}

bool sameTerminal(int outFd, int errFd) {
    if (isatty(outFd) != 1 || isatty(errFd) != 1)
        return false;
    struct stat out {};
    struct stat err {};
    if (fstat(outFd, &out) != 0 || fstat(errFd, &err) != 0)
        return false;
    return out.st_rdev == err.st_rdev && out.st_dev == err.st_dev;
}

}  // namespace platform
