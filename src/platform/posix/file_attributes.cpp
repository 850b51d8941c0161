// The copy's owner, group, mode and extended attributes, all asked and set
// through descriptors: nothing here looks a name up, so no link is followed.
#include "platform/posix/file_attributes.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/system_calls.h"

namespace platform::detail {
namespace {

constexpr const char* OWNER_AND_MODE = "the copy could not be given the file's owner and mode";
constexpr const char* ATTRIBUTES =
    "the copy could not be given the file's ACL and extended attributes";

// The kernel's own limits for one attribute's value and for the list of
// names; an answer said to be larger is not believed.
constexpr std::size_t MOST_ATTRIBUTE_BYTES = 64 * 1024;
// A list or value that grows between the question of its size and its read
// is asked again, a few times.
constexpr int SIZE_ATTEMPTS = 4;

using Bytes = std::vector<char>;
using Names = std::vector<std::string>;

// What a file system answers when it keeps no owners, modes or attributes,
// or will not let them be set (EACCES: a security module's denial, as of a
// label the copy already has from the policy): the copy may show the right
// ones all the same.
bool refusedAsUnsupported(int err) {
    return err == ENOSYS || err == EOPNOTSUPP || err == EPERM || err == EACCES;
}

// The calls that set something on the copy, through the system's table.
int setOwner(int fd, uid_t uid, gid_t gid) {
    return systemCalls.setOwner(fd, uid, gid);
}

int setMode(int fd, mode_t mode) {
    return systemCalls.setMode(fd, mode);
}

int setAttribute(int fd, const std::string& name, const Bytes& value) {
    return systemCalls.setAttribute(fd, name.c_str(), value.data(), value.size());
}

int removeAttribute(int fd, const std::string& name) {
    return systemCalls.removeAttribute(fd, name.c_str());
}

// `ask(buffer, size)` answers as flistxattr and fgetxattr do: with size 0
// the size needed, else the bytes read or ERANGE when they no longer fit.
template <typename Ask>
bool readSized(const Ask& ask, Bytes& out) {
    for (int attempt = 0; attempt < SIZE_ATTEMPTS; ++attempt) {
        const ssize_t needed = ask(nullptr, 0);
        if (needed < 0)
            return false;
        if (static_cast<std::size_t>(needed) > MOST_ATTRIBUTE_BYTES) {
            errno = E2BIG;
            return false;
        }
        out.resize(static_cast<std::size_t>(needed));
        if (needed == 0)
            return true;
        const ssize_t got = ask(out.data(), out.size());
        if (got >= 0) {
            out.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
    errno = ERANGE;
    return false;
}

// The names listed for the file: none where the file system keeps none.
bool listNames(int fd, Names& names) {
    names.clear();
    Bytes list;
    const auto ask = [fd](char* buf, std::size_t size) { return ::flistxattr(fd, buf, size); };
    if (!readSized(ask, list))
        return refusedAsUnsupported(errno);
    std::size_t start = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] != '\0')
            continue;
        if (i > start)
            names.emplace_back(list.data() + start, i - start);
        start = i + 1;
    }
    return true;
}

enum class Read { Value, Unreadable, Failed };

// Unreadable: gone since it was listed, or not for this process to read.
Read readValue(int fd, const std::string& name, Bytes& value) {
    const auto ask = [fd, &name](char* buf, std::size_t size) {
        return ::fgetxattr(fd, name.c_str(), buf, size);
    };
    if (readSized(ask, value))
        return Read::Value;
    if (errno == ENODATA || refusedAsUnsupported(errno))
        return Read::Unreadable;
    return Read::Failed;
}

bool listed(const Names& names, const std::string& name) {
    for (const std::string& each : names) {
        if (each == name)
            return true;
    }
    return false;
}

// What the copy was given by its directory and the original lacks (an ACL
// from the directory's default one) would give others rights the file never
// gave them. A label that the system's security policy puts on every new
// file is the policy's, not ours to take away.
bool removeOwnExtras(int copyFd, const Names& originals, bool& touched) {
    Names own;
    if (!listNames(copyFd, own))
        return false;
    for (const std::string& name : own) {
        if (listed(originals, name))
            continue;
        touched = true;
        if (removeAttribute(copyFd, name) == 0 || errno == ENODATA)
            continue;
        if (name.rfind("security.", 0) != 0)
            return false;
    }
    return true;
}

bool giveAttribute(int copyFd, const std::string& name, const Bytes& value) {
    if (setAttribute(copyFd, name, value) == 0)
        return true;
    if (!refusedAsUnsupported(errno))
        return false;
    Bytes own;
    return readValue(copyFd, name, own) == Read::Value && own == value;
}

// `touched`: something was set or taken away, which can change the mode.
bool giveAttributes(int originalFd, int copyFd, bool copyHasNone, bool& touched) {
    Names names;
    if (!listNames(originalFd, names))
        return false;
    if (!copyHasNone && !removeOwnExtras(copyFd, names, touched))
        return false;
    Bytes value;
    for (const std::string& name : names) {
        const Read read = readValue(originalFd, name, value);
        if (read == Read::Unreadable)
            continue;
        touched = true;
        if (read == Read::Failed || !giveAttribute(copyFd, name, value))
            return false;
    }
    return true;
}

bool sameOwner(const struct stat& a, const struct stat& b) {
    return a.st_uid == b.st_uid && a.st_gid == b.st_gid;
}

bool sameMode(const struct stat& a, const struct stat& b) {
    return (a.st_mode & 07777) == (b.st_mode & 07777);
}

bool giveMode(int copyFd, const struct stat& original) {
    if (setMode(copyFd, original.st_mode & 07777) == 0)
        return true;
    if (!refusedAsUnsupported(errno))
        return false;
    struct stat copy {};
    return ::fstat(copyFd, &copy) == 0 && sameMode(copy, original);
}

// The copy was made with the original's permission bits where it could be:
// then the mode is set only when it shows another, or after a change of
// owner, which can clear the set-group-id bit.
bool giveOwnerAndMode(int copyFd, const struct stat& original) {
    struct stat copy {};
    if (::fstat(copyFd, &copy) != 0)
        return false;
    if (sameOwner(copy, original))
        return sameMode(copy, original) || giveMode(copyFd, original);
    if (setOwner(copyFd, original.st_uid, original.st_gid) != 0) {
        if (!refusedAsUnsupported(errno))
            return false;
        if (::fstat(copyFd, &copy) != 0 || !sameOwner(copy, original))
            return false;
    }
    return giveMode(copyFd, original);
}

// Setting an ACL sets the group bits from its mask and may clear the
// set-group-id bit: owner, group and mode are asked once more, and the mode
// set again where it moved.
bool stillLikeOriginal(int copyFd, const struct stat& original) {
    struct stat copy {};
    if (::fstat(copyFd, &copy) != 0 || !sameOwner(copy, original))
        return false;
    if (sameMode(copy, original))
        return true;
    return giveMode(copyFd, original) && ::fstat(copyFd, &copy) == 0 && sameMode(copy, original);
}

Names namesOf(const FileMeta& meta) {
    Names names;
    names.reserve(meta.xattrs.size());
    for (const auto& [name, value] : meta.xattrs)
        names.push_back(name);
    return names;
}

}  // namespace

const char* makeLikeMeta(int fd, const FileMeta& meta) {
    struct stat was {};
    was.st_uid = static_cast<uid_t>(meta.uid);
    was.st_gid = static_cast<gid_t>(meta.gid);
    was.st_mode = static_cast<mode_t>(meta.mode & 07777);
    if (!giveOwnerAndMode(fd, was))
        return OWNER_AND_MODE;
    bool touched = false;
    if (!removeOwnExtras(fd, namesOf(meta), touched))
        return ATTRIBUTES;
    for (const auto& [name, value] : meta.xattrs) {
        touched = true;
        if (!giveAttribute(fd, name, Bytes(value.begin(), value.end())))
            return ATTRIBUTES;
    }
    if (touched && !stillLikeOriginal(fd, was))
        return OWNER_AND_MODE;
    return nullptr;
}

const char* makeLikeOriginal(int originalFd, int copyFd, const struct stat& original,
                             bool copyHasNoAttributes) {
    if (!giveOwnerAndMode(copyFd, original))
        return OWNER_AND_MODE;
    bool touched = false;
    if (!giveAttributes(originalFd, copyFd, copyHasNoAttributes, touched))
        return ATTRIBUTES;
    if (touched && !stillLikeOriginal(copyFd, original))
        return OWNER_AND_MODE;
    return nullptr;
}

bool readAttributes(int fd, std::vector<std::pair<std::string, std::string>>& attributes) {
    attributes.clear();
    Names names;
    if (!listNames(fd, names))
        return false;
    Bytes value;
    for (const std::string& name : names) {
        const Read read = readValue(fd, name, value);
        if (read == Read::Unreadable)
            continue;
        if (read == Read::Failed)
            return false;
        attributes.emplace_back(name, std::string(value.begin(), value.end()));
    }
    return true;
}

}  // namespace platform::detail
