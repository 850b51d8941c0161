// The one way the file layer reaches a host path: a symlink on the way from
// the drive's mapped directory down (the anchor: the sysop's own setting,
// taken as it stands) is followed only when root or the user the program
// runs as owns it; any other refuses the name with LINK_REFUSED (see
// link_trust.h). Without a link on the way the open is the one system call
// it always was (openat2 told to refuse every link); only a path that holds
// a link is walked a component at a time, each component opened from its
// parent's descriptor without following it, so a directory swapped for a
// link at any moment is met as the link it has become.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace platform::detail {

// openat(2) of a host path (AT_FDCWD for a relative one) with every link on
// the way checked; the last component's own link likewise, unless `flags`
// hold O_NOFOLLOW, which refuses it as the system does.
int openTrusted(const std::string& hostPath, int flags, mode_t mode = 0);

// The same from the directory dirFd, whose host path is dirPath (for the
// refusal's line), for a name in it.
int openAtTrusted(int dirFd, const std::string& dirPath, const std::string& name, int flags,
                  mode_t mode = 0);

// The directory that holds the last component of hostPath (O_PATH), reached
// as openTrusted reaches it, and that component: for the calls that take a
// name in a directory (unlinkat, renameat, mkdirat, fstatat).
int openParentTrusted(const std::string& hostPath, std::string& name);

// Whether a link owned by uid may be followed.
bool linkOwnerTrusted(uid_t uid);

// The mapped drive directory a host path lies in (its longest such prefix,
// as the name layer maps drives), or "" when none holds it: the walk starts
// there, at "/" or at the working directory.
std::string driveRootOf(const std::string& hostPath);

}  // namespace platform::detail
