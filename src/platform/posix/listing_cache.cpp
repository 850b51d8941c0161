// The cache of directory listings behind the lookups without regard to
// case. Every component is first tried under its own spelling (one lstat);
// only a miss consults the directory's listing, folded to upper case. A
// listing is trusted while the directory's device, inode and modification
// time are unchanged, a name found in it is checked to exist before it is
// used, and our own changes to a directory (files created, removed,
// renamed) are written into its listing so the purge never rereads a
// directory of thousands of message files.
#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/files_internal.h"
#include "platform/posix/dos_lookup.h"
#include "platform/system_calls.h"

namespace platform {
namespace detail {
namespace {

// Listings of this many directories at most: a GLOBAL rule visits every area.
constexpr std::size_t MAX_CACHED_DIRS = 64;
// A listing read within this time of the directory's last change may have
// missed another change made within the same tick of the file system clock,
// which leaves the modification time as it was; a lookup that misses in such
// a listing reads the directory again (or tries the name's spellings, below).
constexpr int64_t RACY_WINDOW_NS = 1'000'000'000;
// A miss in such a listing of a name with this many spellings at most (six
// letters) tries each of them on the disk instead: the undo makes thousands
// of message files again in one directory, each missing until it is made,
// and rereading the directory for every one would be quadratic.
constexpr std::size_t MAX_TRIED_SPELLINGS = 64;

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
};

NameCache& nameCache() {
    static NameCache cache;
    return cache;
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
    const std::unique_ptr<DIR, int (*)(DIR*)> handle(systemCalls.openListing(dir.c_str()),
                                                     ::closedir);
    if (handle == nullptr)
        return nullptr;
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

// Each spelling of a name that matches without regard to case tried on the
// disk, as a reading of the directory would find them: the lowest that is
// there, which is put into the listing. False, nothing tried, when the name
// has too many spellings; then `tried` stays false.
bool trySpellings(const std::string& dir, DirListing& listing, std::string_view component,
                  std::string& actual, bool& tried) {
    std::vector<std::size_t> letters;
    for (std::size_t at = 0; at < component.size(); ++at) {
        if (isAsciiLetter(component[at]))
            letters.push_back(at);
    }
    tried = letters.size() < 64 && (std::size_t{1} << letters.size()) <= MAX_TRIED_SPELLINGS;
    if (!tried)
        return false;
    const std::string upper = foldName(component);
    std::string spelling = upper;
    bool found = false;
    for (std::size_t lower = 0; lower < (std::size_t{1} << letters.size()); ++lower) {
        for (std::size_t bit = 0; bit < letters.size(); ++bit) {
            const char c = upper[letters[bit]];
            spelling[letters[bit]] = (lower >> bit & 1) != 0 ? static_cast<char>(c - 'A' + 'a') : c;
        }
        if ((!found || spelling < actual) && entryExists(joinPath(dir, spelling))) {
            actual = spelling;
            found = true;
        }
    }
    if (found)
        listing.byFolded.emplace(upper, actual);
    return found;
}

}  // namespace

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
        if (!found) {
            bool tried = false;
            const bool there = trySpellings(dir, it->second, component, actual, tried);
            if (tried)
                return there;
        }
    }
    DirListing* listing = readListing(dir, stamp);
    return listing != nullptr && lookUp(*listing, component, actual);
}

void clearListingCache() {
    nameCache() = NameCache{};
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
