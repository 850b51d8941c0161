// The steps a rewrite is made of, below its policy (file_rewrite.cpp for
// one file, rewrite_batch.cpp for a batch of them) and above the system:
// the directory the copy is made in, held open; the original's open and the
// look at it again; the copy's creation, naming, rename and removal. The
// policy is the same on every system; each backend gives these steps
// (posix/rewrite_steps.cpp, windows/rewrite_steps.cpp) over its table of
// system calls (system_calls.h), and what only it can do is inside them: an
// unnamed copy linked in (O_TMPFILE, linkat), ReplaceFileW, one flush of a
// whole file system.
//
// Every name is looked up from the directory's own descriptor where the
// system has one, not along the whole path each time: the purge renames
// thousands of files in one directory. Before names change there, the
// directory is checked to be still the one at its path, so a directory the
// host replaced meanwhile is noticed as a changed file would be.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/file_meta.h"
#include "platform/file_rewrite.h"
#include "platform/system_calls.h"

#ifdef _WIN32
#include "platform/windows/win_files.h"
#else
#include <sys/stat.h>
#endif

namespace platform::detail {

// What the open of an original tells of it, for the look before its copy
// takes its place.
#ifdef _WIN32
using FileState = FileIdentity;
#else
using FileState = struct stat;
#endif
int64_t sizeOf(const FileState& state);
// The file system it lies on.
uint64_t deviceOf(const FileState& state);

inline constexpr NativeFile NO_FILE = -1;

// A descriptor or a handle, closed through the table.
class OsFile {
  public:
    explicit OsFile(NativeFile file = NO_FILE) : file_(file) {}
    ~OsFile() { reset(); }
    OsFile(const OsFile&) = delete;
    OsFile& operator=(const OsFile&) = delete;
    NativeFile get() const { return file_; }
    bool ok() const { return file_ != NO_FILE; }
    void reset(NativeFile file = NO_FILE) {
        if (ok())
            systemCalls.close(file_);
        file_ = file;
    }
    NativeFile release() { return std::exchange(file_, NO_FILE); }

  private:
    NativeFile file_;
};

// A directory the copies are made in, open for the lookups of its names
// where the system looks names up so.
class CopyDirectory {
  public:
    CopyDirectory() = default;
    CopyDirectory(const CopyDirectory&) = delete;
    CopyDirectory& operator=(const CopyDirectory&) = delete;
    ~CopyDirectory() { flushEntries(); }
    // False (errno set) when there is no directory at the path to open.
    bool open(const std::string& hostPath);
    bool isOpen() const { return open_; }
    const std::string& path() const { return path_; }
    NativeFile fd() const { return fd_.get(); }
    // True while the path still leads to the directory held open.
    bool stillAtPath() const;
    // True when the directory lists no extended attribute (no default ACL
    // among them): a file made in it then inherits none either. Asked once.
    bool listsNoAttributes();
    // An entry was made, renamed or removed: flushed by flushEntries().
    void entriesChanged() { entriesChanged_ = true; }
    void flushEntries();
    void close();

  private:
    std::string path_;
    OsFile fd_;
    bool open_ = false;
    uint64_t device_ = 0;
    uint64_t inode_ = 0;
    // Open for lookups only: the process may look names up in it but not
    // read it.
    bool lookupOnly_ = false;
    bool entriesChanged_ = false;
    int bare_ = -1;  // -1: not asked yet
};

struct Target {
    std::string path;            // the file's host path
    std::string name;            // its last component
    std::string temporaryPath;   // the temporary name's host path, beside it
    std::string temporaryEntry;  // its last component
    std::string dosName;
    std::string temporaryName;
    CopyDirectory* dir = nullptr;
    RewriteBatch* batch = nullptr;
    // Whose check is asked just before the file is renamed over or removed:
    // its batch's, or, for a copy a batch's commit makes again alone, that
    // batch's still (the new copy's own entries must be flushed first).
    const RewriteBatch* checkedBy = nullptr;
};

// The original, open for reading (NO_FILE, errno set, when it cannot be:
// ENOENT when it is not there), and what it is.
NativeFile openOriginal(const Target& target, FileState& before);
// A read that said EAGAIN (a file system's lease, say) waits from then on.
void waitOnReads(NativeFile in);
// True while the name still holds the file as it was when it was read.
bool unchangedSince(const Target& target, NativeFile in, const FileState& before);
// The copy's descriptor: unnamed in the directory where the file system
// can, else created anew under the temporary name (`named`), a stale entry
// there removed first, never written through.
NativeFile createCopy(const Target& target, const FileState& before, bool& named);
// Null when the copy is made like the original (its owner, group, mode or
// security, attributes); else why not. `bare`: the copy inherited no
// attributes from its directory.
const char* makeCopyLikeOriginal(NativeFile in, NativeFile copy, const FileState& before,
                                 bool bare);
// Gives an unnamed copy the temporary name; a stale entry there (a link, a
// leftover copy) is removed, never written through. False with errno EEXIST
// when the name cannot be had; any other failure means copies are made
// under their temporary name from now on.
bool nameCopy(NativeFile copy, const Target& target);
// The copy, named and closed, takes the original's place.
bool renameOver(const Target& target);
// Unlinks the entry (the file or the temporary name) from the directory.
bool removeEntry(const Target& target, bool temporary);
// A stale entry at the temporary name goes, whatever became of the file:
// else the directory fills with them over the years.
void removeStaleTemporary(const Target& target) noexcept;
// True when a flush of the whole file system the copy lies on puts it on
// the disk with the others of a batch (a local disk; see file_systems.h).
bool onLocalFileSystem(NativeFile copy);
// Copies that may wait open for a batch's commit.
std::size_t mostWaitingCopies();
// For a removed file made again (remakeFile): the meta it had, given to the
// new file before anything is written into it; null, or why not.
const char* giveMeta(NativeFile fresh, const FileMeta& meta);
// The new file, complete, flushed and at its temporary name, takes the
// file's own name only where that name is still free: never over a file
// the host made there since. False with errno EEXIST when the name is
// taken; its temporary name is cleared either way by the caller. What of
// the meta would have kept it from being written or linked (the immutable
// and append-only flags) is given once it has its name; `fresh` may be
// closed on the way (a system that moves only closed files).
bool placeWhereFree(OsFile& fresh, const Target& target, const FileMeta& meta);

// What a batch holds of one rewrite until its commit.
struct PendingCopy {
    PendingCopy() = default;
    PendingCopy(const PendingCopy&) = delete;
    PendingCopy& operator=(const PendingCopy&) = delete;
    // A copy that did not take its file's place goes: unnamed, it vanishes
    // with its descriptor; named, its name is removed. The temporary name
    // of one that never got there is cleared of a stale entry.
    ~PendingCopy();
    Target target;
    FileState before{};
    OsFile out;  // none for a file to be removed
    bool named = false;
    bool placed = false;
    bool removal = false;
    Rewrite rewrite;
};

// Made again from what the file holds now, without a batch; `checkedBy`'s
// check is asked before its rename, as its batch's would be.
RewriteResult rewriteAt(std::string path, std::string_view dosName, std::string_view temporaryName,
                        const Rewrite& rewrite, RewriteBatch* batch,
                        const RewriteBatch* checkedBy = nullptr);

}  // namespace platform::detail

namespace platform {

// What a batch holds: its copies, and the directories they lie in.
struct RewriteBatch::Held {
    explicit Held(RewriteBatch& owner) : batch(owner) {}
    // The directory at hostDir, held open until the commit; null (errno
    // set) when there is none to open.
    detail::CopyDirectory* directory(const std::string& hostDir);
    // The directory was found replaced: a new one is opened at the next ask.
    void forget(detail::CopyDirectory* dir);
    // The host path a DOS name is tried under first (dosNameAsSpelled):
    // the batch's files lie in one directory, worked out once per commit.
    std::string asSpelled(std::string_view dosName);
    void forgetSpelling() { spelledDir.clear(); }
    bool holds(const std::string& hostPath) const;
    // True when the copy, of an original on the given device, lies on a
    // local file system.
    bool onLocalDisk(detail::NativeFile copy, uint64_t device);
    // Takes the copy (or the removal); commits when the batch is full.
    void add(std::unique_ptr<detail::PendingCopy> copy, std::size_t bytes);
    // A copy could not be made: the batch's other copies are given up too.
    void giveUpAll(const char* reason);
    void discard();
    bool flushAll();
    void findReplacedDirectories();
    void putInPlace(detail::PendingCopy& copy);
    void closeDirectories();

    RewriteBatch& batch;
    // Before the copies: each copy's directory outlives it.
    std::vector<std::unique_ptr<detail::CopyDirectory>> dirs;
    std::vector<std::unique_ptr<detail::PendingCopy>> pending;
    std::unordered_set<std::string_view> pendingPaths;  // into pending's targets
    std::size_t pendingBytes = 0;
    std::vector<std::pair<uint64_t, bool>> devices;          // local or not
    std::vector<const detail::CopyDirectory*> replacedDirs;  // found at the commit
    std::string kept;  // what a rewrite keeps of its file, until it goes into the copy
    // The DOS directory of the last name tried (empty: none) and its host path.
    std::string spelledDir;
    std::string spelledHostDir;
};

}  // namespace platform
