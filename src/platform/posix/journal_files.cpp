// The journal files on POSIX: descriptors opened from their directory's,
// reached through the trusted walk, made with O_EXCL|O_NOFOLLOW.
#include "platform/journal_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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

namespace {

// Every descriptor but the kept ones closed: the flusher holds nothing of
// the run's (the header file, a rewrite's copy, the terminal) open after
// the run has closed it.
void closeAllBut(std::array<int, 2> kept) {
    std::sort(kept.begin(), kept.end());
    unsigned int from = 3;
    bool closed = true;
    for (const int fd : kept) {
        const auto k = static_cast<unsigned int>(fd);
        if (k > from)
            closed = closed && ::close_range(from, k - 1, 0) == 0;
        from = std::max(from, k + 1);
    }
    closed = closed && ::close_range(from, ~0U, 0) == 0;
    if (closed)
        return;
    // A kernel without close_range: each one up to the limit.
    struct rlimit limit {};
    const rlim_t top = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                           ? std::min<rlim_t>(limit.rlim_cur, 1U << 20)
                           : 1U << 16;
    for (rlim_t fd = 3; fd < top; ++fd) {
        if (static_cast<int>(fd) != kept[0] && static_cast<int>(fd) != kept[1])
            (void)::close(static_cast<int>(fd));
    }
}

// The flusher's life: it never returns into the run's code (no handler, no
// destructor of the run's runs in it) and ends with _exit, when the run
// closes its side or dies. The run's signals are the run's to act on: a
// Ctrl-C or a SIGTERM sent to the run's whole group leaves the flusher to
// answer the flushes the run still makes before it stops.
[[noreturn]] void runFlusher(pid_t run, int file, int channel) {
    (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != run)
        ::_exit(0);
    for (const int s : {SIGINT, SIGHUP, SIGTERM, SIGQUIT, SIGPIPE})
        (void)::signal(s, SIG_IGN);
    // The run's handlers for faults and resizes act on the run's screen and
    // log, which are not the flusher's.
    for (const int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGWINCH})
        (void)::signal(s, SIG_DFL);
    closeAllBut({file, channel});
    serveFlushes(file, channel, channel);
    ::_exit(0);
}

}  // namespace

// One socket pair carries both ways: a send to a flusher gone is EPIPE
// (MSG_NOSIGNAL), never a SIGPIPE, whatever the run does with that signal.
bool startFlusher(NativeFile file, FlusherEnds& ends) {
    int pair[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return false;
    const pid_t run = ::getpid();
    const pid_t flusher = systemCalls.forkFlusher();
    if (flusher == 0) {
        ::close(pair[0]);
        runFlusher(run, fdOf(file), pair[1]);
    }
    const int err = errno;
    ::close(pair[1]);
    if (flusher < 0) {
        ::close(pair[0]);
        errno = err;
        return false;
    }
    ends.process = flusher;
    ends.requests = pair[0];
    ends.answers = pair[0];
    return true;
}

bool sendToFlusher(std::intptr_t channel, const char* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t n = ::send(static_cast<int>(channel), bytes, count, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

bool receiveFromFlusher(std::intptr_t channel, char* into, std::size_t count) {
    while (count > 0) {
        const ssize_t n = systemCalls.flusherReceive(static_cast<int>(channel), into, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        into += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

void endFlusher(const FlusherEnds& ends) {
    // The flusher reads the end of its requests and ends.
    ::close(static_cast<int>(ends.requests));
    if (ends.answers != ends.requests)
        ::close(static_cast<int>(ends.answers));
    const auto flusher = static_cast<pid_t>(ends.process);
    while (::waitpid(flusher, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace platform::detail
