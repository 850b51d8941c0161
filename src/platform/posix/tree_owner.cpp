// New files owned like the directory they are made in.
#include "platform/posix/tree_owner.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/files_internal.h"
#include "platform/posix/safe_open.h"
#include "platform/posix/trusted_walk.h"

namespace platform::detail {
namespace {

class DirectoryFd {
  public:
    explicit DirectoryFd(const std::string& path) {
        // O_PATH: a directory the process may search but not read still
        // serves for the create and the fstat. Reached as every other open
        // is, so a link planted on the way is not followed.
        fd_ = openTrusted(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    ~DirectoryFd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    DirectoryFd(const DirectoryFd&) = delete;
    DirectoryFd& operator=(const DirectoryFd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_ = -1;
};

int createAt(int dirFd, const std::string& name, NewFile how) {
    if (how == NewFile::Write)
        return createNewAt(dirFd, name);
    // O_EXCL makes it a new regular file: nothing to check, nothing that waits.
    const int flags = O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
    int fd = -1;
    do {
        fd = ::openat(dirFd, name.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

void giveDirectoryOwner(int fd, const struct stat& dir) {
    // What the system gave the new file already: our user, and our group or
    // (a set-group-id directory) the directory's.
    const bool groupGiven = dir.st_gid == ::getegid() || (dir.st_mode & S_ISGID) != 0;
    if (dir.st_uid == ::geteuid() && groupGiven)
        return;
    if (::fchown(fd, dir.st_uid, dir.st_gid) == 0 || groupGiven)
        return;
    // Not root: the user stays ours; the group is given where we are in it,
    // and stays ours where not (the file is still the run's to write).
    [[maybe_unused]] const int groupOnly = ::fchown(fd, static_cast<uid_t>(-1), dir.st_gid);
}

int createOwnedLikeDirectory(const std::string& hostPath, NewFile how) {
    std::string dirPath;
    std::string name;
    splitHostPath(hostPath, dirPath, name);
    const DirectoryFd dir(dirPath);
    struct stat dirStat {};
    if (dir.get() < 0 || ::fstat(dir.get(), &dirStat) != 0)
        return -1;
    const int fd = createAt(dir.get(), name, how);
    if (fd >= 0)
        giveDirectoryOwner(fd, dirStat);
    return fd;
}

bool makeDirectoryOwnedLikeParent(const std::string& hostPath) {
    std::string parentPath;
    std::string name;
    splitHostPath(hostPath, parentPath, name);
    const DirectoryFd parent(parentPath);
    struct stat parentStat {};
    if (parent.get() < 0 || ::fstat(parent.get(), &parentStat) != 0)
        return false;
    if (::mkdirat(parent.get(), name.c_str(), 0777) != 0)
        return false;
    // The directory just made, not whatever may have been put at its name
    // since: a link there is not followed.
    const int made =
        ::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (made >= 0) {
        giveDirectoryOwner(made, parentStat);
        ::close(made);
    }
    return true;
}

}  // namespace platform::detail

namespace platform {
namespace {

std::string accountName(uid_t uid) {
    std::array<char, 1024> buffer{};
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return found->pw_name;
    return std::to_string(uid);
}

std::string ownerText(uid_t uid) {
    return accountName(uid) + " (uid " + std::to_string(uid) + ")";
}

// A path as a shell takes it: as it is when it holds nothing the shell
// would read otherwise, else in single quotes.
std::string shellWord(const std::string& path) {
    bool plain = !path.empty();
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        plain = plain && (std::isalnum(byte) != 0 || byte >= 0x80 ||
                          std::string_view("/._-+,:@%").find(c) != std::string_view::npos);
    }
    if (plain)
        return path;
    std::string quoted = "'";
    for (const char c : path) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

}  // namespace

std::string foreignOwnerNote(std::string_view dosName) {
    const std::string path = resolveDosName(dosName);
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0)
        return "";
    const uid_t me = ::geteuid();
    if (st.st_uid == me)
        return "";
    const std::string runner = accountName(me);
    return "it is owned by " + ownerText(st.st_uid) + ", not by " + ownerText(me) +
           " that runs this: chown " + shellWord(runner) + " " + shellWord(path);
}

}  // namespace platform
