// The journal files on POSIX: descriptors opened from their directory's,
// reached through the trusted walk, made with O_EXCL|O_NOFOLLOW.
#include "platform/journal_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <utility>

#include "platform/files.h"
#include "platform/files_internal.h"
#include "platform/posix/tree_owner.h"
#include "platform/posix/trusted_walk.h"
#include "platform/system_calls.h"

namespace platform {

namespace {

bool resolve(std::string_view dosName, std::string& path) {
    path = resolveDosName(dosName);
    return !path.empty();
}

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

// The DOS name of the directory a DOS name is in: all before its last
// backslash; "" when it has none.
std::string dosParent(std::string_view dosName) {
    while (!dosName.empty() && dosName.back() == '\\')
        dosName.remove_suffix(1);
    const std::size_t slash = dosName.rfind('\\');
    return slash == std::string_view::npos ? std::string() : std::string(dosName.substr(0, slash));
}

// A name made in a directory is on the disk only once the directory is, and
// the journal must be there before any change it covers: the directory is
// flushed through a descriptor that can be (the ones kept here are O_PATH).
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

void flushParentOf(const std::string& path) {
    std::string dirPath;
    std::string name;
    detail::splitHostPath(path, dirPath, name);
    const Fd parent(detail::openTrusted(dirPath, O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() >= 0)
        flushDirectoryAt(parent.get());
}

bool isDirectoryAt(const std::string& path) {
    Fd fd(detail::openTrusted(path, O_PATH | O_DIRECTORY | O_CLOEXEC));
    return fd.get() >= 0;
}

bool makeOne(std::string_view dosName) {
    std::string path;
    if (!resolve(dosName, path))
        return false;
    if (isDirectoryAt(path))
        return true;
    if (errno != ENOENT)
        return false;  // ENOTDIR: a file has the name; LINK_REFUSED; EACCES
    if (platform::makeDirectory(dosName)) {
        flushParentOf(path);
        return true;
    }
    if (errno == EEXIST && resolve(dosName, path) && isDirectoryAt(path))
        return true;  // made meanwhile by another
    return false;
}

// Opened for reading or adding to: a regular file, no link, and owned by
// root or by whoever runs this.
int openExisting(const std::string& path, int access, uint32_t& refusedOwner) {
    Fd fd(detail::openTrusted(path, access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return -1;
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
        refusedOwner = static_cast<uint32_t>(st.st_uid);
        errno = JOURNAL_FOREIGN_OWNER;
        return -1;
    }
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0)
        (void)::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return fd.release();
}

bool isJournalName(const char* name, uint32_t& run) {
    const std::string_view n(name);
    if (n.size() != 12 || n[8] != '.')
        return false;
    uint64_t number = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        if (std::isdigit(static_cast<unsigned char>(n[i])) == 0)
            return false;
        number = number * 10 + static_cast<uint64_t>(n[i] - '0');
    }
    const auto upper = [](char c) {
        return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    };
    if (upper(n[9]) != 'J' || upper(n[10]) != 'N' || upper(n[11]) != 'L' || number > UINT32_MAX)
        return false;
    run = static_cast<uint32_t>(number);
    return true;
}

}  // namespace

bool makeJournalDirectory(std::string_view dosName) {
    if (makeOne(dosName))
        return true;
    if (errno != ENOENT)
        return false;
    const std::string parent = dosParent(dosName);
    if (parent.empty() || !makeOne(parent))
        return false;
    return makeOne(dosName);
}

bool JournalFile::create(std::string_view dosName) {
    close();
    if (!resolve(dosName, path_))
        return false;
    std::string dirPath;
    std::string name;
    detail::splitHostPath(path_, dirPath, name);
    Fd dir(detail::openTrusted(dirPath, O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat dirStat {};
    if (dir.get() < 0 || ::fstat(dir.get(), &dirStat) != 0)
        return false;
    const bool root = ::geteuid() == 0;
    const int flags = O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
    detail::NameChangeNote note(path_);
    int fd = -1;
    do {
        fd = ::openat(dir.get(), name.c_str(), flags, root ? 0600 : 0666);
    } while (fd < 0 && errno == EINTR);
    note.done();
    if (fd < 0)
        return false;
    if (root) {
        // Root's own, whatever the directory's owner: the BBS's account may
        // neither read the texts in it nor edit what an undo will write.
        if (::fchown(fd, 0, 0) != 0 || ::fchmod(fd, 0600) != 0) {
            const int err = errno;
            ::close(fd);
            ::unlinkat(dir.get(), name.c_str(), 0);
            errno = err;
            return false;
        }
    } else {
        detail::giveDirectoryOwner(fd, dirStat);
    }
    flushDirectoryAt(dir.get());
    file_ = fd;
    return true;
}

bool JournalFile::openForAppend(std::string_view dosName, int64_t length) {
    close();
    if (!resolve(dosName, path_))
        return false;
    const int fd = openExisting(path_, O_RDWR | O_APPEND, refusedOwner_);
    if (fd < 0)
        return false;
    file_ = fd;
    if (!truncate(length)) {
        const int err = errno;
        close();
        errno = err;
        return false;
    }
    return true;
}

bool JournalFile::openForReading(std::string_view dosName) {
    close();
    if (!resolve(dosName, path_))
        return false;
    const int fd = openExisting(path_, O_RDONLY, refusedOwner_);
    if (fd < 0)
        return false;
    file_ = fd;
    return true;
}

bool JournalFile::append(std::string_view bytes) {
    if (file_ < 0) {
        errno = EBADF;
        return false;
    }
    while (!bytes.empty()) {
        const long n = detail::systemCalls.journalWrite(file_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool JournalFile::truncate(int64_t length) {
    if (file_ < 0) {
        errno = EBADF;
        return false;
    }
    int rc = -1;
    do {
        rc = ::ftruncate(static_cast<int>(file_), static_cast<off_t>(length));
    } while (rc != 0 && errno == EINTR);
    return rc == 0 && ::lseek(static_cast<int>(file_), 0, SEEK_END) >= 0;
}

bool JournalFile::flush() {
    if (file_ < 0) {
        errno = EBADF;
        return false;
    }
    return detail::systemCalls.journalFlush(file_);
}

long JournalFile::read(char* into, std::size_t count) {
    if (file_ < 0) {
        errno = EBADF;
        return -1;
    }
    long n = -1;
    do {
        n = static_cast<long>(::read(static_cast<int>(file_), into, count));
    } while (n < 0 && errno == EINTR);
    return n;
}

int64_t JournalFile::length() const {
    struct stat st {};
    if (file_ < 0 || ::fstat(static_cast<int>(file_), &st) != 0)
        return -1;
    return static_cast<int64_t>(st.st_size);
}

void JournalFile::close() {
    if (file_ >= 0)
        ::close(static_cast<int>(file_));
    file_ = -1;
}

std::optional<std::vector<KeptJournal>> listJournals(std::string_view directoryDosName) {
    std::string path;
    if (!resolve(directoryDosName, path))
        return errno == ENOENT ? std::optional(std::vector<KeptJournal>{}) : std::nullopt;
    Fd dirFd(detail::openTrusted(path, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    if (dirFd.get() < 0)
        return errno == ENOENT ? std::optional(std::vector<KeptJournal>{}) : std::nullopt;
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
    std::vector<KeptJournal> kept;
    std::string dosDir(directoryDosName);
    if (!dosDir.empty() && dosDir.back() != '\\')
        dosDir += '\\';
    while (const dirent* entry = ::readdir(dir.get())) {
        uint32_t run = 0;
        struct stat st {};
        if (!isJournalName(entry->d_name, run) ||
            ::fstatat(dirFd.get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode))
            continue;
        kept.push_back({run, dosDir + entry->d_name, static_cast<int64_t>(st.st_size),
                        static_cast<int64_t>(st.st_mtim.tv_sec)});
    }
    std::sort(kept.begin(), kept.end(),
              [](const KeptJournal& a, const KeptJournal& b) { return a.run < b.run; });
    return kept;
}

bool removeJournal(std::string_view dosName) {
    std::string path;
    if (!resolve(dosName, path))
        return false;
    std::string name;
    Fd parent(detail::openParentTrusted(path, name));
    if (parent.get() < 0)
        return false;
    detail::NameChangeNote note(path);
    const bool removed = ::unlinkat(parent.get(), name.c_str(), 0) == 0;
    note.done();
    return removed;
}

}  // namespace platform
