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

namespace platform {

namespace {

// Resolves a name, failing as the resolve says (a missing file, an
// ambiguous name) when it cannot be.
bool resolve(std::string_view dosName, std::string& path) {
    path = resolveDosName(dosName);
    return !path.empty();
}

bool hostExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// rename(2) that never replaces an existing target.
bool renameNoReplace(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
#endif
    // File systems without the flag: a hard link cannot replace anything either.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
        return false;
    // No hard links either (FAT, some network mounts): check, then rename.
    if (hostExists(to)) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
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
    detail::NameChangeNote note(path);
    const bool ok = ::unlink(path.c_str()) == 0;
    note.done();
    return ok;
}

bool renameFile(std::string_view from, std::string_view to) {
    std::string source;
    std::string target;
    if (!resolve(from, source) || !resolve(to, target))
        return false;
    return trackedRename(source, target, [&] { return renameNoReplace(source, target); });
}

bool replaceFile(std::string_view from, std::string_view to) {
    if (detail::fileFaults.failReplace) {
        detail::fileFaults.failReplace = false;
        errno = EIO;
        return false;
    }
    std::string source;
    std::string target;
    if (!resolve(from, source) || !resolve(to, target))
        return false;
    return trackedRename(source, target,
                         [&] { return ::rename(source.c_str(), target.c_str()) == 0; });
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
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool mayWriteFile(std::string_view dosName) {
    std::string path;
    if (!resolve(dosName, path))
        return false;
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

}  // namespace platform
