// The text streams' opens and transfers over file descriptors.
#include "platform/text_stream_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/files_internal.h"
#include "platform/posix/safe_open.h"
#include "platform/posix/tree_owner.h"
#include "platform/system_calls.h"

namespace platform {
namespace {

// The file appended to is the activity log, kept for years and written by
// runs as root: it is appended to only when it is a regular file of its own,
// never through a symlink or a second hard link (the run would write into
// whatever file the link names), and never a FIFO, a device or a directory.
// A missing one is made new, and only new, owned like the tree it lies in.
int openForAppending(const std::string& path) {
    int fd = detail::openRegular(path, O_WRONLY | O_APPEND | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT) {
        detail::NameChangeNote note(path);
        fd = detail::createOwnedLikeDirectory(path, detail::NewFile::Append);
        // The creation's reason (a read-only file system, a denied
        // directory), not the note's own look at the directory.
        const int err = errno;
        note.done();
        errno = err;
        return fd;
    }
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || st.st_nlink != 1)) {
        ::close(fd);
        errno = EMLINK;
        return -1;
    }
    return fd;
}

}  // namespace

namespace detail {

TextHandle openTextFile(const std::string& path, TextMode mode) {
    int fd = -1;
    if (mode == TextMode::Read) {
        fd = detail::openRegular(path, O_RDONLY);
    } else if (mode == TextMode::Append) {
        fd = openForAppending(path);
    } else {
        // A stream written anew is always a new file, so a link left at its
        // name is never written through.
        detail::NameChangeNote note(path);
        fd = detail::createOwnedLikeDirectory(path, detail::NewFile::Write);
        note.done();
    }
    return fd < 0 ? NO_TEXT_HANDLE : fd;
}

long readText(TextHandle file, char* into, std::size_t count) {
    for (;;) {
        const long n = systemCalls.read(file, into, count);
        if (n < 0 && errno == EINTR)
            continue;
        return n;
    }
}

bool writeText(TextHandle file, const char* bytes, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const long n = systemCalls.write(file, bytes + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool closeText(TextHandle file) {
    return systemCalls.close(file);
}

}  // namespace detail
}  // namespace platform
