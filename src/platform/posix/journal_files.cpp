// The journal files on POSIX: descriptors opened from their directory's,
// reached through the trusted walk, made with O_EXCL|O_NOFOLLOW.
#include "platform/journal_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "platform/files_internal.h"
#include "platform/journal_steps.h"
#include "platform/posix/tree_owner.h"
#include "platform/posix/trusted_walk.h"

namespace platform::detail {

namespace {

class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            const int err = errno;
            ::close(fd_);
            errno = err;
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

int fdOf(NativeFile file) {
    return static_cast<int>(file);
}

// Through a descriptor that can be flushed (the ones kept here are O_PATH).
// One that cannot be read or flushed (EINVAL: the file system has put the
// name there already or never will) is left as it is.
void flushDirectoryAt(int dirFd) {
    const int err = errno;
    const int fd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
    errno = err;
}

}  // namespace

bool isPlainDirectory(const std::string& hostPath) {
    Fd fd(openTrusted(hostPath, O_PATH | O_DIRECTORY | O_CLOEXEC));
    return fd.get() >= 0;
}

void flushDirectoryOf(const std::string& hostPath) {
    std::string dirPath;
    std::string name;
    splitHostPath(hostPath, dirPath, name);
    const Fd parent(openTrusted(dirPath, O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() >= 0)
        flushDirectoryAt(parent.get());
}

NativeFile createJournalFile(const std::string& hostPath) {
    std::string dirPath;
    std::string name;
    splitHostPath(hostPath, dirPath, name);
    Fd dir(openTrusted(dirPath, O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat dirStat {};
    if (dir.get() < 0 || ::fstat(dir.get(), &dirStat) != 0)
        return NO_JOURNAL;
    const bool root = ::geteuid() == 0;
    const int flags = O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
    NameChangeNote note(hostPath);
    int fd = -1;
    do {
        fd = ::openat(dir.get(), name.c_str(), flags, root ? 0600 : 0666);
    } while (fd < 0 && errno == EINTR);
    note.done();
    if (fd < 0)
        return NO_JOURNAL;
    if (root) {
        // Root's own, whatever the directory's owner: the BBS's account may
        // neither read the texts in it nor edit what an undo will write.
        if (::fchown(fd, 0, 0) != 0 || ::fchmod(fd, 0600) != 0) {
            const int err = errno;
            ::close(fd);
            ::unlinkat(dir.get(), name.c_str(), 0);
            errno = err;
            return NO_JOURNAL;
        }
    } else {
        giveDirectoryOwner(fd, dirStat);
    }
    flushDirectoryAt(dir.get());
    return fd;
}

// A regular file, no link, and owned by root or by whoever runs this.
NativeFile openJournalFile(const std::string& hostPath, bool forAppend, uint32_t& refusedOwner) {
    const int access = forAppend ? O_RDWR | O_APPEND : O_RDONLY;
    Fd fd(openTrusted(hostPath, access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        return NO_JOURNAL;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return NO_JOURNAL;
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return NO_JOURNAL;
    }
    if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
        refusedOwner = static_cast<uint32_t>(st.st_uid);
        errno = JOURNAL_FOREIGN_OWNER;
        return NO_JOURNAL;
    }
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0)
        (void)::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return fd.release();
}

bool cutJournalFile(NativeFile file, int64_t length) {
    int rc = -1;
    do {
        rc = ::ftruncate(fdOf(file), static_cast<off_t>(length));
    } while (rc != 0 && errno == EINTR);
    return rc == 0 && ::lseek(fdOf(file), 0, SEEK_END) >= 0;
}

long readJournalFile(NativeFile file, char* into, std::size_t count) {
    long n = -1;
    do {
        n = static_cast<long>(::read(fdOf(file), into, count));
    } while (n < 0 && errno == EINTR);
    return n;
}

int64_t journalFileLength(NativeFile file) {
    struct stat st {};
    if (::fstat(fdOf(file), &st) != 0)
        return -1;
    return static_cast<int64_t>(st.st_size);
}

void closeJournalFile(NativeFile file) {
    ::close(fdOf(file));
}

std::optional<std::vector<ListedFile>> listRegularFiles(const std::string& hostPath,
                                                        bool (*wanted)(std::string_view name)) {
    Fd dirFd(openTrusted(hostPath, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    if (dirFd.get() < 0)
        return errno == ENOENT ? std::optional(std::vector<ListedFile>{}) : std::nullopt;
    // A second descriptor for the listing: closedir closes it, and the
    // first stays for the looks at each name.
    // Held so that memory failing in the loop closes the listing too.
    const int listFd = ::dup(dirFd.get());
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(listFd >= 0 ? ::fdopendir(listFd) : nullptr,
                                                  ::closedir);
    if (dir == nullptr) {
        if (listFd >= 0)
            ::close(listFd);
        return std::nullopt;
    }
    std::vector<ListedFile> listed;
    while (const dirent* entry = ::readdir(dir.get())) {
        struct stat st {};
        if (!wanted(entry->d_name) ||
            ::fstatat(dirFd.get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode))
            continue;
        listed.push_back({entry->d_name, static_cast<int64_t>(st.st_size),
                          static_cast<int64_t>(st.st_mtim.tv_sec)});
    }
    return listed;
}

}  // namespace platform::detail
