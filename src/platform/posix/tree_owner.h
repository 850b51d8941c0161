// Files the program makes new in the BBS's tree belong to whoever owns the
// tree, not to whoever runs the program. A root run that left the activity
// log root's own would shut the BBS's account out of it for good once the
// sysop moves the nightly run to that account; the same for the working copy
// of the area directory and for TOLVANE itself, when a run has to make it.
//
// Every file the program makes new is made through createOwnedLikeDirectory
// (the text streams' Write, and Append where the file is missing), so a new
// kind of file written through a text stream is owned so without more ado.
// A rewrite's copy is another matter: it takes the original's owner.
#pragma once

#include <sys/stat.h>

#include <string>

namespace platform::detail {

// How a file made new in the tree is opened.
enum class NewFile {
    // Written from its start; a stale entry at its name (a leftover file, a
    // link) is removed first and never opened, as createNewAt does.
    Write,
    // Appended to; made only when nothing at all is at its name.
    Append,
};

// Makes hostPath a new, empty regular file (O_EXCL|O_NOFOLLOW) in the
// directory it names, opened for writing, and gives it that directory's
// owner and group on its descriptor (never by path, so nothing planted at
// the name meanwhile is chowned). Its mode is the usual one, the umask's.
// The directory is opened once, and the file made in the directory whose
// owner was read. -1 with errno set when the file cannot be made; an owner
// that cannot be given (a run that is not root) leaves the file as the
// system made it.
int createOwnedLikeDirectory(const std::string& hostPath, NewFile how);

// mkdir(2) with the same promise: the new directory gets the owner and
// group of the one it is made in.
bool makeDirectoryOwnedLikeParent(const std::string& hostPath);

// Gives fd, a file just made in a directory of which `dir` is the fstat,
// that directory's owner and group, where they differ from what the system
// gave it. Not root: the group alone, where the process is in it.
void giveDirectoryOwner(int fd, const struct stat& dir);

}  // namespace platform::detail
