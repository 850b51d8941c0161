// The POSIX table of system calls (see platform/system_calls.h). Each entry
// makes one call, as the system makes it: no retry, errno as it set it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::detail {

// A descriptor, as the layers that are the same everywhere hold it.
using NativeFile = std::intptr_t;

struct SystemCalls {
    // One read or write of a text stream's file or a rewrite's original and
    // copy: the count moved, -1 with errno set.
    long (*read)(NativeFile file, char* into, std::size_t count);
    long (*write)(NativeFile file, const char* bytes, std::size_t count);
    // A text stream's file closed.
    bool (*close)(NativeFile file);
    // A rewrite's copy put on the disk on its own (fdatasync), or with every
    // other file of its file system (syncfs).
    bool (*flushData)(NativeFile file);
    bool (*flushFileSystem)(NativeFile file);
    // A file renamed over another (renameat): a rewrite's copy over its
    // original, replaceFile.
    int (*replaceAt)(int fromDir, const char* from, int toDir, const char* to);
    // A new file without a name in the directory (O_TMPFILE), for writing.
    int (*openUnnamed)(int dirFd, mode_t mode);
    // What a rewrite's copy is given of its original.
    int (*setOwner)(int fd, uid_t uid, gid_t gid);
    int (*setMode)(int fd, mode_t mode);
    int (*setAttribute)(int fd, const char* name, const void* value, std::size_t size);
    int (*removeAttribute)(int fd, const char* name);
    // The statfs type of the file system the descriptor lies on; 0 or -1.
    int (*fileSystemType)(int fd, long& type);
    // What the name in the directory is now: the look a rewrite takes at
    // its original before anything of it changes.
    int (*statAt)(int dirFd, const char* name, struct stat& st);
    // The header file's: its open (a regular file, through no link someone
    // else owns), one pread or pwrite, the flush of its data, and the look
    // through its name (statx) before a write.
    int (*openRecord)(const std::string& hostPath, int access, struct stat& st);
    long (*recordTransfer)(int fd, int64_t offset, uint8_t* bytes, std::size_t count, bool write);
    bool (*flushRecords)(int fd);
    int (*statxName)(const char* path, unsigned int mask, struct statx& st);
    // What a rewrite reads of its original at a time, and holds back of the
    // new contents before it makes a copy (see file_rewrite.cpp).
    std::size_t rewriteReadBytes;
    std::size_t rewriteHoldBytes;
};

// The table the file layer calls through; SYSTEM_CALLS is as the system
// gives it, for a test to put back.
extern SystemCalls systemCalls;
extern const SystemCalls SYSTEM_CALLS;

}  // namespace platform::detail
