// The POSIX entries of the table of system calls: included by
// platform/system_calls.h, which has the ones every system has.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::detail {

struct OwnCalls {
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
    // The header file's open (a regular file, through no link someone else
    // owns), and the look through its name (statx) before a write.
    int (*openRecord)(const std::string& hostPath, int access, struct stat& st);
    int (*statxName)(const char* path, unsigned int mask, struct statx& st);
    // A directory opened for its listing (opendir): the names the case
    // folding looks among.
    DIR* (*openListing)(const char* dir);
    // A second name for a file (linkat), which never replaces an entry: a
    // removed file made again takes its name only where it is still free.
    int (*linkAt)(int fromDir, const char* from, int toDir, const char* to, int flags);
    // The inode flags (FS_IOC_GETFLAGS, FS_IOC_SETFLAGS) of a file made again.
    int (*getInodeFlags)(int fd, unsigned int& flags);
    int (*setInodeFlags)(int fd, unsigned int flags);
    // The journal's flusher started beside the run (fork): 0 in the new
    // process, its id in the run's, -1 with errno when it cannot be.
    pid_t (*forkFlusher)();
    // What comes from the other side of the flusher's socket (recv): its
    // answers in the run, the run's requests in the flusher.
    ssize_t (*flusherReceive)(int socket, void* into, std::size_t count);
};

namespace system {
int replaceAt(int fromDir, const char* from, int toDir, const char* to);
int openUnnamed(int dirFd, mode_t mode);
int setOwner(int fd, uid_t uid, gid_t gid);
int setMode(int fd, mode_t mode);
int setAttribute(int fd, const char* name, const void* value, std::size_t size);
int removeAttribute(int fd, const char* name);
int fileSystemType(int fd, long& type);
int statAt(int dirFd, const char* name, struct stat& st);
int openRecord(const std::string& hostPath, int access, struct stat& st);
int statxName(const char* path, unsigned int mask, struct statx& st);
DIR* openListing(const char* dir);
int linkAt(int fromDir, const char* from, int toDir, const char* to, int flags);
int getInodeFlags(int fd, unsigned int& flags);
int setInodeFlags(int fd, unsigned int flags);
pid_t forkFlusher();
ssize_t flusherReceive(int socket, void* into, std::size_t count);
}  // namespace system

inline constexpr OwnCalls OWN_CALLS = {
    system::replaceAt,     system::openUnnamed,     system::setOwner,       system::setMode,
    system::setAttribute,  system::removeAttribute, system::fileSystemType, system::statAt,
    system::openRecord,    system::statxName,       system::openListing,    system::linkAt,
    system::getInodeFlags, system::setInodeFlags,   system::forkFlusher,    system::flusherReceive,
};

}  // namespace platform::detail
