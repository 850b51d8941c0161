// DOS names to host paths, with a cache of directory listings for the
// case-insensitive matches.
//
// Every component is first tried under its own spelling (one lstat); only a
// miss consults the directory's listing, folded to upper case. A listing is
// trusted while the directory's device, inode and modification time are
// unchanged, a name found in it is checked to exist before it is used, and
// our own changes to a directory (files created, removed, renamed) are
// written into its listing so the purge never rereads a directory of
// thousands of message files. The program is single-threaded; so is this.
#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/ascii.h"
#include "platform/dos_path.h"
#include "platform/files.h"
#include "platform/files_internal.h"
#include "platform/link_trust.h"
#include "platform/name_readings.h"
#include "platform/posix/trusted_walk.h"

namespace platform {
namespace {

// Listings of this many directories at most: a GLOBAL rule visits every area.
constexpr std::size_t MAX_CACHED_DIRS = 64;
// A listing read within this time of the directory's last change may have
// missed another change made within the same tick of the file system clock,
// which leaves the modification time as it was; a lookup that misses in such
// a listing reads the directory again.
constexpr int64_t RACY_WINDOW_NS = 1'000'000'000;

struct DirStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    int64_t mtimeNs = 0;
    bool operator==(const DirStamp&) const = default;
};

struct DirListing {
    DirStamp stamp;
    bool racy = false;
    uint64_t lastUse = 0;
    std::unordered_multimap<std::string, std::string> byFolded;  // upper case -> on disk
};

struct NameCache {
    std::unordered_map<std::string, DirListing> dirs;
    uint64_t uses = 0;
    long listingsRead = 0;
};

NameCache& nameCache() {
    static NameCache cache;
    return cache;
}

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}
bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// A name without letters has one spelling only: its exact miss is final.
bool hasAsciiLetter(std::string_view name) {
    for (const char c : name) {
        if (isAsciiLetter(c))
            return true;
    }
    return false;
}
std::string foldName(std::string_view name) {
    std::string folded(name);
    for (char& c : folded)
        c = foldAsciiUpper(c);
    return folded;
}

std::string joinPath(const std::string& dir, std::string_view name) {
    if (dir.empty())
        return std::string(name);
    std::string path = dir;
    if (path.back() != '/')
        path += '/';
    path += name;
    return path;
}

bool entryExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool stampDirectory(const std::string& dir, DirStamp& stamp) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    stamp.dev = st.st_dev;
    stamp.ino = st.st_ino;
    stamp.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    return true;
}

int64_t realTimeNs() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void evictLeastRecentlyUsed(NameCache& cache) {
    auto oldest = cache.dirs.begin();
    for (auto it = cache.dirs.begin(); it != cache.dirs.end(); ++it) {
        if (it->second.lastUse < oldest->second.lastUse)
            oldest = it;
    }
    if (oldest != cache.dirs.end())
        cache.dirs.erase(oldest);
}

// Reads the directory afresh; nullptr when it cannot be listed.
DirListing* readListing(const std::string& dir, const DirStamp& stamp) {
    NameCache& cache = nameCache();
    cache.dirs.erase(dir);
    const std::unique_ptr<DIR, int (*)(DIR*)> handle(::opendir(dir.c_str()), ::closedir);
    if (handle == nullptr)
        return nullptr;
    ++cache.listingsRead;
    DirListing listing;
    listing.stamp = stamp;
    listing.racy = realTimeNs() - stamp.mtimeNs < RACY_WINDOW_NS;
    while (const dirent* entry = ::readdir(handle.get())) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        listing.byFolded.emplace(foldName(name), std::string(name));
    }
    if (cache.dirs.size() >= MAX_CACHED_DIRS)
        evictLeastRecentlyUsed(cache);
    return &cache.dirs.emplace(dir, std::move(listing)).first->second;
}

// The spelling on disk of a name that matches without regard to case; of
// several, the lowest in byte order so that the choice is stable.
bool lookUp(DirListing& listing, std::string_view component, std::string& actual) {
    listing.lastUse = ++nameCache().uses;
    const auto [first, last] = listing.byFolded.equal_range(foldName(component));
    if (first == last)
        return false;
    const std::string* best = &first->second;
    for (auto it = first; it != last; ++it) {
        if (it->second < *best)
            best = &it->second;
    }
    actual = *best;
    return true;
}

bool findIgnoringCase(const std::string& dir, std::string_view component, std::string& actual) {
    DirStamp stamp;
    if (!stampDirectory(dir, stamp))
        return false;
    NameCache& cache = nameCache();
    const auto it = cache.dirs.find(dir);
    if (it != cache.dirs.end() && it->second.stamp == stamp) {
        const bool found = lookUp(it->second, component, actual);
        if (found && entryExists(joinPath(dir, actual)))
            return true;
        if (!found && !it->second.racy)
            return false;
    }
    DirListing* listing = readListing(dir, stamp);
    return listing != nullptr && lookUp(*listing, component, actual);
}

// The host directory a DOS drive letter stands for, without trailing
// slashes; false when the drive has no mapping.
bool driveRoot(char letter, std::string& root) {
    char variable[] = "CULLWARD_DRIVE_?";
    variable[sizeof variable - 2] = foldAsciiUpper(letter);
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0')
        return false;
    root = value;
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return true;
}

// Drives a name was asked for without a mapping, for the note at exit.
std::string gUnmappedDrives;

void noteUnmappedDrive(char letter) {
    const char drive = foldAsciiUpper(letter);
    if (gUnmappedDrives.find(drive) == std::string::npos)
        gUnmappedDrives.push_back(drive);
}

}  // namespace

std::string unmappedDriveNote() {
    std::string note;
    for (const char drive : gUnmappedDrives) {
        note += "cullward: drive ";
        note += drive;
        note += ": has no mapping, so nothing on it could be opened; set CULLWARD_DRIVE_";
        note += drive;
        note += " to the directory that stands for it\n";
    }
    return note;
}

namespace {

// Set when a lookup refused a name as ambiguous, for the resolve under way.
bool gRefused = false;

// How one spelling of a component was found in its directory.
enum class Found { No, Exact, Folded };

// One spelling of a component in `dir`: exactly as spelled (its lstat
// kept), then without regard to case (the name it has on disk).
Found findSpelling(const std::string& dir, std::string_view name, std::string& path,
                   struct stat& st) {
    path = joinPath(dir, name);
    if (::lstat(path.c_str(), &st) == 0)
        return Found::Exact;
    std::string actual;
    if (hasAsciiLetter(name) && findIgnoringCase(dir.empty() ? "." : dir, name, actual)) {
        path = joinPath(dir, actual);
        if (::lstat(path.c_str(), &st) == 0)
            return Found::Folded;
    }
    return Found::No;
}

// A component that reads two ways: under its code page 437 reading (exact,
// then without regard to case) and under its raw bytes (likewise), the
// first reading taking it when it finds anything. Both finding a file, and
// not the same one, refuse the name. `found` tells whether either did; a
// component found under neither keeps its code page 437 reading.
std::string findEitherReading(const std::string& dir, std::string_view component, bool& found,
                              bool& isDirectory) {
    const std::string reading = detail::codePage437Reading(component);
    std::string first;
    std::string second;
    struct stat firstSt {};
    struct stat secondSt {};
    const Found byReading = findSpelling(dir, reading, first, firstSt);
    const Found byBytes = findSpelling(dir, component, second, secondSt);
    found = byReading != Found::No || byBytes != Found::No;
    if (byReading != Found::No && byBytes != Found::No &&
        (firstSt.st_dev != secondSt.st_dev || firstSt.st_ino != secondSt.st_ino)) {
        gRefused = true;
        detail::refuseAmbiguousName(first, second);
    }
    if (byReading != Found::No) {
        isDirectory = S_ISDIR(firstSt.st_mode);
        return first;
    }
    if (byBytes != Found::No) {
        isDirectory = S_ISDIR(secondSt.st_mode);
        return second;
    }
    isDirectory = false;
    return first;
}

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
            path = findEitherReading(path, component, found, walk.lastIsDirectory);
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

// The directories of the last few names resolved, by their DOS spelling,
// each directory on the way too: a scan opens the same area's files message
// after message, and a GLOBAL walk goes from area to area under one root,
// and walking every component each time cost a stat per component per open.
// A directory taken from here is not looked at again when the name found in
// it exists (its lstat could not have succeeded otherwise); when the name is
// missing, the directory is checked and, if it is gone, resolved afresh.
struct ResolvedDirectory {
    std::string key;  // the drive's host root, a NUL, and the DOS directory part
    std::string hostPath;
    uint64_t lastUse = 0;
};
constexpr std::size_t RESOLVED_DIRECTORIES = 8;
std::array<ResolvedDirectory, RESOLVED_DIRECTORIES> gResolvedDirectories;
uint64_t gResolvedUses = 0;

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string directoryKey(const std::string& root, std::string_view dirPart) {
    std::string key = root;
    key.push_back('\0');
    key.append(dirPart);
    return key;
}

// Compared piece by piece, the key is never built: a header file's open
// asks for its directory and each one above it until one is known.
bool isKeyOf(const std::string& key, const std::string& root, std::string_view dirPart) {
    return key.size() == root.size() + 1 + dirPart.size() &&
           key.compare(0, root.size(), root) == 0 && key[root.size()] == '\0' &&
           key.compare(root.size() + 1, dirPart.size(), dirPart) == 0;
}

const std::string* cachedDirectory(const std::string& root, std::string_view dirPart) {
    for (ResolvedDirectory& dir : gResolvedDirectories) {
        if (!dir.key.empty() && isKeyOf(dir.key, root, dirPart)) {
            dir.lastUse = ++gResolvedUses;
            return &dir.hostPath;
        }
    }
    return nullptr;
}

void rememberDirectory(std::string key, const std::string& hostPath) {
    ResolvedDirectory* slot = &gResolvedDirectories[0];
    for (ResolvedDirectory& dir : gResolvedDirectories) {
        if (dir.lastUse < slot->lastUse)
            slot = &dir;
    }
    *slot = {std::move(key), hostPath, ++gResolvedUses};
}

void forgetDirectory(const std::string& key) {
    for (ResolvedDirectory& dir : gResolvedDirectories) {
        if (dir.key == key)
            dir = {};
    }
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
            forgetDirectory(directoryKey(root, parentPart));
            parent = resolveDirectoryPart(root, parentPart, parentCached);
            walk = resolveComponents(parent, last);
        }
    }
    if (walk.complete && !walk.path.empty() && (walk.lastIsDirectory || isDirectory(walk.path)))
        rememberDirectory(directoryKey(root, dirPart), walk.path);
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
    if (dosName.size() >= 2 && isAsciiLetter(dosName[0]) && dosName[1] == ':') {
        if (!driveRoot(dosName[0], root)) {
            noteUnmappedDrive(dosName[0]);
            return "";
        }
        onDrive = detail::withinDrive(dosName.substr(2));
        dosName = onDrive;
    } else if (!dosName.empty() && isSeparator(dosName[0])) {
        root = "/";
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
    forgetDirectory(directoryKey(root, dirPart));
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
    if (dosName.size() >= 2 && isAsciiLetter(dosName[0]) && dosName[1] == ':') {
        if (!driveRoot(dosName[0], root))
            return resolveDosName(asked);  // notes the drive, gives ""
        onDrive = detail::withinDrive(dosName.substr(2));
        dosName = onDrive;
    } else if (!dosName.empty() && isSeparator(dosName[0])) {
        root = "/";
    }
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
    gUnmappedDrives.clear();
    gResolvedDirectories = {};
    gResolvedUses = 0;
    nameCache() = NameCache{};
}

long directoryListingsRead() {
    return nameCache().listingsRead;
}

namespace {

// The drive whose mapped directory holds hostPath, the longest one that
// does; false when none.
bool driveHolding(const std::string& hostPath, char& letter, std::string& root) {
    bool found = false;
    for (char drive = 'A'; drive <= 'Z'; ++drive) {
        std::string mapped;
        if (!driveRoot(drive, mapped) || hostPath.compare(0, mapped.size(), mapped) != 0)
            continue;
        const bool boundary = hostPath.size() == mapped.size() || mapped.back() == '/' ||
                              hostPath[mapped.size()] == '/';
        if (boundary && (!found || mapped.size() > root.size())) {
            found = true;
            letter = drive;
            root = std::move(mapped);
        }
    }
    return found;
}

}  // namespace

std::string detail::driveRootOf(const std::string& hostPath) {
    char letter = 0;
    std::string root;
    return driveHolding(hostPath, letter, root) ? root : std::string();
}

std::string detail::dosNameOfHostPath(const std::string& hostPath) {
    char letter = 0;
    std::string root;
    if (!driveHolding(hostPath, letter, root))
        return hostPath;
    std::string name(1, letter);
    name += ':';
    std::string_view rest = std::string_view(hostPath).substr(root.size());
    if (rest.empty() || rest[0] != '/')
        name += '\\';
    for (const char c : rest)
        name += c == '/' ? '\\' : c;
    return name;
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

NameChangeNote::NameChangeNote(const std::string& hostPath) {
    NameCache& cache = nameCache();
    // No listing held: none to keep current (the usual case, where every
    // name was found as spelled).
    if (cache.dirs.empty())
        return;
    splitHostPath(hostPath, dir_, name_);
    const auto it = cache.dirs.find(dir_);
    if (name_.empty() || it == cache.dirs.end())
        return;
    DirStamp stamp;
    wasCurrent_ = stampDirectory(dir_, stamp) && stamp == it->second.stamp;
}

void NameChangeNote::done() {
    if (!wasCurrent_)
        return;
    wasCurrent_ = false;
    NameCache& cache = nameCache();
    const auto it = cache.dirs.find(dir_);
    if (it == cache.dirs.end())
        return;
    DirListing& listing = it->second;
    if (!stampDirectory(dir_, listing.stamp)) {
        cache.dirs.erase(it);
        return;
    }
    const auto [first, last] = listing.byFolded.equal_range(foldName(name_));
    for (auto entry = first; entry != last; ++entry) {
        if (entry->second == name_) {
            listing.byFolded.erase(entry);
            break;
        }
    }
    if (entryExists(joinPath(dir_, name_)))
        listing.byFolded.emplace(foldName(name_), name_);
}

}  // namespace detail
}  // namespace platform
