// Rewriting a host file as git's lockfiles and SQLite's journals do: a new
// file beside the original, complete and on the disk before one rename puts
// it in the original's place. The original itself is only ever read.
#include "platform/file_rewrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/file_attributes.h"
#include "platform/files.h"
#include "platform/files_internal.h"
#include "platform/safe_open.h"

namespace platform {

namespace {

// The host BBS appends a message now and then; a file that changes on every
// try is being written without pause, and is left alone.
constexpr int ATTEMPTS = 3;
constexpr std::size_t READ_CHUNK_BYTES = 64 * 1024;

class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    void reset(int fd = -1) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_;
};

// Reads what a fault switch lets through: a test's disk error part way.
ssize_t faultyRead(int fd, char* buf, std::size_t bytes) {
    long& left = detail::fileFaults.textReadBytesLeft;
    if (left == 0) {
        errno = EIO;
        return -1;
    }
    if (left > 0 && static_cast<std::size_t>(left) < bytes)
        bytes = static_cast<std::size_t>(left);
    const ssize_t got = ::read(fd, buf, bytes);
    if (got > 0 && left > 0)
        left -= got;
    return got;
}

bool readAll(int fd, std::string& contents) {
    contents.clear();
    std::array<char, READ_CHUNK_BYTES> chunk{};
    for (;;) {
        const ssize_t got = faultyRead(fd, chunk.data(), chunk.size());
        if (got == 0)
            return true;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        contents.append(chunk.data(), static_cast<std::size_t>(got));
    }
}

bool writeAll(int fd, std::string_view bytes) {
    long& left = detail::fileFaults.textWriteBytesLeft;
    while (!bytes.empty()) {
        std::size_t chunk = bytes.size();
        if (left == 0) {
            errno = ENOSPC;
            return false;
        }
        if (left > 0 && static_cast<std::size_t>(left) < chunk)
            chunk = static_cast<std::size_t>(left);
        const ssize_t put = ::write(fd, bytes.data(), chunk);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        if (left > 0)
            left -= put;
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

bool syncData(int fd) {
    if (detail::fileFaults.failTextClose) {
        detail::fileFaults.failTextClose = false;
        errno = EIO;
        return false;
    }
    return ::fdatasync(fd) == 0;
}

// The new directory entry is only durable once the directory is flushed.
void syncDirectory(const std::string& dir) {
    const int fd = ::open(dir.empty() ? "." : dir.c_str(),
                          O_RDONLY | O_DIRECTORY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool sameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// True while the name still holds the file as it was when it was read. One
// look through the name answers both questions: it is the same file (device
// and inode), and that file's size and times are those seen at its open.
bool unchangedSince(const std::string& path, const struct stat& before) {
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0)
        return false;
    return sameFile(named, before) && named.st_size == before.st_size &&
           sameTime(named.st_mtim, before.st_mtim) && sameTime(named.st_ctim, before.st_ctim);
}

struct Target {
    std::string path;
    std::string dir;
    std::string temporaryPath;
    DirectorySyncs* syncs = nullptr;
};

// The directory's entry changed: flushed now, or noted for later.
void entryChanged(const Target& target) {
    if (target.syncs)
        target.syncs->note(target.dir);
    else
        syncDirectory(target.dir);
}

// The copy's descriptor: unnamed in the directory where the file system can,
// else created anew under the temporary name. `named` tells which.
int createCopy(const Target& target, bool& named) {
    named = false;
    if (!detail::fileFaults.noUnnamedCopies) {
        const int fd = ::open(target.dir.empty() ? "." : target.dir.c_str(),
                              O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0)
            return fd;
    }
    named = true;
    detail::NameChangeNote note(target.temporaryPath);
    const int fd = detail::createNew(target.temporaryPath, 0600);
    note.done();
    return fd;
}

void removeName(const std::string& path) {
    detail::NameChangeNote note(path);
    ::unlink(path.c_str());
    note.done();
}

bool linkCopy(int fd, const std::string& path) {
    std::array<char, 40> procPath{};
    std::snprintf(procPath.data(), procPath.size(), "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, procPath.data(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    return ::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0;
}

// Gives an unnamed copy the temporary name. linkat never replaces an entry,
// so nothing is ever written through one; one that came back since the stale
// entry was cleared is removed once more.
bool nameCopy(int fd, const Target& target) {
    detail::NameChangeNote note(target.temporaryPath);
    bool ok = linkCopy(fd, target.temporaryPath);
    if (!ok && errno == EEXIST) {
        ::unlink(target.temporaryPath.c_str());
        ok = linkCopy(fd, target.temporaryPath);
    }
    const int err = errno;
    note.done();
    errno = err;
    return ok;
}

bool renameOver(const Target& target) {
    if (detail::fileFaults.failReplace) {
        detail::fileFaults.failReplace = false;
        errno = EIO;
        return false;
    }
    detail::NameChangeNote leaving(target.temporaryPath);
    detail::NameChangeNote arriving(target.path);
    const bool ok = ::rename(target.temporaryPath.c_str(), target.path.c_str()) == 0;
    leaving.done();
    arriving.done();
    return ok;
}

RewriteResult failed(const char* reason) {
    return {RewriteOutcome::Failed, reason};
}

enum class Step { Done, Changed };

struct Attempt {
    Step step = Step::Done;
    RewriteResult result;
};

Attempt removeWhole(const Target& target, const struct stat& before) {
    if (!unchangedSince(target.path, before))
        return {Step::Changed, {}};
    detail::NameChangeNote note(target.path);
    const bool ok = ::unlink(target.path.c_str()) == 0;
    note.done();
    if (!ok)
        return {Step::Done, failed("the file could not be removed")};
    entryChanged(target);
    return {Step::Done, {RewriteOutcome::Removed, ""}};
}

Attempt replaceWith(int in, const Target& target, const struct stat& before,
                    std::string_view contents) {
    bool named = false;
    Fd out(createCopy(target, named));
    if (!out.ok())
        return {Step::Done, failed("no copy could be created beside it")};
    const auto discard = [&](const char* reason) {
        out.reset();
        if (named)
            removeName(target.temporaryPath);
        return Attempt{Step::Done, failed(reason)};
    };
    // Before anyone can see it: who may read and write it stays as it was.
    if (const char* unlike = detail::makeLikeOriginal(in, out.get(), before))
        return discard(unlike);
    if (!writeAll(out.get(), contents))
        return discard("the copy could not be written");
    if (!syncData(out.get()))
        return discard("the copy could not be flushed to the disk");
    if (detail::fileFaults.beforeRewriteReplace)
        detail::fileFaults.beforeRewriteReplace();
    if (!unchangedSince(target.path, before)) {
        Attempt again = discard("");
        again.step = Step::Changed;
        return again;
    }
    if (!named && !nameCopy(out.get(), target)) {
        if (errno == EEXIST)  // a directory, say, that cannot be removed
            return discard("no copy could be created beside it");
        // No /proc and no right to link by descriptor: made under its
        // temporary name from now on.
        detail::fileFaults.noUnnamedCopies = true;
        Attempt again = discard("");
        again.step = Step::Changed;
        return again;
    }
    named = true;
    if (!renameOver(target))
        return discard("the copy could not take the file's place");
    entryChanged(target);
    return {Step::Done, {RewriteOutcome::Replaced, ""}};
}

Attempt attemptOnce(const Target& target, const Rewrite& rewrite) {
    struct stat before {};
    Fd in(detail::openRegular(target.path, O_RDONLY, 0666, &before));
    if (!in.ok()) {
        if (errno == ENOENT)
            return {Step::Done, {RewriteOutcome::Missing, ""}};
        return {Step::Done, failed("it is not a regular file or cannot be read")};
    }
    std::string original;
    if (!readAll(in.get(), original))
        return {Step::Done, failed("it could not be read")};
    // A copy left at the temporary name by a run that was killed before its
    // rename (or by the host's own tools) goes first, whatever this rewrite
    // then does: else the directory fills with them over the years. An
    // entry there is only ever unlinked, never opened: no link is followed.
    removeName(target.temporaryPath);
    const std::string contents = rewrite(original);
    if (contents.empty())
        return removeWhole(target, before);
    if (contents == original)
        return {Step::Done, {RewriteOutcome::Unchanged, ""}};
    return replaceWith(in.get(), target, before, contents);
}

}  // namespace

void DirectorySyncs::note(const std::string& hostDir) {
    for (const std::string& dir : dirs_) {
        if (dir == hostDir)
            return;
    }
    dirs_.push_back(hostDir);
}

void DirectorySyncs::syncAll() {
    for (const std::string& dir : dirs_)
        syncDirectory(dir);
    dirs_.clear();
}

namespace {

RewriteResult rewriteAt(std::string path, std::string_view dosName, std::string_view temporaryName,
                        const Rewrite& rewrite, DirectorySyncs* syncs) {
    Target target;
    target.syncs = syncs;
    target.path = std::move(path);
    target.temporaryPath = detail::resolveDosNameBeside(target.path, dosName, temporaryName);
    if (target.path.empty())
        return {RewriteOutcome::Missing, ""};
    if (target.temporaryPath.empty())
        return failed("no copy could be created beside it");
    std::string name;
    detail::splitHostPath(target.path, target.dir, name);
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        const Attempt result = attemptOnce(target, rewrite);
        if (result.step == Step::Done)
            return result.result;
    }
    return failed("it kept changing while it was copied");
}

}  // namespace

// Tried first under the name as spelled, which is how the host stores it;
// only a file missing there is looked for under another case.
RewriteResult rewriteFile(std::string_view dosName, std::string_view temporaryName,
                          const Rewrite& rewrite, DirectorySyncs* syncs) {
    const std::string spelled = detail::dosNameAsSpelled(dosName);
    RewriteResult result = rewriteAt(spelled, dosName, temporaryName, rewrite, syncs);
    if (result.outcome != RewriteOutcome::Missing)
        return result;
    std::string resolved = resolveDosName(dosName);
    if (resolved == spelled)
        return result;
    return rewriteAt(std::move(resolved), dosName, temporaryName, rewrite, syncs);
}

namespace faults {
void beforeRewriteReplace(std::function<void()> hook) {
    detail::fileFaults.beforeRewriteReplace = std::move(hook);
}
void disableUnnamedCopies(bool disabled) {
    detail::fileFaults.noUnnamedCopies = disabled;
}
}  // namespace faults

}  // namespace platform
