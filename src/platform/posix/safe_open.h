// How the file layer opens host files. Two promises hold for every file the
// program uses: no open or read can wait forever (a FIFO, a device or a
// socket planted at a host file's name is refused, never waited on), and a
// file the program creates is always a new one, so a symlink or hard link left
// at its name is never written through.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace platform::detail {

// Opens an existing regular file without blocking and without taking a
// controlling terminal; the descriptor is then switched back to blocking.
// Anything that is not a regular file fails as a file that cannot be opened
// (errno EINVAL). `flags` is the access mode and may add O_APPEND, O_CREAT,
// O_NOFOLLOW. The path is reached as trusted_walk.h says: a link on the way
// that someone else owns refuses it (LINK_REFUSED). With `st`, what fstat said of the open file is
// left there.
int openRegular(const std::string& hostPath, int flags, mode_t createMode = 0666,
                struct stat* st = nullptr);

// As openRegular with `st`, for a file read and written in place record by
// record (a header file). On a local file system O_NONBLOCK changes nothing
// for a regular file's reads and writes, so there the descriptor keeps it
// and the call that would clear it is saved; elsewhere (FUSE, a network
// mount, whose servers see the flag) it is cleared as openRegular does.
int openRegularInPlace(const std::string& hostPath, int flags, struct stat& st);

// The same relative to the directory dirFd (whose host path is dirPath), for
// a read of a file to be rewritten. A read that says EAGAIN all the same (a
// lease, say) is answered by clearNonBlocking() and read again.
int openRegularAt(int dirFd, const std::string& dirPath, const std::string& name, int flags,
                  struct stat& st);
void clearNonBlocking(int fd);

// Creates `name` in the directory dirFd as a new, empty
// regular file opened for writing, with O_EXCL|O_NOFOLLOW: no entry of that
// name is ever opened, so a symlink or hard link left there is never written
// through. A stale entry (a leftover file, a link, a FIFO) makes the create
// fail; it is then unlinked and the create made once more. A directory at
// the name is left alone and fails the create.
int createNewAt(int dirFd, const std::string& name, mode_t mode = 0666);
// The same at a host path, its directory reached as every open reaches it
// (trusted_walk.h).
int createNew(const std::string& hostPath, mode_t mode = 0666);

}  // namespace platform::detail
