// A tree of files as an undo must give it back: for every file and
// directory under a directory (its TOLVANE, the program's own, aside) its
// bytes, owner, group, mode and extended attributes (the ACL among them).
#pragma once

#include <map>
#include <string>

namespace faults {

std::map<std::string, std::string> treeSnapshot(const std::string& dir);
// The names that are missing, changed or new in `now`, "" when none: for a
// failure's message, which the whole trees would bury.
std::string treeDifferences(const std::map<std::string, std::string>& now,
                            const std::map<std::string, std::string>& expected);

}  // namespace faults
