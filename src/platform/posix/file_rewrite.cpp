// Rewriting a host file as git's lockfiles and SQLite's journals do: a new
// file beside the original, complete and on the disk before one rename puts
// it in the original's place. The original itself is only ever read.
#include "platform/file_rewrite.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/files_internal.h"
#include "platform/posix/file_attributes.h"
#include "platform/posix/file_systems.h"
#include "platform/posix/safe_open.h"

namespace platform {

namespace {

// The host BBS appends a message now and then; a file that changes on every
// try is being written without pause, and is left alone.
constexpr int ATTEMPTS = 3;
constexpr std::size_t READ_CHUNK_BYTES = 64 * 1024;
// New contents up to this size are held until the original has been read
// to its end, so that a file left as it was, or emptied, needs no copy; past
// it, the copy is made and written as the original is read.
constexpr std::size_t HOLD_BYTES = 256 * 1024;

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
    int release() { return std::exchange(fd_, -1); }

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

long gCopiesFlushedAlone = 0;
long gBatchFlushes = 0;

bool syncData(int fd) {
    ++gCopiesFlushedAlone;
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

// The whole file system a batch's copies lie on, with the fault switch of a
// copy's own flush.
bool syncFileSystem(int fd) {
    ++gBatchFlushes;
    if (detail::fileFaults.failTextClose) {
        detail::fileFaults.failTextClose = false;
        errno = EIO;
        return false;
    }
    return ::syncfs(fd) == 0;
}

struct Target {
    std::string path;
    std::string dir;
    std::string temporaryPath;
    std::string dosName;
    std::string temporaryName;
    RewriteBatch* batch = nullptr;
};

// The directory's entry changed: flushed now, or noted for later.
void entryChanged(const Target& target) {
    if (target.batch)
        target.batch->note(target.dir);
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

// By its descriptor where the process may (AT_EMPTY_PATH needs the right to
// look up any file: root has it), which spares the walk through /proc; once
// refused, through /proc from then on.
bool gLinkByDescriptor = true;

bool linkCopy(int fd, const std::string& path) {
    if (gLinkByDescriptor) {
        if (::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0)
            return true;
        if (errno == EEXIST)
            return false;
        gLinkByDescriptor = false;
    }
    std::array<char, 40> procPath{};
    std::snprintf(procPath.data(), procPath.size(), "/proc/self/fd/%d", fd);
    return ::linkat(AT_FDCWD, procPath.data(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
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

Attempt held() {
    return {Step::Done, {RewriteOutcome::Held, ""}};
}

Attempt removeWhole(const Target& target, const struct stat& before) {
    if (!unchangedSince(target.path, before))
        return {Step::Changed, {}};
    if (target.batch && !target.batch->mayChange())
        return held();
    detail::NameChangeNote note(target.path);
    const bool ok = ::unlink(target.path.c_str()) == 0;
    note.done();
    if (!ok)
        return {Step::Done, failed("the file could not be removed")};
    entryChanged(target);
    return {Step::Done, {RewriteOutcome::Removed, ""}};
}

RewriteResult rewriteAt(std::string path, std::string_view dosName, std::string_view temporaryName,
                        const Rewrite& rewrite, RewriteBatch* batch);

}  // namespace

struct RewriteBatch::Pending {
    Pending() = default;
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
    // A copy that did not take its file's place goes: unnamed, it vanishes
    // with its descriptor; named, its name is removed.
    ~Pending() {
        out.reset();
        if (!named || placed)
            return;
        try {
            removeName(target.temporaryPath);
        } catch (const std::bad_alloc&) {
            ::unlink(target.temporaryPath.c_str());  // the name cache is read again
        }
    }
    Target target;
    struct stat before {};
    Fd out;  // none for a file to be removed
    bool named = false;
    bool placed = false;
    bool removal = false;
    Rewrite rewrite;
};

namespace {

// The copy is written: on a local file system with a batch it waits there
// for the batch's one flush, else it is flushed at once.
bool batchable(const Target& target, int fd, const struct stat& original) {
    return target.batch != nullptr && target.batch->onLocalDisk(fd, original.st_dev);
}

Attempt addToBatch(const Target& target, const struct stat& before, Fd& out, bool named,
                   const Rewrite& rewrite, std::size_t bytes) {
    auto copy = std::make_unique<RewriteBatch::Pending>();
    copy->target = target;
    copy->before = before;
    copy->out.reset(out.release());
    copy->named = named;
    copy->removal = !copy->out.ok();
    copy->rewrite = rewrite;
    target.batch->add(std::move(copy), bytes);
    return {Step::Done, {RewriteOutcome::Batched, ""}};
}

// The copy being made: its descriptor, and whether it has a name yet.
struct Copy {
    Fd fd;
    bool named = false;
};

Attempt discardCopy(Copy& copy, const Target& target, const char* reason) {
    copy.fd.reset();
    if (copy.named)
        removeName(target.temporaryPath);
    copy.named = false;
    return Attempt{Step::Done, failed(reason)};
}

Attempt tryAgain(Copy& copy, const Target& target) {
    Attempt again = discardCopy(copy, target, "");
    again.step = Step::Changed;
    return again;
}

// Null when the copy is open and made like the original; else why not.
const char* startCopy(int in, Copy& copy, const Target& target, const struct stat& before) {
    copy.fd.reset(createCopy(target, copy.named));
    if (!copy.fd.ok())
        return "no copy could be created beside it";
    // Before anyone can see it: who may read and write it stays as it was.
    if (const char* unlike = detail::makeLikeOriginal(in, copy.fd.get(), before)) {
        discardCopy(copy, target, "");
        return unlike;
    }
    return nullptr;
}

// The copy is written whole: it goes to the disk and takes the original's
// place, unless the original changed meanwhile. On a local disk with a batch
// it waits there for the batch's one flush instead.
Attempt putInPlace(Copy& copy, const Target& target, const struct stat& before,
                   const Rewrite& rewrite, std::size_t bytes) {
    if (batchable(target, copy.fd.get(), before)) {
        const bool named = copy.named;
        copy.named = false;
        return addToBatch(target, before, copy.fd, named, rewrite, bytes);
    }
    if (!syncData(copy.fd.get()))
        return discardCopy(copy, target, "the copy could not be flushed to the disk");
    if (detail::fileFaults.beforeRewriteReplace)
        detail::fileFaults.beforeRewriteReplace();
    if (!unchangedSince(target.path, before))
        return tryAgain(copy, target);
    if (!copy.named && !nameCopy(copy.fd.get(), target)) {
        if (errno == EEXIST)  // a directory, say, that cannot be removed
            return discardCopy(copy, target, "no copy could be created beside it");
        // No /proc and no right to link by descriptor: made under its
        // temporary name from now on.
        detail::fileFaults.noUnnamedCopies = true;
        return tryAgain(copy, target);
    }
    copy.named = true;
    if (target.batch && !target.batch->mayChange()) {
        discardCopy(copy, target, "");
        return held();
    }
    if (!renameOver(target))
        return discardCopy(copy, target, "the copy could not take the file's place");
    entryChanged(target);
    return {Step::Done, {RewriteOutcome::Replaced, ""}};
}

std::size_t stretchBytes(std::size_t usual) {
    const std::size_t asked = detail::fileFaults.rewriteStretchBytes;
    return asked == 0 ? usual : std::min(asked, usual);
}

// A full disk: the batch's other copies may have no room either.
const char* copyNotWritten(const Target& target) {
    if (target.batch)
        target.batch->giveUpAll(
            "its copy was given up with its batch when another copy could not be written");
    return "the copy could not be written";
}

// What is kept goes into the copy, which is made once more is kept than is
// held back.
const char* passOn(int in, Copy& copy, const Target& target, const struct stat& before,
                   std::string& kept, uint64_t& keptBytes) {
    if (!copy.fd.ok()) {
        if (kept.size() < stretchBytes(HOLD_BYTES))
            return nullptr;
        if (const char* refused = startCopy(in, copy, target, before))
            return refused;
    }
    if (!writeAll(copy.fd.get(), kept))
        return copyNotWritten(target);
    keptBytes += kept.size();
    kept.clear();
    return nullptr;
}

Attempt attemptOnce(const Target& target, const Rewrite& rewrite) {
    struct stat before {};
    Fd in(detail::openRegular(target.path, O_RDONLY, 0666, &before));
    if (!in.ok()) {
        if (errno == ENOENT)
            return {Step::Done, {RewriteOutcome::Missing, ""}};
        return {Step::Done, failed("it is not a regular file or cannot be read")};
    }
    // A copy left at the temporary name by a run that was killed before its
    // rename (or by the host's own tools) goes first, whatever this rewrite
    // then does: else the directory fills with them over the years. An
    // entry there is only ever unlinked, never opened: no link is followed.
    removeName(target.temporaryPath);
    const std::unique_ptr<Cut> cut = rewrite();
    Copy copy;
    std::string kept;
    uint64_t readBytes = 0;
    uint64_t keptBytes = 0;
    std::array<char, READ_CHUNK_BYTES> chunk;  // filled before it is read
    const std::size_t stretch = stretchBytes(chunk.size());
    for (;;) {
        const ssize_t got = faultyRead(in.get(), chunk.data(), stretch);
        if (got == 0)
            break;
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return discardCopy(copy, target, "it could not be read");
        readBytes += static_cast<uint64_t>(got);
        cut->take(std::string_view(chunk.data(), static_cast<std::size_t>(got)), kept);
        if (const char* refused = passOn(in.get(), copy, target, before, kept, keptBytes))
            return discardCopy(copy, target, refused);
    }
    cut->finish(kept);
    if (!copy.fd.ok()) {
        if (kept.empty()) {
            if (batchable(target, in.get(), before)) {
                Fd none;
                return addToBatch(target, before, none, false, rewrite, 0);
            }
            return removeWhole(target, before);
        }
        if (kept.size() == readBytes)
            return {Step::Done, {RewriteOutcome::Unchanged, ""}};
        if (const char* refused = startCopy(in.get(), copy, target, before))
            return {Step::Done, failed(refused)};
    }
    if (!writeAll(copy.fd.get(), kept))
        return discardCopy(copy, target, copyNotWritten(target));
    keptBytes += kept.size();
    // Nothing was left out after all: the original stays as it is.
    if (keptBytes == readBytes) {
        discardCopy(copy, target, "");
        return {Step::Done, {RewriteOutcome::Unchanged, ""}};
    }
    return putInPlace(copy, target, before, rewrite, static_cast<std::size_t>(keptBytes));
}

}  // namespace

namespace {

// Open copies at most: each holds a descriptor until its commit.
std::size_t mostCopies() {
    static const std::size_t most = [] {
        constexpr std::size_t LIMIT = 256;
        rlimit files{};
        if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY)
            return LIMIT;
        const auto usable = files.rlim_cur > 64 ? (files.rlim_cur - 64) / 2 : 1;
        return std::clamp<std::size_t>(static_cast<std::size_t>(usable), 1, LIMIT);
    }();
    return most;
}

// Disk space held twice at most, for the originals and their copies.
constexpr std::size_t MOST_BATCH_BYTES = 64 * 1024 * 1024;

}  // namespace

RewriteBatch::RewriteBatch(FailureNote onFailure) : onFailure_(std::move(onFailure)) {}

RewriteBatch::~RewriteBatch() {
    discard();
    syncDirectories();
}

void RewriteBatch::note(const std::string& hostDir) {
    for (const std::string& dir : dirs_) {
        if (dir == hostDir)
            return;
    }
    dirs_.push_back(hostDir);
}

// Asked once per file system: every copy of a scan lies on the same one.
bool RewriteBatch::onLocalDisk(int fd, dev_t device) {
    for (const auto& [known, local] : devices_) {
        if (known == device)
            return local;
    }
    const bool local = onLocalFileSystem(fd);
    devices_.emplace_back(device, local);
    return local;
}

bool RewriteBatch::holds(const std::string& hostPath) const {
    for (const auto& copy : pending_) {
        if (copy->target.path == hostPath)
            return true;
    }
    return false;
}

void RewriteBatch::add(std::unique_ptr<Pending> copy, std::size_t bytes) {
    pending_.push_back(std::move(copy));
    pendingBytes_ += bytes;
    if (pending_.size() >= mostCopies() || pendingBytes_ >= MOST_BATCH_BYTES)
        commit();
}

void RewriteBatch::failed(std::string_view dosName, const std::string& reason) const {
    if (onFailure_)
        onFailure_(dosName, reason);
}

void RewriteBatch::giveUpAll(const char* reason) {
    for (const auto& copy : pending_)
        failed(copy->target.dosName, reason);
    discard();
}

void RewriteBatch::discard() {
    pending_.clear();
    pendingBytes_ = 0;
}

// One flush for each file system the copies lie on (the originals' device:
// a copy is made in its original's directory).
bool RewriteBatch::flushAll() {
    std::vector<dev_t> flushed;
    bool ok = true;
    for (const auto& copy : pending_) {
        if (copy->removal)
            continue;  // nothing of it to flush
        const dev_t device = copy->before.st_dev;
        if (std::find(flushed.begin(), flushed.end(), device) != flushed.end())
            continue;
        flushed.push_back(device);
        ok = syncFileSystem(copy->out.get()) && ok;
    }
    return ok;
}

// Each file is checked just before its rename, as a lone rewrite checks it;
// one the host changed since its copy was made is made again, alone, from
// what it holds now.
void RewriteBatch::putInPlace(Pending& copy) {
    if (detail::fileFaults.beforeRewriteReplace)
        detail::fileFaults.beforeRewriteReplace();
    const auto again = [&] {
        copy.out.reset();
        copy.placed = true;  // the temporary name is the new attempt's now
        const RewriteResult result = rewriteAt(copy.target.path, copy.target.dosName,
                                               copy.target.temporaryName, copy.rewrite, nullptr);
        if (result.outcome == RewriteOutcome::Failed)
            failed(copy.target.dosName, result.reason);
    };
    if (!unchangedSince(copy.target.path, copy.before))
        return again();
    if (copy.removal) {
        detail::NameChangeNote change(copy.target.path);
        const bool ok = ::unlink(copy.target.path.c_str()) == 0;
        change.done();
        copy.placed = true;  // its temporary name was cleared before
        if (!ok)
            return failed(copy.target.dosName, "the file could not be removed");
        note(copy.target.dir);
        return;
    }
    if (!copy.named && !nameCopy(copy.out.get(), copy.target)) {
        if (errno == EEXIST)
            return failed(copy.target.dosName, "no copy could be created beside it");
        detail::fileFaults.noUnnamedCopies = true;
        return again();
    }
    copy.named = true;
    if (!renameOver(copy.target))
        return failed(copy.target.dosName, "the copy could not take the file's place");
    copy.placed = true;
    note(copy.target.dir);
}

void RewriteBatch::commit() {
    if (!pending_.empty()) {
        if (!mayChange()) {
            discard();
        } else if (flushAll()) {
            for (const auto& copy : pending_)
                putInPlace(*copy);
        } else {
            giveUpAll("the copy could not be flushed to the disk");
        }
        discard();
    }
    syncDirectories();
}

void RewriteBatch::syncDirectories() {
    for (const std::string& dir : dirs_)
        syncDirectory(dir);
    dirs_.clear();
}

namespace {

RewriteResult rewriteAt(std::string path, std::string_view dosName, std::string_view temporaryName,
                        const Rewrite& rewrite, RewriteBatch* batch) {
    Target target;
    target.batch = batch;
    target.path = std::move(path);
    target.temporaryPath = detail::resolveDosNameBeside(target.path, dosName, temporaryName);
    target.dosName = dosName;
    target.temporaryName = temporaryName;
    if (target.path.empty())
        return {RewriteOutcome::Missing, ""};
    if (target.temporaryPath.empty())
        return failed("no copy could be created beside it");
    // A file whose copy already waits in the batch is read as the batch
    // leaves it, not as it was.
    if (batch && batch->holds(target.path))
        batch->commit();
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
                          const Rewrite& rewrite, RewriteBatch* batch) {
    const std::string spelled = detail::dosNameAsSpelled(dosName);
    RewriteResult result = rewriteAt(spelled, dosName, temporaryName, rewrite, batch);
    if (result.outcome != RewriteOutcome::Missing)
        return result;
    std::string resolved = resolveDosName(dosName);
    if (resolved == spelled)
        return result;
    return rewriteAt(std::move(resolved), dosName, temporaryName, rewrite, batch);
}

long copiesFlushedAlone() {
    return gCopiesFlushedAlone;
}

long batchFlushes() {
    return gBatchFlushes;
}

namespace faults {
void beforeRewriteReplace(std::function<void()> hook) {
    detail::fileFaults.beforeRewriteReplace = std::move(hook);
}
void disableUnnamedCopies(bool disabled) {
    detail::fileFaults.noUnnamedCopies = disabled;
}
void rewriteInStretchesOf(std::size_t bytes) {
    detail::fileFaults.rewriteStretchBytes = bytes;
}
}  // namespace faults

}  // namespace platform
