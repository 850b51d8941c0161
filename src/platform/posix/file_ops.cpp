// Whole-file operations on DOS names, and the fault switches of the layer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/files.h"
#include "platform/files_internal.h"
#include "platform/posix/tree_owner.h"
#include "platform/posix/trusted_walk.h"
#include "platform/system_calls.h"

namespace platform {

namespace {

// Resolves a name, failing as the resolve says (a missing file, an
// ambiguous name) when it cannot be.
bool resolve(std::string_view dosName, std::string& path) {
    path = resolveDosName(dosName);
    return !path.empty();
}

// The directory a host path's last component lies in, reached as every
// open reaches it (no link on the way that someone else owns), held for
// the call that names the component in it.
class Parent {
  public:
    explicit Parent(const std::string& hostPath)
        : fd_(detail::openParentTrusted(hostPath, name_)) {}
    ~Parent() {
        if (fd_ >= 0) {
            const int err = errno;
            ::close(fd_);
            errno = err;
        }
    }
    Parent(const Parent&) = delete;
    Parent& operator=(const Parent&) = delete;
    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const char* name() const { return name_.c_str(); }

  private:
    std::string name_;
    int fd_;
};

bool hostExists(const Parent& at) {
    struct stat st {};
    return ::fstatat(at.fd(), at.name(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// rename(2) that never replaces an existing target.
bool renameNoReplace(const Parent& from, const Parent& to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(from.fd(), from.name(), to.fd(), to.name(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
#endif
    // File systems without the flag: a hard link cannot replace anything either.
    if (::linkat(from.fd(), from.name(), to.fd(), to.name(), 0) == 0) {
        ::unlinkat(from.fd(), from.name(), 0);
        return true;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
        return false;
    // No hard links either (FAT, some network mounts): check, then rename.
    if (hostExists(to)) {
        errno = EEXIST;
        return false;
    }
    return ::renameat(from.fd(), from.name(), to.fd(), to.name()) == 0;
}

// Runs one rename with both directories' listings kept current.
template <typename Rename>
bool trackedRename(const std::string& from, const std::string& to, Rename rename) {
    detail::NameChangeNote leaving(from);
    detail::NameChangeNote arriving(to);
    const bool ok = rename();
    leaving.done();
    arriving.done();
    return ok;
}

}  // namespace

bool removeFile(std::string_view dosName) {
    std::string path;
    if (!resolve(dosName, path))
        return false;
    const Parent at(path);
    if (!at.ok())
        return false;
    detail::NameChangeNote note(path);
    const bool ok = ::unlinkat(at.fd(), at.name(), 0) == 0;
    note.done();
    return ok;
}

bool renameFile(std::string_view from, std::string_view to) {
    std::string source;
    std::string target;
    if (!resolve(from, source) || !resolve(to, target))
        return false;
    const Parent fromAt(source);
    const Parent toAt(target);
    if (!fromAt.ok() || !toAt.ok())
        return false;
    return trackedRename(source, target, [&] { return renameNoReplace(fromAt, toAt); });
}

bool replaceFile(std::string_view from, std::string_view to) {
    std::string source;
    std::string target;
    if (!resolve(from, source) || !resolve(to, target))
        return false;
    const Parent fromAt(source);
    const Parent toAt(target);
    if (!fromAt.ok() || !toAt.ok())
        return false;
    return trackedRename(source, target, [&] {
        return detail::systemCalls.replaceAt(fromAt.fd(), fromAt.name(), toAt.fd(), toAt.name()) ==
               0;
    });
}

bool makeDirectory(std::string_view dosName) {
    std::string path;
    if (!resolve(dosName, path))
        return false;
    detail::NameChangeNote note(path);
    const bool ok = detail::makeDirectoryOwnedLikeParent(path);
    note.done();
    return ok;
}

bool fileExists(std::string_view dosName) {
    std::string path;
    if (!resolve(dosName, path))
        return false;
    // Opened as it would be read: a link someone else owns leads nowhere.
    const int fd = detail::openTrusted(path, O_PATH);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool mayWriteFile(std::string_view dosName) {
    std::string path;
    if (!resolve(dosName, path))
        return false;
    // Only where an open would reach it; the question itself is asked
    // through the name, since it only asks.
    const int fd = detail::openTrusted(path, O_PATH);
    if (fd < 0)
        return false;
    ::close(fd);
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

}  // namespace platform
