// Host paths reached with every link on the way checked (trusted_walk.h).
#include "platform/posix/trusted_walk.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "platform/link_trust.h"

#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#endif

namespace platform::detail {
namespace {

// As the system counts them on one path.
constexpr int MOST_LINKS = 40;

#if defined(SYS_openat2) && defined(RESOLVE_NO_SYMLINKS)
// Cleared once the system says it has no openat2 (an old kernel, an
// emulator, a sandbox that refuses it): every open is then walked.
bool gOpenat2 = true;
#else
bool gOpenat2 = false;
#endif

int openatNoInterrupt(int dirFd, const char* name, int flags, mode_t mode) {
    int fd = -1;
    do {
        fd = ::openat(dirFd, name, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The open in one call where no link lies on the way. Fails with ELOOP
// when one does (or the last component is one), and with ENOSYS where the
// call is not there: the walk then answers.
int openWithoutLinks(int dirFd, const std::string& path, int flags, mode_t mode) {
#if defined(SYS_openat2) && defined(RESOLVE_NO_SYMLINKS)
    if (gOpenat2) {
        open_how how{};
        // openat2 refuses what open(2) ignores: the flags O_PATH cannot have.
        if ((flags & O_PATH) != 0)
            flags &= O_PATH | O_DIRECTORY | O_NOFOLLOW;
        how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
        how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
        how.resolve = RESOLVE_NO_SYMLINKS;
        long fd = -1;
        do {
            fd = ::syscall(SYS_openat2, dirFd, path.c_str(), &how, sizeof how);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0)
            return static_cast<int>(fd);
        if (errno == ENOSYS || errno == E2BIG)
            gOpenat2 = false;
        else if (errno != EPERM && errno != EINVAL)
            return -1;
        // EPERM, EINVAL: a filter that refuses the call, or flags it takes
        // otherwise than open(2); an open the system itself refuses says so
        // again when walked.
    }
#else
    (void)dirFd;
    (void)path;
    (void)flags;
    (void)mode;
#endif
    errno = ENOSYS;
    return -1;
}

class Dir {
  public:
    explicit Dir(int fd) : fd_(fd) {}
    ~Dir() { reset(-1); }
    Dir(const Dir&) = delete;
    Dir& operator=(const Dir&) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0 || fd_ == AT_FDCWD; }
    void reset(int fd) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_;
};

bool isLink(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISLNK(st.st_mode);
}

// The components still to walk, the next one last.
void pushComponents(std::vector<std::string>& todo, std::string_view path) {
    std::vector<std::string> ahead;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > pos && path.substr(pos, end - pos) != ".")
            ahead.emplace_back(path.substr(pos, end - pos));
        pos = end + 1;
    }
    for (auto it = ahead.rbegin(); it != ahead.rend(); ++it)
        todo.push_back(std::move(*it));
}

std::string joined(const std::string& dir, const std::string& name) {
    if (dir.empty())
        return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string userName(uid_t uid) {
    const passwd* entry = ::getpwuid(uid);
    if (entry != nullptr && entry->pw_name != nullptr && *entry->pw_name != '\0')
        return entry->pw_name;
    return std::to_string(uid);
}

void refuse(const std::string& linkPath, uid_t owner) {
    const passwd* entry = ::getpwuid(owner);
    std::string ownerText = "uid " + std::to_string(owner);
    if (entry != nullptr && entry->pw_name != nullptr && *entry->pw_name != '\0')
        ownerText = std::string(entry->pw_name) + " (" + ownerText + ")";
    refuseLink(linkPath, ownerText, "chown -h " + userName(::geteuid()) + " " + linkPath);
}

// The target of the link held open (O_PATH) as `link`, or false (errno).
bool readTarget(int link, const struct stat& st, std::string& target) {
    std::size_t size = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 256;
    for (;;) {
        target.assign(size, '\0');
        const ssize_t got = ::readlinkat(link, "", target.data(), size);
        if (got < 0)
            return false;
        if (static_cast<std::size_t>(got) < size) {
            target.resize(static_cast<std::size_t>(got));
            if (target.empty()) {
                errno = ENOENT;
                return false;
            }
            return true;
        }
        size *= 2;
    }
}

// The walk from dir (host path `shown`) over `rest`, the last component
// opened with flags. Each directory on the way is opened without following
// a link; a component that is a link is held open itself, so the owner
// asked of and the target read are those of one and the same link.
int walk(Dir& dir, std::string shown, std::string_view rest, int flags, mode_t mode,
         bool openParent, std::string* lastName) {
    std::vector<std::string> todo;
    pushComponents(todo, rest);
    int links = 0;
    const bool followLast = (flags & O_NOFOLLOW) == 0 && !openParent;
    while (!todo.empty()) {
        std::string component = std::move(todo.back());
        todo.pop_back();
        const bool last = todo.empty();
        if (last && openParent) {
            *lastName = component;
            return dir.release();
        }
        if (!last) {
            const int next = openatNoInterrupt(dir.get(), component.c_str(),
                                               O_PATH | O_DIRECTORY | O_NOFOLLOW, 0);
            if (next >= 0) {
                dir.reset(next);
                shown = joined(shown, component);
                continue;
            }
            if (errno != ENOTDIR && errno != ELOOP)
                return -1;
        } else {
            const int fd =
                openatNoInterrupt(dir.get(), component.c_str(), flags | O_NOFOLLOW, mode);
            if (fd >= 0 && followLast && (flags & O_PATH) != 0 && isLink(fd)) {
                // O_PATH with O_NOFOLLOW opens a link itself.
                ::close(fd);
                errno = ELOOP;
            } else if (fd >= 0 || !followLast || (errno != ELOOP && errno != ENOTDIR)) {
                return fd;
            }
        }
        // Not a directory, or a link: held open as it is to tell which.
        const int failure = errno;
        Dir link(openatNoInterrupt(dir.get(), component.c_str(), O_PATH | O_NOFOLLOW, 0));
        struct stat st {};
        if (!link.ok() || ::fstat(link.get(), &st) != 0)
            return -1;
        if (!S_ISLNK(st.st_mode)) {
            errno = failure;
            return -1;
        }
        const std::string linkPath = joined(shown, component);
        if (!linkOwnerTrusted(st.st_uid)) {
            refuse(linkPath, st.st_uid);
            return -1;
        }
        std::string target;
        if (++links > MOST_LINKS) {
            errno = ELOOP;
            return -1;
        }
        if (!readTarget(link.get(), st, target))
            return -1;
        if (target[0] == '/') {
            dir.reset(openatNoInterrupt(AT_FDCWD, "/", O_PATH | O_DIRECTORY, 0));
            if (!dir.ok())
                return -1;
            shown = "/";
        }
        pushComponents(todo, target);
        // A link to "/" or ".": the directory itself, as a last name.
        if (last && todo.empty())
            todo.emplace_back(".");
    }
    // No component at all: the walk's own start.
    if (openParent) {
        *lastName = ".";
        return dir.release();
    }
    return openatNoInterrupt(dir.get(), ".", flags, mode);
}

// Where a walk of hostPath starts: its drive's mapped directory, "/", or
// the working directory; `rest` is what lies below.
int anchorOf(const std::string& hostPath, std::string& shown, std::string_view& rest) {
    shown = driveRootOf(hostPath);
    if (!shown.empty()) {
        rest = std::string_view(hostPath).substr(shown.size());
        return openatNoInterrupt(AT_FDCWD, shown.c_str(), O_PATH | O_DIRECTORY, 0);
    }
    rest = hostPath;
    if (!hostPath.empty() && hostPath[0] == '/') {
        shown = "/";
        return openatNoInterrupt(AT_FDCWD, "/", O_PATH | O_DIRECTORY, 0);
    }
    return AT_FDCWD;
}

int walkFromAnchor(const std::string& hostPath, int flags, mode_t mode, bool openParent,
                   std::string* lastName) {
    std::string shown;
    std::string_view rest;
    Dir dir(anchorOf(hostPath, shown, rest));
    if (!dir.ok())
        return -1;
    if (dir.get() == AT_FDCWD) {
        // The walk holds a descriptor for each step; the first is ours.
        dir.reset(openatNoInterrupt(AT_FDCWD, ".", O_PATH | O_DIRECTORY, 0));
        if (!dir.ok())
            return -1;
    }
    return walk(dir, shown, rest, flags, mode, openParent, lastName);
}

}  // namespace

bool linkOwnerTrusted(uid_t uid) {
    return uid == 0 || uid == ::geteuid();
}

int openTrusted(const std::string& hostPath, int flags, mode_t mode) {
    if (hostPath.empty()) {
        errno = ENOENT;
        return -1;
    }
    const int fd = openWithoutLinks(AT_FDCWD, hostPath, flags, mode);
    if (fd >= 0 || (errno != ELOOP && errno != ENOSYS))
        return fd;
    return walkFromAnchor(hostPath, flags | O_CLOEXEC, mode, false, nullptr);
}

int openAtTrusted(int dirFd, const std::string& dirPath, const std::string& name, int flags,
                  mode_t mode) {
    const int fd = openatNoInterrupt(dirFd, name.c_str(), flags | O_NOFOLLOW, mode);
    if (fd >= 0 || (flags & O_NOFOLLOW) != 0 || (errno != ELOOP && errno != ENOTDIR))
        return fd;
    const int failure = errno;
    Dir dir(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
    if (!dir.ok()) {
        errno = failure;
        return -1;
    }
    return walk(dir, dirPath, name, flags | O_CLOEXEC, mode, false, nullptr);
}

int openParentTrusted(const std::string& hostPath, std::string& name) {
    if (hostPath.empty()) {
        errno = ENOENT;
        return -1;
    }
    const std::size_t slash = hostPath.rfind('/');
    name = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
    const std::string parent = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : hostPath.substr(0, slash);
    const int fd = openWithoutLinks(AT_FDCWD, parent, O_PATH | O_DIRECTORY, 0);
    if (fd >= 0 || (errno != ELOOP && errno != ENOSYS))
        return fd;
    return walkFromAnchor(hostPath, 0, 0, true, &name);
}

}  // namespace platform::detail
