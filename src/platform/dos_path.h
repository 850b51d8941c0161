// DOS names worked out on the name alone, the same on every system.
#pragma once

#include <string>
#include <string_view>

namespace platform::detail {

// The part of a name after its drive, with "." and ".." worked out as DOS
// does, on the name itself: ".." drops the component before it, and at the
// drive's root there is none to drop, so C:\..\X is C:\X. Left to the host,
// ".." would climb out of the directory the drive stands for (or out of
// wherever a symlink inside it leads).
std::string withinDrive(std::string_view rest);

}  // namespace platform::detail
