// DOS names worked out on the name alone, the same on every system.
#pragma once

#include <string>
#include <string_view>

#include "platform/ascii.h"

namespace platform::detail {

// Backslash and slash both separate a DOS name's components.
inline bool isDosSeparator(char c) {
    return c == '\\' || c == '/';
}

// "X:" before the rest of the name: the drive's letter and its colon.
inline bool startsWithDrive(std::string_view name) {
    return name.size() >= 2 && isAsciiLetter(name[0]) && name[1] == ':';
}

// The part of a name after its drive, with "." and ".." worked out as DOS
// does, on the name itself: ".." drops the component before it, and at the
// drive's root there is none to drop, so C:\..\X is C:\X. Left to the host,
// ".." would climb out of the directory the drive stands for (or out of
// wherever a symlink inside it leads).
std::string withinDrive(std::string_view rest);

}  // namespace platform::detail
