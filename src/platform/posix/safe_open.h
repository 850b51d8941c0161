// How the file layer opens host files. Two promises hold for every file the
// program uses: no open or read can wait forever (a FIFO, a device or a
// socket planted at a host file's name is refused, never waited on), and a
// file the program creates is always a new one, so a symlink or hard link left
// at its name is never written through.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace platform::detail {

// Opens an existing regular file without blocking and without taking a
// controlling terminal; the descriptor is then switched back to blocking.
// Anything that is not a regular file fails as a file that cannot be opened
// (errno EINVAL). `flags` is the access mode and may add O_APPEND, O_CREAT,
// O_NOFOLLOW. With `st`, what fstat said of the open file is left there.
int openRegular(const std::string& hostPath, int flags, mode_t createMode = 0666,
                struct stat* st = nullptr);

// As openRegular with `st`, for a file read and written in place record by
// record (a header file). On a local file system O_NONBLOCK changes nothing
// for a regular file's reads and writes, so there the descriptor keeps it
// and the call that would clear it is saved; elsewhere (FUSE, a network
// mount, whose servers see the flag) it is cleared as openRegular does.
int openRegularInPlace(const std::string& hostPath, int flags, struct stat& st);

// Creates hostPath as a new, empty regular file opened for writing. A stale
// entry of that name (a leftover file, a symlink, a hard link, a FIFO) is
// unlinked first and never opened; the create itself uses O_EXCL|O_NOFOLLOW,
// so an entry that reappears meanwhile makes it fail instead. A directory at
// the name is left alone and fails the create.
int createNew(const std::string& hostPath, mode_t mode = 0666);

}  // namespace platform::detail
