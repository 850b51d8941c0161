// The file operations of the code under test, seen without changing it: this
// test program defines the C library's own names for them, so every call the
// program's file layer makes (and only this program's) comes here first, is
// passed on to the C library unchanged, and once it has succeeded is noted
// in the model being recorded. errno is what the call left.
//
// What is seen: open and openat (a file created, O_TMPFILE, O_TRUNC), write,
// pwrite, ftruncate, fsync, fdatasync, syncfs, link, linkat, unlink, unlinkat,
// rename, renameat, renameat2, mkdir, mkdirat. A change made any other way would be missing
// from the model; the crash test compares the model with the disk at the end
// and so notices.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <string>

#include "crash_model.h"

namespace {

// RTLD_NEXT looks past this program's own definition to the next one in the search order, the C
// library's; calling the name directly would come straight back here. Callers keep the result in a
// static, so the lookup happens once for each function.
template <typename Fn>
Fn next(const char* name) {
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

// Keeps the errno the call left, whatever the model's own calls do.
class ErrnoKept {
  public:
    // Has to be built after the real call and before anything the model does, since it takes errno
    // as it stands at that moment.
    ErrnoKept() : saved_(errno) {}
    ~ErrnoKept() { errno = saved_; }
    ErrnoKept(const ErrnoKept&) = delete;
    ErrnoKept& operator=(const ErrnoKept&) = delete;

  private:
    int saved_;
};

bool needsMode(int flags) {
    // O_TMPFILE shares bits with O_DIRECTORY on Linux, so the whole mask is compared; testing for
    // a single bit could take a plain directory open for one that carries a mode.
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

// The path a dirfd-relative name stands for.
std::string fullPath(int dirFd, const char* path) {
    if (path == nullptr)
        return "";
    if (path[0] == '/' || dirFd == AT_FDCWD)
        return path;
    std::array<char, 64> link{};
    std::snprintf(link.data(), link.size(), "/proc/self/fd/%d", dirFd);
    std::array<char, PATH_MAX> dir{};
    // readlink adds no NUL, so n gives the length below. With dirFd 5 open on /tmp/a, "b.txt"
    // becomes "/tmp/a/b.txt"; if the link cannot be read, the bare path is used.
    const ssize_t n = ::readlink(link.data(), dir.data(), dir.size() - 1);
    if (n <= 0)
        return path;
    return std::string(dir.data(), static_cast<std::size_t>(n)) + "/" + path;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// What an open did to the tree: made a file, or emptied one.
void noteOpen(int fd, const std::string& path, int flags, bool existed) {
    crashtest::CrashModel* model = crashtest::recordingModel();
    if (fd < 0 || model == nullptr)
        return;
    const ErrnoKept kept;
    // The order decides: O_TMPFILE comes first because its path names a directory and not the new
    // file. O_CREAT with O_TRUNC on a missing file counts as a creation alone, and on an existing
    // one as a truncation to 0; an open that did neither leaves no note.
    if ((flags & O_TMPFILE) == O_TMPFILE)
        model->noteCreated(fd, path.c_str(), true);
    else if ((flags & O_CREAT) != 0 && !existed)
        model->noteCreated(fd, path.c_str(), false);
    else if ((flags & O_TRUNC) != 0)
        model->noteTruncated(fd, 0, "open(O_TRUNC)");
}

int openAt(int dirFd, const char* path, int flags, mode_t mode) {
    static const auto real = next<int (*)(int, const char*, int, ...)>("openat");
    const bool recording = crashtest::recordingModel() != nullptr;
    const std::string full = recording ? fullPath(dirFd, path) : std::string();
    // Must be asked before the real open, for afterwards the file exists whether or not this call
    // made it. Without a recording the probe is skipped.
    const bool existed = recording && (flags & O_CREAT) != 0 && exists(full);
    const int fd = real(dirFd, path, flags, mode);
    if (recording)
        noteOpen(fd, full, flags, existed);
    return fd;
}

// Shared tail of the wrappers below other than the opens: the note runs only after success and
// while a model records. An lseek or readlink it needs happens inside the lambda, under ErrnoKept,
// so the caller still sees the errno of the real call.
template <typename Note>
void noteIfRecording(bool ok, Note note) {
    crashtest::CrashModel* model = crashtest::recordingModel();
    if (!ok || model == nullptr)
        return;
    const ErrnoKept kept;
    note(*model);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    // Reading an argument the caller did not pass is undefined, so va_arg is reached only when the
    // flags call for a mode.
    if (needsMode(flags)) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    return openAt(AT_FDCWD, path, flags, mode);
}

int openat(int dirFd, const char* path, int flags, ...) {
    mode_t mode = 0;
    if (needsMode(flags)) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    return openAt(dirFd, path, flags, mode);
}

ssize_t write(int fd, const void* bytes, size_t count) {
    static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    const ssize_t n = real(fd, bytes, count);
    noteIfRecording(n > 0, [&](crashtest::CrashModel& model) {
        // The position after the write less n gives where it began, which holds for appends too:
        // 10 bytes added to a 100-byte file end at 110 and began at 100. On a pipe lseek returns
        // -1, so the test fails and nothing is noted. After a short write only the n bytes that
        // went out are noted, not count.
        const off_t end = ::lseek(fd, 0, SEEK_CUR);
        if (end >= n)
            model.noteWrite(fd, end - n, bytes, static_cast<std::size_t>(n), "write");
    });
    return n;
}

ssize_t pwrite(int fd, const void* bytes, size_t count, off_t offset) {
    static const auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    const ssize_t n = real(fd, bytes, count, offset);
    // pwrite takes its place from offset and leaves the file position alone, so asking lseek as
    // write does would give the wrong place here.
    noteIfRecording(n > 0, [&](crashtest::CrashModel& model) {
        model.noteWrite(fd, offset, bytes, static_cast<std::size_t>(n), "pwrite");
    });
    return n;
}

int ftruncate(int fd, off_t length) noexcept {
    static const auto real = next<int (*)(int, off_t)>("ftruncate");
    const int rc = real(fd, length);
    noteIfRecording(rc == 0, [&](crashtest::CrashModel& model) {
        model.noteTruncated(fd, length, "ftruncate");
    });
    return rc;
}

int fsync(int fd) {
    static const auto real = next<int (*)(int)>("fsync");
    const int rc = real(fd);
    // A failed sync promises nothing about the disk, so the model hears only of those that
    // returned 0.
    noteIfRecording(rc == 0, [&](crashtest::CrashModel& model) { model.noteSync(fd, "fsync"); });
    return rc;
}

int fdatasync(int fd) {
    static const auto real = next<int (*)(int)>("fdatasync");
    const int rc = real(fd);
    noteIfRecording(rc == 0,
                    [&](crashtest::CrashModel& model) { model.noteSync(fd, "fdatasync"); });
    return rc;
}

int syncfs(int fd) noexcept {
    static const auto real = next<int (*)(int)>("syncfs");
    const int rc = real(fd);
    // syncfs covers the whole file system that holds fd, which is why noteSyncAll is called and
    // not noteSync.
    noteIfRecording(rc == 0,
                    [&](crashtest::CrashModel& model) { model.noteSyncAll(fd, "syncfs"); });
    return rc;
}

int link(const char* from, const char* to) noexcept {
    static const auto real = next<int (*)(const char*, const char*)>("link");
    const int rc = real(from, to);
    noteIfRecording(rc == 0, [&](crashtest::CrashModel& model) { model.noteLink(to, "link"); });
    return rc;
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) noexcept {
    static const auto real = next<int (*)(int, const char*, int, const char*, int)>("linkat");
    const int rc = real(fromDir, from, toDir, to, flags);
    noteIfRecording(rc == 0, [&](crashtest::CrashModel& model) {
        model.noteLink(fullPath(toDir, to).c_str(), "linkat");
    });
    return rc;
}

int unlink(const char* path) noexcept {
    static const auto real = next<int (*)(const char*)>("unlink");
    const int rc = real(path);
    noteIfRecording(rc == 0,
                    [&](crashtest::CrashModel& model) { model.noteUnlink(path, "unlink"); });
    return rc;
}

int unlinkat(int dirFd, const char* path, int flags) noexcept {
    static const auto real = next<int (*)(int, const char*, int)>("unlinkat");
    const int rc = real(dirFd, path, flags);
    // With AT_REMOVEDIR the call removes a directory, so it is not noted as the unlink of a file.
    noteIfRecording(rc == 0 && (flags & AT_REMOVEDIR) == 0, [&](crashtest::CrashModel& model) {
        model.noteUnlink(fullPath(dirFd, path).c_str(), "unlinkat");
    });
    return rc;
}

int rename(const char* from, const char* to) noexcept {
    static const auto real = next<int (*)(const char*, const char*)>("rename");
    const int rc = real(from, to);
    noteIfRecording(rc == 0,
                    [&](crashtest::CrashModel& model) { model.noteRename(from, to, "rename"); });
    return rc;
}

int renameat(int fromDir, const char* from, int toDir, const char* to) noexcept {
    static const auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
    const int rc = real(fromDir, from, toDir, to);
    // Each name is resolved against its own directory descriptor. This still works after the
    // rename, because fullPath looks up the directory and not the file.
    noteIfRecording(rc == 0, [&](crashtest::CrashModel& model) {
        model.noteRename(fullPath(fromDir, from).c_str(), fullPath(toDir, to).c_str(), "renameat");
    });
    return rc;
}

int renameat2(int fromDir, const char* from, int toDir, const char* to,
              unsigned int flags) noexcept {
    static const auto real =
        next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    const int rc = real(fromDir, from, toDir, to, flags);
    noteIfRecording(rc == 0, [&](crashtest::CrashModel& model) {
        model.noteRename(fullPath(fromDir, from).c_str(), fullPath(toDir, to).c_str(), "renameat2");
    });
    return rc;
}

int mkdir(const char* path, mode_t mode) noexcept {
    static const auto real = next<int (*)(const char*, mode_t)>("mkdir");
    const int rc = real(path, mode);
    // Making a directory that is already there fails with EEXIST and so leaves no note.
    noteIfRecording(rc == 0,
                    [&](crashtest::CrashModel& model) { model.noteMakeDir(path, "mkdir"); });
    return rc;
}

int mkdirat(int dirFd, const char* path, mode_t mode) noexcept {
    static const auto real = next<int (*)(int, const char*, mode_t)>("mkdirat");
    const int rc = real(dirFd, path, mode);
    noteIfRecording(rc == 0, [&](crashtest::CrashModel& model) {
        model.noteMakeDir(fullPath(dirFd, path).c_str(), "mkdirat");
    });
    return rc;
}

}  // extern "C"
