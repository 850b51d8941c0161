// DOS names to host paths: the walk over a name's components, from the
// directory its drive stands for. Each component is tried under its own
// spelling first, and only a miss looks for it without regard to case; a
// component that reads two ways is looked for under both readings; the
// directories of the last names resolved are kept, so that a scan opening
// one area's files message after message walks their directories once.
// The pieces it is made of are in dos_lookup.h.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>

#include "platform/dos_path.h"
#include "platform/files.h"
#include "platform/files_internal.h"
#include "platform/link_trust.h"
#include "platform/name_readings.h"
#include "platform/posix/dos_lookup.h"

namespace platform {

using namespace detail;

namespace {

// Set when a lookup refused a name as ambiguous, for the resolve under way.
bool gRefused = false;

// Where a walk over a name's components ended.
struct Walk {
    std::string path;
    bool complete = false;  // every component was found (none is about to be made)
    // The last component's own lstat showed a directory: no stat needed to
    // know that the path leads to one.
    bool lastIsDirectory = false;
};

// Walks the components of `rest` from the host directory `path`.
Walk resolveComponents(std::string path, std::string_view rest) {
    Walk walk;
    bool parentMissing = false;
    std::size_t pos = 0;
    while (pos < rest.size()) {
        std::size_t end = pos;
        while (end < rest.size() && !isSeparator(rest[end]))
            ++end;
        const std::string_view component = rest.substr(pos, end - pos);
        pos = end + 1;
        if (component.empty())
            continue;
        walk.lastIsDirectory = false;
        std::string candidate = joinPath(path, component);
        if (parentMissing || component == "." || component == "..") {
            path = std::move(candidate);
            continue;
        }
        if (detail::readsTwoWays(component)) {
            bool found = false;
            path = findEitherReading(path, component, found, walk.lastIsDirectory, gRefused);
            parentMissing = !found || gRefused;
            continue;
        }
        struct stat st {};
        if (::lstat(candidate.c_str(), &st) == 0) {
            walk.lastIsDirectory = S_ISDIR(st.st_mode);
            path = std::move(candidate);
            continue;
        }
        std::string actual;
        // No listing for a name that has no other spelling: the purge's
        // temporary "NNNNN.$$$" is missed on every purge, in a directory
        // that changes so often that each miss would read it again.
        if (hasAsciiLetter(component) &&
            findIgnoringCase(path.empty() ? "." : path, component, actual)) {
            path = joinPath(path, actual);
        } else {
            // Not there yet (a file about to be created): keep its spelling.
            path = std::move(candidate);
            parentMissing = true;
        }
    }
    walk.complete = !parentMissing;
    walk.path = std::move(path);
    return walk;
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The directory part less its last component ("\BBS\A001\" gives "\BBS\"
// and "A001"); an empty parent when there is no component before it.
void splitLastComponent(std::string_view dirPart, std::string_view& parent,
                        std::string_view& last) {
    std::size_t end = dirPart.size();
    while (end > 0 && isSeparator(dirPart[end - 1]))
        --end;
    std::size_t start = end;
    while (start > 0 && !isSeparator(dirPart[start - 1]))
        --start;
    parent = dirPart.substr(0, start);
    last = dirPart.substr(start, end - start);
    bool anyComponent = false;
    for (const char c : parent)
        anyComponent = anyComponent || !isSeparator(c);
    if (!anyComponent || last.empty()) {
        parent = {};
        last = dirPart;
    }
}

// `fromCache` tells whether the answer came from the cache unchecked.
std::string resolveDirectoryPart(const std::string& root, std::string_view dirPart,
                                 bool& fromCache) {
    if (const std::string* hit = cachedDirectory(root, dirPart)) {
        fromCache = true;
        return *hit;
    }
    fromCache = false;
    std::string_view parentPart;
    std::string_view last;
    splitLastComponent(dirPart, parentPart, last);
    Walk walk;
    if (parentPart.empty()) {
        walk = resolveComponents(root, dirPart);
    } else {
        bool parentCached = false;
        std::string parent = resolveDirectoryPart(root, parentPart, parentCached);
        walk = resolveComponents(parent, last);
        if (!walk.complete && parentCached && !isDirectory(parent)) {
            forgetDirectory(root, parentPart);
            parent = resolveDirectoryPart(root, parentPart, parentCached);
            walk = resolveComponents(parent, last);
        }
    }
    if (walk.complete && !walk.path.empty() && (walk.lastIsDirectory || isDirectory(walk.path)))
        rememberDirectory(root, dirPart, walk.path);
    return walk.path;
}

// The components of `rest` put under `path`, each as spelled, as joinPath
// would put them one by one.
void joinSpelled(std::string& path, std::string_view rest) {
    std::size_t pos = 0;
    while (pos < rest.size()) {
        std::size_t end = pos;
        while (end < rest.size() && !isSeparator(rest[end]))
            ++end;
        if (end > pos) {
            if (!path.empty() && path.back() != '/')
                path += '/';
            path.append(rest.substr(pos, end - pos));
        }
        pos = end + 1;
    }
}

// The directory part as far as the cache of resolved directories knows it,
// the rest as spelled, without a look at the disk: the open that follows
// tells whether the path is there, and only one that finds nothing has the
// name resolved in full. A GLOBAL walk opens each area's header file once,
// and looking at each area's directory first cost a call per area.
void putSpelledDirectoryPart(std::string& path, const std::string& root, std::string_view dirPart) {
    if (const std::string* hit = cachedDirectory(root, dirPart)) {
        path = *hit;
        return;
    }
    std::string_view parentPart;
    std::string_view last;
    splitLastComponent(dirPart, parentPart, last);
    if (parentPart.empty()) {
        path = root;
        joinSpelled(path, dirPart);
        return;
    }
    putSpelledDirectoryPart(path, root, parentPart);
    joinSpelled(path, last);
}

// The walk of resolveDosName, which refuses what this walk found ambiguous.
std::string resolveReadings(std::string_view dosName) {
    std::string root;
    std::string onDrive;
    if (!startOfDosName(dosName, root, onDrive)) {
        noteUnmappedDrive(dosName[0]);
        return "";
    }
    // The directory part and the last name apart, so that the directory can
    // come from the cache of resolved directories.
    std::size_t split = dosName.size();
    while (split > 0 && !isSeparator(dosName[split - 1]))
        --split;
    const std::string_view last = dosName.substr(split);
    if (split == 0 || last.empty() || last == "." || last == "..")
        return resolveComponents(root, dosName).path;
    const std::string_view dirPart = dosName.substr(0, split);
    bool fromCache = false;
    std::string dir = resolveDirectoryPart(root, dirPart, fromCache);
    // A name with no letters has one spelling: nothing to look up, once the
    // directory is known to be there.
    const bool oneSpelling = !hasAsciiLetter(last);
    if (oneSpelling && !fromCache)
        return joinPath(dir, last);
    Walk walk;
    if (!oneSpelling) {
        walk = resolveComponents(dir, last);
        if (walk.complete || !fromCache)
            return walk.path;
    }
    if (isDirectory(dir))
        return oneSpelling ? joinPath(dir, last) : walk.path;
    forgetDirectory(root, dirPart);
    dir = resolveDirectoryPart(root, dirPart, fromCache);
    return resolveComponents(dir, last).path;
}

}  // namespace

std::string resolveDosName(std::string_view dosName) {
    gRefused = false;
    std::string path = resolveReadings(dosName);
    if (gRefused) {
        gRefused = false;
        errno = AMBIGUOUS_NAME;
        return "";
    }
    if (path.empty())
        errno = ENOENT;
    return path;
}

std::string detail::dosNameAsSpelled(std::string_view dosName) {
    std::string root;
    std::string onDrive;
    const std::string_view asked = dosName;
    if (!startOfDosName(dosName, root, onDrive))
        return resolveDosName(asked);  // notes the drive, gives ""
    std::size_t split = dosName.size();
    while (split > 0 && !isSeparator(dosName[split - 1]))
        --split;
    const std::string_view last = dosName.substr(split);
    // Which reading a name with two is under is known only once looked up.
    if (split == 0 || last.empty() || last == "." || last == ".." || detail::readsTwoWays(dosName))
        return resolveDosName(asked);
    std::string path;
    path.reserve(root.size() + dosName.size() + 1);
    putSpelledDirectoryPart(path, root, dosName.substr(0, split));
    joinSpelled(path, last);
    return path;
}

std::string detail::resolveDosNameBeside(const std::string& hostPath, std::string_view dosName,
                                         std::string_view siblingDosName) {
    std::size_t split = dosName.size();
    while (split > 0 && !isSeparator(dosName[split - 1]))
        --split;
    const std::string_view last = siblingDosName.substr(std::min(split, siblingDosName.size()));
    const std::size_t slash = hostPath.rfind('/');
    if (split == 0 || slash == std::string::npos || hostPath.empty() ||
        siblingDosName.substr(0, split) != dosName.substr(0, split) || last.empty() ||
        hasAsciiLetter(last) || detail::readsTwoWays(last) || last == "." || last == ".." ||
        last.find_first_of("\\/") != std::string_view::npos)
        return resolveDosName(siblingDosName);
    return hostPath.substr(0, slash + 1) + std::string(last);
}

void clearNameCache() {
    detail::clearUnmappedDrives();
    detail::clearResolvedDirectories();
    detail::clearListingCache();
}

namespace detail {

void splitHostPath(const std::string& hostPath, std::string& dir, std::string& name) {
    const std::size_t slash = hostPath.rfind('/');
    if (slash == std::string::npos) {
        // Not `dir = "."`: GCC 12 at -O3 takes that for an overlapping copy
        // (-Wrestrict) and a Release build with -Werror stops.
        dir.assign(1, '.');
        name = hostPath;
    } else {
        dir = slash == 0 ? "/" : hostPath.substr(0, slash);
        name = hostPath.substr(slash + 1);
    }
}

}  // namespace detail
}  // namespace platform
