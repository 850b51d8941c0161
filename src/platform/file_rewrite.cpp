// Rewriting a host file as git's lockfiles and SQLite's journals do: a new
// file beside the original, complete and on the disk before one rename puts
// it in the original's place. The original itself is only ever read.
#include "platform/file_rewrite.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/file_meta.h"
#include "platform/files.h"
#include "platform/files_internal.h"
#include "platform/link_trust.h"
#include "platform/rewrite_steps.h"
#include "platform/system_calls.h"

namespace platform {

using detail::CopyDirectory;
using detail::FileState;
using detail::NativeFile;
using detail::OsFile;
using detail::Target;

namespace {

// The host BBS appends a message now and then; a file that changes on every
// try is being written without pause, and is left alone.
constexpr int ATTEMPTS = 3;
// The most read at a time (the table's rewriteReadBytes, 64 KiB). New
// contents up to the table's rewriteHoldBytes (256 KiB) are held until the
// original has been read to its end, so that a file left as it was, or
// emptied, needs no copy; past it, the copy is made and written as the
// original is read.
constexpr std::size_t READ_CHUNK_BYTES = 64 * 1024;

bool writeAll(NativeFile fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const long put = detail::systemCalls.write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

// The directory's entry changed: flushed now, or with the batch's.
void entryChanged(const Target& target) {
    target.dir->entriesChanged();
    if (!target.batch)
        target.dir->flushEntries();
}

RewriteResult failed(const char* reason) {
    return {RewriteOutcome::Failed, reason};
}

// A file that could not be opened: a link on the way that was not followed
// says which link and how to mend it.
RewriteResult notOpened() {
    if (errno == LINK_REFUSED)
        return {RewriteOutcome::Failed, openErrorText(LINK_REFUSED)};
    return failed("it is not a regular file or cannot be read");
}

enum class Step { Done, Changed };

struct Attempt {
    Step step = Step::Done;
    RewriteResult result;
};

Attempt held() {
    return {Step::Done, {RewriteOutcome::Held, ""}};
}

// The file took its new contents now: its batch is told.
Attempt changedNow(const Target& target, RewriteOutcome outcome) {
    if (target.batch)
        target.batch->changed(target.dosName, outcome);
    return {Step::Done, {outcome, ""}};
}

// Just before a name changes: the file is the one read, and it still lies
// in the directory at the path (one the host put there since holds
// another).
bool stillInPlace(const Target& target, NativeFile in, const FileState& before) {
    return unchangedSince(target, in, before) && target.dir->stillAtPath();
}

Attempt removeWhole(const Target& target, NativeFile in, const FileState& before) {
    if (!stillInPlace(target, in, before))
        return {Step::Changed, {}};
    if (target.checkedBy && !target.checkedBy->mayChange())
        return held();
    if (!removeEntry(target, false))
        return {Step::Done, failed("the file could not be removed")};
    entryChanged(target);
    return changedNow(target, RewriteOutcome::Removed);
}

// The copy is written: on a local file system with a batch it waits there
// for the batch's one flush, else it is flushed at once.
bool batchable(const Target& target, NativeFile fd, const FileState& original) {
    return target.batch != nullptr &&
           target.batch->held().onLocalDisk(fd, detail::deviceOf(original));
}

Attempt addToBatch(Target& target, const FileState& before, OsFile& out, bool named,
                   const Rewrite& rewrite, std::size_t bytes) {
    auto copy = std::make_unique<detail::PendingCopy>();
    RewriteBatch& batch = *target.batch;
    copy->target = std::move(target);
    copy->before = before;
    copy->out.reset(out.release());
    copy->named = named;
    copy->removal = !copy->out.ok();
    copy->rewrite = rewrite;
    batch.held().add(std::move(copy), bytes);
    return {Step::Done, {RewriteOutcome::Batched, ""}};
}

// The copy being made: its descriptor, and whether it has a name yet.
struct Copy {
    OsFile fd;
    bool named = false;
};

Attempt discardCopy(Copy& copy, const Target& target, const char* reason) {
    copy.fd.reset();
    if (copy.named)
        removeEntry(target, true);
    copy.named = false;
    return Attempt{Step::Done, failed(reason)};
}

Attempt tryAgain(Copy& copy, const Target& target) {
    Attempt again = discardCopy(copy, target, "");
    again.step = Step::Changed;
    return again;
}

// Null when the copy is open and made like the original; else why not.
const char* startCopy(NativeFile in, Copy& copy, const Target& target, const FileState& before) {
    copy.fd.reset(createCopy(target, before, copy.named));
    if (!copy.fd.ok())
        return "no copy could be created beside it";
    // A copy waiting for its batch's commit lies in a directory held open
    // since the batch's last commit: one that passes no attributes on.
    const bool bare = batchable(target, in, before) && target.dir->listsNoAttributes();
    // Before anyone can see it: who may read and write it stays as it was.
    if (const char* unlike = detail::makeCopyLikeOriginal(in, copy.fd.get(), before, bare)) {
        discardCopy(copy, target, "");
        return unlike;
    }
    return nullptr;
}

// The copy is written whole: it goes to the disk and takes the original's
// place, unless the original changed meanwhile. On a local disk with a batch
// it waits there for the batch's one flush instead.
Attempt putInPlace(NativeFile in, Copy& copy, Target& target, const FileState& before,
                   const Rewrite& rewrite, std::size_t bytes) {
    if (batchable(target, copy.fd.get(), before)) {
        const bool named = copy.named;
        copy.named = false;
        return addToBatch(target, before, copy.fd, named, rewrite, bytes);
    }
    if (!detail::systemCalls.flushData(copy.fd.get()))
        return discardCopy(copy, target, "the copy could not be flushed to the disk");
    if (!stillInPlace(target, in, before))
        return tryAgain(copy, target);
    if (!copy.named && !nameCopy(copy.fd.get(), target)) {
        if (errno == EEXIST)  // a directory, say, that cannot be removed
            return discardCopy(copy, target, "no copy could be created beside it");
        // No /proc and no right to link by descriptor: made under its
        // temporary name from now on (createCopy).
        return tryAgain(copy, target);
    }
    copy.named = true;
    // Named, the copy needs its descriptor no more (and a system that
    // renames only closed files has it so).
    copy.fd.reset();
    if (target.checkedBy && !target.checkedBy->mayChange()) {
        discardCopy(copy, target, "");
        return held();
    }
    if (!renameOver(target))
        return discardCopy(copy, target, "the copy could not take the file's place");
    entryChanged(target);
    return changedNow(target, RewriteOutcome::Replaced);
}

// What is read at a time, and held back before a copy is made.
std::size_t chunkBytes() {
    return std::min(detail::systemCalls.rewriteReadBytes, READ_CHUNK_BYTES);
}
std::size_t holdBytes() {
    return detail::systemCalls.rewriteHoldBytes;
}

// A full disk: the batch's other copies may have no room either.
const char* copyNotWritten(const Target& target) {
    if (target.batch)
        target.batch->held().giveUpAll(
            "its copy was given up with its batch when another copy could not be written");
    return "the copy could not be written";
}

// What is kept goes into the copy, which is made once more is kept than is
// held back.
const char* passOn(NativeFile in, Copy& copy, const Target& target, const FileState& before,
                   std::string& kept, uint64_t& keptBytes) {
    if (!copy.fd.ok()) {
        if (kept.size() < holdBytes())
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

// What is kept before it goes into the copy: the whole file, or what is held
// back and one more stretch.
std::size_t keptBytesAtMost(const FileState& before) {
    const auto size = static_cast<uint64_t>(detail::sizeOf(before));
    const std::size_t hold = holdBytes();
    return size <= hold ? static_cast<std::size_t>(size) : hold + chunkBytes();
}

// On a local file system the size fstat gave is the size the reads find
// (a file that grew since shows another size at the check before its
// rename): the read that would only confirm its end is left out.
bool endKnownAt(const Target& target, NativeFile in, const FileState& before, uint64_t readBytes) {
    const int64_t size = detail::sizeOf(before);
    return readBytes == static_cast<uint64_t>(size) && size > 0 && batchable(target, in, before);
}

Attempt attemptOnce(Target& target, const Rewrite& rewrite) {
    FileState before{};
    OsFile in(detail::openOriginal(target, before));
    if (!in.ok()) {
        if (errno == ENOENT)
            return {Step::Done, {RewriteOutcome::Missing, ""}};
        return {Step::Done, notOpened()};
    }
    const std::unique_ptr<Cut> cut = rewrite();
    Copy copy;
    // A batch's rewrites share one buffer for what they keep.
    std::string ownKept;
    std::string& kept = target.batch ? target.batch->held().kept : ownKept;
    kept.clear();
    kept.reserve(keptBytesAtMost(before));
    uint64_t readBytes = 0;
    uint64_t keptBytes = 0;
    std::array<char, READ_CHUNK_BYTES> chunk;  // filled before it is read
    const std::size_t stretch = chunkBytes();
    bool waits = false;  // the descriptor is blocking now
    while (!endKnownAt(target, in.get(), before, readBytes)) {
        const long got = detail::systemCalls.read(in.get(), chunk.data(), stretch);
        if (got == 0)
            break;
        if (got < 0 && errno == EINTR)
            continue;
        // Once: a file system that says it again is not waited on for ever.
        if (got < 0 && errno == EAGAIN && !waits) {
            detail::waitOnReads(in.get());
            waits = true;
            continue;
        }
        if (got < 0)
            return discardCopy(copy, target, "it could not be read");
        readBytes += static_cast<uint64_t>(got);
        cut->take(std::string_view(chunk.data(), static_cast<std::size_t>(got)), kept);
        if (const char* refused = passOn(in.get(), copy, target, before, kept, keptBytes))
            return discardCopy(copy, target, refused);
    }
    cut->finish(kept);
    if (const char* refused = cut->refusal())
        return discardCopy(copy, target, refused);
    if (!copy.fd.ok()) {
        if (kept.empty()) {
            if (batchable(target, in.get(), before)) {
                OsFile none;
                return addToBatch(target, before, none, false, rewrite, 0);
            }
            return removeWhole(target, in.get(), before);
        }
        if (cut->leftAsItWas(readBytes, kept.size()))
            return {Step::Done, {RewriteOutcome::Unchanged, ""}};
        if (const char* refused = startCopy(in.get(), copy, target, before))
            return {Step::Done, failed(refused)};
    }
    if (!writeAll(copy.fd.get(), kept))
        return discardCopy(copy, target, copyNotWritten(target));
    keptBytes += kept.size();
    // Nothing was left out or put in after all: the original stays as it is.
    if (cut->leftAsItWas(readBytes, keptBytes)) {
        discardCopy(copy, target, "");
        return {Step::Done, {RewriteOutcome::Unchanged, ""}};
    }
    return putInPlace(in.get(), copy, target, before, rewrite, static_cast<std::size_t>(keptBytes));
}

// Each attempt finds the directory where the path leads now: one the host
// replaced since the last attempt is opened anew.
CopyDirectory* directoryFor(Target& target, const std::string& hostDir, CopyDirectory& own) {
    if (target.batch)
        return target.batch->held().directory(hostDir);
    if (own.isOpen() && own.stillAtPath())
        return &own;
    return own.open(hostDir) ? &own : nullptr;
}

}  // namespace

namespace detail {

RewriteResult rewriteAt(std::string path, std::string_view dosName, std::string_view temporaryName,
                        const Rewrite& rewrite, RewriteBatch* batch,
                        const RewriteBatch* checkedBy) {
    if (path.empty())
        return {RewriteOutcome::Missing, ""};
    Target target;
    target.batch = batch;
    target.checkedBy = batch != nullptr ? batch : checkedBy;
    target.temporaryPath = resolveDosNameBeside(path, dosName, temporaryName);
    target.path = std::move(path);
    target.dosName = dosName;
    target.temporaryName = temporaryName;
    if (target.temporaryPath.empty())
        return failed("no copy could be created beside it");
    std::string hostDir;
    std::string temporaryDir;
    detail::splitHostPath(target.path, hostDir, target.name);
    detail::splitHostPath(target.temporaryPath, temporaryDir, target.temporaryEntry);
    // The copy takes its file's place by a rename within the directory.
    if (temporaryDir != hostDir)
        return failed("no copy could be created beside it");
    // A file whose copy already waits in the batch is read as the batch
    // leaves it, not as it was.
    if (batch && batch->held().holds(target.path))
        batch->commit();
    CopyDirectory own;
    RewriteResult result = failed(HOST_KEPT_CHANGING);
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        target.dir = directoryFor(target, hostDir, own);
        if (target.dir == nullptr) {
            if (errno == ENOENT || errno == ENOTDIR)
                return {RewriteOutcome::Missing, ""};
            return notOpened();
        }
        const Attempt tried = attemptOnce(target, rewrite);
        if (tried.step == Step::Done) {
            result = tried.result;
            break;
        }
        if (batch && !target.dir->stillAtPath()) {
            batch->held().forget(target.dir);
            target.dir = nullptr;
        }
    }
    // Whatever became of the file, no entry is left at its temporary name:
    // a copy that took the file's place went through it, and one waiting in
    // the batch clears it when it does.
    const RewriteOutcome outcome = result.outcome;
    if (outcome == RewriteOutcome::Replaced || outcome == RewriteOutcome::Batched ||
        outcome == RewriteOutcome::Missing)
        return result;
    if (target.dir == nullptr)
        target.dir = directoryFor(target, hostDir, own);
    removeStaleTemporary(target);
    return result;
}

}  // namespace detail

namespace {

RemakeResult remakeFailed(const char* reason) {
    return {RemakeOutcome::Failed, reason};
}

RemakeResult remakeIn(Target& target, std::string_view bytes, const FileMeta& meta) {
    // Anything at the name now (a file, a link, a directory) is the host's.
    FileState seen{};
    OsFile there(detail::openOriginal(target, seen));
    if (there.ok() || errno != ENOENT)
        return {RemakeOutcome::NameTaken, ""};
    there.reset();
    // A leftover of the killed run at the temporary name goes first.
    detail::removeStaleTemporary(target);
    Copy fresh;
    const FileState none{};
    fresh.fd.reset(detail::createCopy(target, none, fresh.named));
    if (!fresh.fd.ok())
        return remakeFailed("no file could be created beside it");
    if (const char* unlike = detail::giveMeta(fresh.fd.get(), meta)) {
        discardCopy(fresh, target, "");
        return remakeFailed(unlike);
    }
    if (!writeAll(fresh.fd.get(), bytes)) {
        discardCopy(fresh, target, "");
        return remakeFailed("the file could not be written");
    }
    if (!detail::systemCalls.flushData(fresh.fd.get())) {
        discardCopy(fresh, target, "");
        return remakeFailed("the file could not be flushed to the disk");
    }
    if (!fresh.named && !nameCopy(fresh.fd.get(), target)) {
        discardCopy(fresh, target, "");
        return remakeFailed("no file could be created beside it");
    }
    fresh.named = true;
    if (!target.dir->stillAtPath()) {
        discardCopy(fresh, target, "");
        return remakeFailed("its directory was replaced meanwhile");
    }
    const bool placed = detail::placeWhereFree(fresh.fd, target, meta);
    const int err = errno;
    fresh.fd.reset();
    removeEntry(target, true);
    entryChanged(target);
    if (placed)
        return {RemakeOutcome::Made, ""};
    if (err == EEXIST)
        return {RemakeOutcome::NameTaken, ""};
    return remakeFailed("the file could not be given its name");
}

}  // namespace

RemakeResult remakeFile(std::string_view dosName, std::string_view temporaryName,
                        std::string_view bytes, const FileMeta& meta) {
    Target target;
    target.path = resolveDosName(dosName);
    if (target.path.empty())
        return remakeFailed("its name cannot be resolved");
    target.temporaryPath = detail::resolveDosNameBeside(target.path, dosName, temporaryName);
    target.dosName = dosName;
    target.temporaryName = temporaryName;
    std::string hostDir;
    std::string temporaryDir;
    detail::splitHostPath(target.path, hostDir, target.name);
    detail::splitHostPath(target.temporaryPath, temporaryDir, target.temporaryEntry);
    if (target.temporaryPath.empty() || temporaryDir != hostDir)
        return remakeFailed("no file could be created beside it");
    CopyDirectory dir;
    if (!dir.open(hostDir))
        return remakeFailed("its directory cannot be opened");
    target.dir = &dir;
    return remakeIn(target, bytes, meta);
}

// Tried first under the name as spelled, which is how the host stores it;
// only a file missing there is looked for under another case.
RewriteResult rewriteFile(std::string_view dosName, std::string_view temporaryName,
                          const Rewrite& rewrite, RewriteBatch* batch) {
    const std::string spelled =
        batch ? batch->held().asSpelled(dosName) : detail::dosNameAsSpelled(dosName);
    RewriteResult result = detail::rewriteAt(spelled, dosName, temporaryName, rewrite, batch);
    if (result.outcome != RewriteOutcome::Missing)
        return result;
    if (batch)
        batch->held().forgetSpelling();
    std::string resolved = resolveDosName(dosName);
    if (resolved == spelled)
        return result;
    return detail::rewriteAt(std::move(resolved), dosName, temporaryName, rewrite, batch);
}

}  // namespace platform
