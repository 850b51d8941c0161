// Who may do what with a rewritten file must not change with the rewrite:
// the copy that takes the original's place is first given its owner, group
// and permission bits and every extended attribute of it that the process is
// shown and can read (the POSIX ACL among them, and the user.* attributes a
// Samba share keeps its DOS attributes in).
#pragma once

#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/file_meta.h"

namespace platform::detail {

// Makes the copy (`copyFd`, a file this process just created) like the
// original (`originalFd`, described by `original`): owner and group, then the
// permission bits (a change of owner can clear the set-group-id bit), then
// the extended attributes, whose ACL also sets the group bits, and then
// every one of owner, group and mode is checked again. An attribute the copy
// has of its own and the original lacks (an ACL inherited from the
// directory) is taken away; `copyHasNoAttributes` says the copy is known to
// have none (its directory has none to pass on), so its own list is not
// asked for. Where the file system refuses a call as not supported or not
// permitted, the copy is compared instead: if it already has what the
// original has, that is enough. Returns nullptr when the copy is like the
// original, or a short phrase saying what it could not be given.
const char* makeLikeOriginal(int originalFd, int copyFd, const struct stat& original,
                             bool copyHasNoAttributes);

// The same for a file made again after it was removed, from what was read
// of it before (its journaled meta) instead of from the file itself: owner
// and group, mode, and exactly the extended attributes it had. The inode
// flags are the caller's: some of them (immutable, append-only) would keep
// the file from being written and linked in.
const char* makeLikeMeta(int fd, const FileMeta& meta);

// Every extended attribute of the open file that the process is shown and
// can read, name and value, in the order the file system lists them; none
// where it keeps none. False (errno set) when the list or a value listed
// could not be read for another reason.
bool readAttributes(int fd, std::vector<std::pair<std::string, std::string>>& attributes);

}  // namespace platform::detail
