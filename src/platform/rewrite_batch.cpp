// A batch of rewrites sharing their flushes (see file_rewrite.h): the copies
// wait, written and unnamed, in directories held open until the commit,
// which flushes them together, checks each file once more and renames the
// copies over their files one by one.
#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_rewrite.h"
#include "platform/files_internal.h"
#include "platform/name_readings.h"
#include "platform/rewrite_steps.h"
#include "platform/system_calls.h"

namespace platform {

using detail::CopyDirectory;
using detail::PendingCopy;

namespace {

// Disk space held twice at most, for the originals and their copies.
constexpr std::size_t MOST_BATCH_BYTES = 64 * 1024 * 1024;

}  // namespace

detail::PendingCopy::~PendingCopy() {
    out.reset();
    if (placed)
        return;
    removeStaleTemporary(target);
}

RewriteBatch::RewriteBatch(FailureNote onFailure)
    : onFailure_(std::move(onFailure)), held_(std::make_unique<Held>(*this)) {}

RewriteBatch::~RewriteBatch() {
    discard();
    held_->closeDirectories();
}

bool RewriteBatch::waiting() const {
    return !held_->pending.empty();
}

void RewriteBatch::failed(std::string_view dosName, const std::string& reason) const {
    if (onFailure_)
        onFailure_(dosName, reason);
}

void RewriteBatch::changed(std::string_view dosName, RewriteOutcome outcome) const {
    if (onChange_)
        onChange_(dosName, outcome);
}

void RewriteBatch::discard() {
    held_->discard();
}

void RewriteBatch::commit() {
    Held& held = *held_;
    if (!held.pending.empty()) {
        if (!mayChange()) {
            held.discard();
        } else if (held.flushAll()) {
            held.findReplacedDirectories();
            for (const auto& copy : held.pending)
                held.putInPlace(*copy);
        } else {
            held.giveUpAll("the copy could not be flushed to the disk");
        }
        held.discard();
    }
    // Flushed, and opened afresh by the next copies: a directory the host
    // replaced meanwhile is the new one for them.
    held.closeDirectories();
}

CopyDirectory* RewriteBatch::Held::directory(const std::string& hostDir) {
    for (const auto& dir : dirs) {
        if (dir->path() == hostDir)
            return dir.get();
    }
    auto dir = std::make_unique<CopyDirectory>();
    if (!dir->open(hostDir)) {
        const int err = errno;
        dir.reset();
        errno = err;
        return nullptr;
    }
    dirs.push_back(std::move(dir));
    return dirs.back().get();
}

// A directory copies wait in stays: the commit finds it replaced and makes
// those copies again.
void RewriteBatch::Held::forget(CopyDirectory* dir) {
    for (const auto& copy : pending) {
        if (copy->target.dir == dir)
            return;
    }
    const auto it = std::find_if(dirs.begin(), dirs.end(),
                                 [dir](const auto& each) { return each.get() == dir; });
    if (it != dirs.end())
        dirs.erase(it);
}

void RewriteBatch::Held::closeDirectories() {
    for (const auto& dir : dirs)
        dir->flushEntries();
    dirs.clear();
    forgetSpelling();
}

namespace {

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

}  // namespace

// A plain last name in the directory of the name before it: put beside the
// host directory that name was found in. Anything else is worked out in
// full, and its directory remembered.
std::string RewriteBatch::Held::asSpelled(std::string_view dosName) {
    std::size_t split = dosName.size();
    while (split > 0 && !isSeparator(dosName[split - 1]))
        --split;
    const std::string_view dosDir = dosName.substr(0, split);
    const std::string_view last = dosName.substr(split);
    const bool plain =
        split > 0 && !last.empty() && last != "." && last != ".." && !detail::readsTwoWays(last);
    if (plain && !spelledDir.empty() && dosDir == spelledDir)
        return spelledHostDir + "/" + std::string(last);
    std::string spelled = detail::dosNameAsSpelled(dosName);
    spelledDir.clear();
    const std::size_t dirEnd = spelled.size() - std::min(spelled.size(), last.size() + 1);
    if (plain && spelled.size() > last.size() && spelled[dirEnd] == '/' &&
        std::string_view(spelled).substr(dirEnd + 1) == last) {
        spelledDir = dosDir;
        spelledHostDir = spelled.substr(0, dirEnd);
    }
    return spelled;
}

// Asked once per file system: every copy of a scan lies on the same one.
bool RewriteBatch::Held::onLocalDisk(detail::NativeFile copy, uint64_t device) {
    for (const auto& [known, local] : devices) {
        if (known == device)
            return local;
    }
    const bool local = detail::onLocalFileSystem(copy);
    devices.emplace_back(device, local);
    return local;
}

bool RewriteBatch::Held::holds(const std::string& hostPath) const {
    return pendingPaths.count(hostPath) != 0;
}

void RewriteBatch::Held::add(std::unique_ptr<PendingCopy> copy, std::size_t bytes) {
    pending.push_back(std::move(copy));
    pendingPaths.insert(pending.back()->target.path);
    pendingBytes += bytes;
    if (pending.size() >= detail::mostWaitingCopies() || pendingBytes >= MOST_BATCH_BYTES)
        batch.commit();
}

void RewriteBatch::Held::giveUpAll(const char* reason) {
    for (const auto& copy : pending)
        batch.failed(copy->target.dosName, reason);
    discard();
}

void RewriteBatch::Held::discard() {
    pendingPaths.clear();
    pending.clear();
    pendingBytes = 0;
}

// One flush for each file system the copies lie on (the originals' device:
// a copy is made in its original's directory).
bool RewriteBatch::Held::flushAll() {
    std::vector<uint64_t> flushed;
    bool ok = true;
    for (const auto& copy : pending) {
        if (copy->removal)
            continue;  // nothing of it to flush
        const uint64_t device = detail::deviceOf(copy->before);
        if (std::find(flushed.begin(), flushed.end(), device) != flushed.end())
            continue;
        flushed.push_back(device);
        ok = detail::systemCalls.flushFileSystem(copy->out.get()) && ok;
    }
    return ok;
}

// Each directory once per commit: still the one at its path.
void RewriteBatch::Held::findReplacedDirectories() {
    replacedDirs.clear();
    for (const auto& dir : dirs) {
        if (!dir->stillAtPath())
            replacedDirs.push_back(dir.get());
    }
}

// Each file is checked just before its rename, as a lone rewrite checks it;
// one the host changed since its copy was made (or whose directory it
// replaced) is made again, alone, from what it holds now.
void RewriteBatch::Held::putInPlace(PendingCopy& copy) {
    detail::Target& target = copy.target;
    const auto again = [&] {
        copy.out.reset();
        copy.placed = true;  // the temporary name is the new attempt's now
        const RewriteResult result = detail::rewriteAt(
            target.path, target.dosName, target.temporaryName, copy.rewrite, nullptr, &batch);
        if (result.outcome == RewriteOutcome::Failed)
            batch.failed(target.dosName, result.reason);
        else if (result.outcome == RewriteOutcome::Replaced ||
                 result.outcome == RewriteOutcome::Removed)
            batch.changed(target.dosName, result.outcome);
    };
    const bool replaced =
        std::find(replacedDirs.begin(), replacedDirs.end(), target.dir) != replacedDirs.end();
    if (replaced || !detail::unchangedSince(target, detail::NO_FILE, copy.before))
        return again();
    if (copy.removal) {
        const bool ok = detail::removeEntry(target, false);
        // Its temporary name was never looked at: cleared now.
        detail::removeStaleTemporary(target);
        copy.placed = true;
        if (!ok)
            return batch.failed(target.dosName, "the file could not be removed");
        target.dir->entriesChanged();
        return batch.changed(target.dosName, RewriteOutcome::Removed);
    }
    if (!copy.named && !detail::nameCopy(copy.out.get(), target)) {
        if (errno == EEXIST)
            return batch.failed(target.dosName, "no copy could be created beside it");
        return again();
    }
    copy.named = true;
    copy.out.reset();
    if (!detail::renameOver(target))
        return batch.failed(target.dosName, "the copy could not take the file's place");
    copy.placed = true;
    target.dir->entriesChanged();
    batch.changed(target.dosName, RewriteOutcome::Replaced);
}

}  // namespace platform
