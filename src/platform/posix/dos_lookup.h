// The pieces the POSIX backend's DOS-name lookup is made of, each in a
// source of its own: the separators and the case folding every piece uses;
// the cache of directory listings for the matches without regard to case
// (listing_cache.cpp); the drives' mapped directories (drive_map.cpp) and
// the drives a name was asked for without one (unmapped_drives.cpp); the
// directories of the last names resolved (resolved_directories.cpp); a
// component's two readings (reading_lookup.cpp). The walk over a name's
// components that joins them is dos_names.cpp. Nobody outside the backend
// includes this. The program is single-threaded; so are these.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "platform/ascii.h"
#include "platform/dos_path.h"

namespace platform::detail {

// ---- separators and case folding ----------------------------------------

inline bool isSeparator(char c) {
    return isDosSeparator(c);
}
// A name without letters has one spelling only: its exact miss is final.
inline bool hasAsciiLetter(std::string_view name) {
    for (const char c : name) {
        if (isAsciiLetter(c))
            return true;
    }
    return false;
}
inline std::string foldName(std::string_view name) {
    std::string folded(name);
    for (char& c : folded)
        c = foldAsciiUpper(c);
    return folded;
}
inline std::string joinPath(const std::string& dir, std::string_view name) {
    if (dir.empty())
        return std::string(name);
    std::string path = dir;
    if (path.back() != '/')
        path += '/';
    path += name;
    return path;
}

// ---- listing_cache.cpp ----------------------------------------------------

// The spelling on disk of a name in `dir` that matches without regard to
// case; of several, the lowest in byte order, so that the choice is stable.
bool findIgnoringCase(const std::string& dir, std::string_view component, std::string& actual);
void clearListingCache();

// ---- drive_map.cpp and unmapped_drives.cpp ------------------------------

// Where a DOS name starts on the host: for "X:..." the directory drive X
// stands for (without trailing slashes), `dosName` then viewing the rest as
// worked out within the drive, kept in `onDrive`; "/" for a name from the
// root; "" for a relative one. False, nothing changed, when the name's
// drive has no mapping.
bool startOfDosName(std::string_view& dosName, std::string& root, std::string& onDrive);
// For the note at exit: a name was asked for on this drive, which has none.
void noteUnmappedDrive(char letter);
void clearUnmappedDrives();

// ---- resolved_directories.cpp -------------------------------------------

// The host path of a directory part ("\BBS\A001\") of a name on the drive
// whose host root is `root`, when one of the last few names resolved went
// through it; null when none did.
const std::string* cachedDirectory(const std::string& root, std::string_view dirPart);
void rememberDirectory(const std::string& root, std::string_view dirPart,
                       const std::string& hostPath);
void forgetDirectory(const std::string& root, std::string_view dirPart);
void clearResolvedDirectories();

// ---- reading_lookup.cpp ---------------------------------------------------

// How one spelling of a component was found in its directory.
enum class Found { No, Exact, Folded };

// One spelling of a component in `dir`: exactly as spelled (its lstat
// kept), then without regard to case (the name it has on disk).
Found findSpelling(const std::string& dir, std::string_view name, std::string& path,
                   struct stat& st);

// A component that reads two ways, looked for under both readings (see
// reading_lookup.cpp). `found` tells whether either found anything,
// `refused` whether the two found different files.
std::string findEitherReading(const std::string& dir, std::string_view component, bool& found,
                              bool& isDirectory, bool& refused);

}  // namespace platform::detail
