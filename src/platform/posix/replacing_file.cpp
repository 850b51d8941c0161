// A file written whole beside its name and renamed over it: unnamed
// (O_TMPFILE) until its commit where the file system allows, so a run killed
// meanwhile leaves nothing behind; else under a name of its own made with
// O_EXCL|O_NOFOLLOW. Every step goes through the directory's descriptor, so
// the directory looked at when the file was made is the one it lands in.
#include "platform/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <new>

#include "platform/files_internal.h"
#include "platform/posix/safe_open.h"
#include "platform/posix/tree_owner.h"
#include "platform/posix/trusted_walk.h"
#include "platform/system_calls.h"

namespace platform {

namespace {

// A new file takes the owner and group of the directory it is made in, set
// on its descriptor, as every file the program makes does, so that a report
// root wrote beside the BBS's files can be read and replaced by the BBS's
// account: the file layer's one rule for new files (tree_owner.h). A
// process that may not give a file away (not root) keeps it as its own, as
// with any file it makes; only the group is tried then.
void ownLikeDirectory(int fd, int dirFd) {
    struct stat dir {};
    if (::fstat(dirFd, &dir) == 0)
        detail::giveDirectoryOwner(fd, dir);
}

// A name of the copy's own beside the target, hidden from a plain listing,
// distinct per process and per attempt.
std::string temporaryName(const std::string& entry, int attempt) {
    std::array<char, 40> tail{};
    std::snprintf(tail.data(), tail.size(), ".%ld.%d.cw", static_cast<long>(::getpid()), attempt);
    std::string name(1, '.');
    name.append(entry);
    name.append(tail.data());
    return name;
}

// Gives the unnamed file a name in the directory; linkat never replaces an
// entry, so an entry that is there already is passed over for the next name.
bool nameUnnamed(int fd, int dirFd, const std::string& entry, std::string& named) {
    std::array<char, 40> procPath{};
    std::snprintf(procPath.data(), procPath.size(), "/proc/self/fd/%d", fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = temporaryName(entry, attempt);
        if (::linkat(fd, "", dirFd, name.c_str(), AT_EMPTY_PATH) == 0 ||
            ::linkat(AT_FDCWD, procPath.data(), dirFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            named = name;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// The host path split into the directory to open and the entry in it.
bool splitPath(const std::string& path, std::string& directory, std::string& entry) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        directory.assign(1, '.');
        entry = path;
    } else {
        directory = path.substr(0, slash == 0 ? 1 : slash);
        entry = path.substr(slash + 1);
    }
    if (entry.empty() || entry == "." || entry == "..") {
        errno = EISDIR;
        return false;
    }
    return true;
}

// Whether the rename at the commit can take the name: not over a directory,
// and in a sticky directory (/tmp) not over another user's file.
bool nameCanBeTaken(int dirFd, const std::string& entry) {
    struct stat at {};
    if (::fstatat(dirFd, entry.c_str(), &at, AT_SYMLINK_NOFOLLOW) != 0)
        return true;  // nothing there (any other trouble shows at the create)
    if (S_ISDIR(at.st_mode)) {
        errno = EISDIR;
        return false;
    }
    struct stat dir {};
    const uid_t me = ::geteuid();
    if (me != 0 && ::fstat(dirFd, &dir) == 0 && (dir.st_mode & S_ISVTX) != 0 && at.st_uid != me &&
        dir.st_uid != me) {
        errno = EPERM;
        return false;
    }
    return true;
}

}  // namespace

bool ReplacingFile::create(const std::string& hostPath) {
    discard();
    path_ = hostPath;
    temporary_.clear();
    if (!splitPath(hostPath, directory_, entry_))
        return false;
    // Reached as every other open is: a link on the way that another
    // account planted is not followed.
    dirFd_ = detail::openTrusted(directory_, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (dirFd_ < 0)
        return false;
    if (nameCanBeTaken(dirFd_, entry_)) {
        do {
            fd_ = detail::systemCalls.openUnnamed(dirFd_, 0666);
        } while (fd_ < 0 && errno == EINTR);
        if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
            temporary_ = temporaryName(entry_, 0);
            detail::NameChangeNote note(directory_ + "/" + temporary_);
            fd_ = detail::createNewAt(dirFd_, temporary_, 0666);
            note.done();
            if (fd_ < 0)
                temporary_.clear();
        }
    }
    if (fd_ < 0) {
        const int error = errno;
        ::close(dirFd_);
        dirFd_ = -1;
        errno = error;
        return false;
    }
    ownLikeDirectory(fd_, dirFd_);
    open_ = true;
    return true;
}

bool ReplacingFile::write(std::string_view bytes) {
    if (!open_) {
        errno = EBADF;
        return false;
    }
    return detail::writeWhole(&detail::SystemCalls::write, fd_, bytes);
}

bool ReplacingFile::commit() {
    if (!open_) {
        errno = EBADF;
        return false;
    }
    const auto fail = [this](int error) {
        discard();
        errno = error;
        return false;
    };
    // The data first: a rename that reached the disk before the data would
    // leave an empty or short file under the name after a crash.
    if (!detail::systemCalls.flushData(fd_))
        return fail(errno);
    if (temporary_.empty() && !nameUnnamed(fd_, dirFd_, entry_, temporary_))
        return fail(errno != 0 ? errno : EEXIST);
    detail::NameChangeNote leaving(directory_ + "/" + temporary_);
    detail::NameChangeNote arriving(directory_ + "/" + entry_);
    const bool renamed =
        detail::systemCalls.replaceAt(dirFd_, temporary_.c_str(), dirFd_, entry_.c_str()) == 0;
    const int error = errno;
    leaving.done();
    arriving.done();
    if (!renamed)
        return fail(error);
    temporary_.clear();
    // The rename on the disk too; a file system that cannot flush a
    // directory (EINVAL) has put it there already or never will.
    (void)::fsync(dirFd_);
    ::close(fd_);
    ::close(dirFd_);
    fd_ = -1;
    dirFd_ = -1;
    open_ = false;
    return true;
}

void ReplacingFile::discard() {
    if (fd_ >= 0)
        ::close(fd_);
    if (dirFd_ >= 0) {
        if (!temporary_.empty()) {
            // Also from the destructor, on the way out of a run memory
            // failed: the note needs memory, the removal does not.
            try {
                detail::NameChangeNote note(directory_ + "/" + temporary_);
                ::unlinkat(dirFd_, temporary_.c_str(), 0);
                note.done();
            } catch (const std::bad_alloc&) {
                ::unlinkat(dirFd_, temporary_.c_str(), 0);
            }
        }
        ::close(dirFd_);
    }
    fd_ = -1;
    dirFd_ = -1;
    temporary_.clear();
    open_ = false;
}

}  // namespace platform
