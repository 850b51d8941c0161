// The run lock on POSIX: a write lock on the whole file with F_SETLK, whose
// holder F_GETLK names. A lock of fcntl's belongs to the process and goes
// with its last descriptor of the file, and at its end.
#include "platform/run_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files_internal.h"
#include "platform/posix/tree_owner.h"
#include "platform/posix/trusted_walk.h"

namespace platform {

namespace {

// The lock file as it is, a regular file reached with no link followed, or
// made new.
int openLockFile(const std::string& path) {
    for (int tries = 0; tries < 3; ++tries) {
        int fd = detail::openTrusted(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            fd = detail::createOwnedLikeDirectory(path, detail::NewFile::Append);
            if (fd < 0 && errno == EEXIST)
                continue;  // made meanwhile by another run: open that one
            if (fd >= 0)
                (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        if (fd < 0)
            return -1;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            errno = EINVAL;
            return -1;
        }
        return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

namespace detail {

RunLock::Taken takeRunLock(const std::string& hostPath, std::intptr_t& file, long& holder) {
    const int fd = openLockFile(hostPath);
    if (fd < 0)
        return RunLock::Taken::Failed;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_SETLK, &lock) == 0) {
        file = fd;
        return RunLock::Taken::Yes;
    }
    const int error = errno;
    if (error != EAGAIN && error != EACCES) {
        ::close(fd);
        errno = error;
        return RunLock::Taken::Failed;
    }
    struct flock asked {};
    asked.l_type = F_WRLCK;
    asked.l_whence = SEEK_SET;
    if (::fcntl(fd, F_GETLK, &asked) == 0 && asked.l_type != F_UNLCK)
        holder = static_cast<long>(asked.l_pid);
    ::close(fd);
    return RunLock::Taken::Held;
}

void closeRunLock(std::intptr_t file) {
    ::close(static_cast<int>(file));
}

}  // namespace detail

}  // namespace platform
