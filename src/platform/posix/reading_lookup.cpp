// A component whose bytes read two ways, as code page 437 and as UTF-8,
// looked for under both.
#include <sys/stat.h>

#include <string>
#include <string_view>

#include "platform/name_readings.h"
#include "platform/posix/dos_lookup.h"

namespace platform::detail {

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
                              bool& isDirectory, bool& refused) {
    const std::string reading = codePage437Reading(component);
    std::string first;
    std::string second;
    struct stat firstSt {};
    struct stat secondSt {};
    const Found byReading = findSpelling(dir, reading, first, firstSt);
    const Found byBytes = findSpelling(dir, component, second, secondSt);
    found = byReading != Found::No || byBytes != Found::No;
    if (byReading != Found::No && byBytes != Found::No &&
        (firstSt.st_dev != secondSt.st_dev || firstSt.st_ino != secondSt.st_ino)) {
        refused = true;
        refuseAmbiguousName(first, second);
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

}  // namespace platform::detail
