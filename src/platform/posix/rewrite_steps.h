// The steps a rewrite is made of, shared by a lone rewrite (file_rewrite.cpp)
// and a batch of them (rewrite_batch.cpp): the directory the copy is made
// in, held open; the copy's creation, naming and rename; and what a batch
// holds of a copy until its commit.
//
// Every name is looked up from the directory's own descriptor, not along the
// whole path each time: the purge renames thousands of files in one
// directory. Before names change there, the directory is checked to be
// still the one at its path, so a directory the host replaced meanwhile is
// noticed as a changed file would be.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/file_rewrite.h"

namespace platform::detail {

class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    void reset(int fd = -1);
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

// A directory the copies are made in, open for the lookups of its names.
class CopyDirectory {
  public:
    CopyDirectory() = default;
    CopyDirectory(const CopyDirectory&) = delete;
    CopyDirectory& operator=(const CopyDirectory&) = delete;
    ~CopyDirectory() { flushEntries(); }
    // False (errno set) when there is no directory at the path to open.
    bool open(const std::string& hostPath);
    bool isOpen() const { return fd_.ok(); }
    const std::string& path() const { return path_; }
    int fd() const { return fd_.get(); }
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
    Fd fd_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    // O_PATH only: the process may look names up in it but not read it.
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
};

// True while the name still holds the file as it was when it was read.
bool unchangedSince(const Target& target, const struct stat& before);
// The copy's descriptor: unnamed in the directory where the file system
// can, else created anew under the temporary name (`named`). An unnamed
// copy is made with the original's permission bits, since nobody can open
// it before it is given the rest; a named one with the owner's alone.
int createCopy(const Target& target, mode_t originalMode, bool& named);
// Gives an unnamed copy the temporary name; a stale entry there (a link, a
// leftover copy) is removed, never written through.
bool nameCopy(int fd, const Target& target);
bool renameOver(const Target& target);
// Unlinks the entry (the file or the temporary name) from the directory.
bool removeEntry(const Target& target, bool temporary);
// A stale entry at the temporary name goes, whatever became of the file:
// else the directory fills with them over the years.
void removeStaleTemporary(const Target& target) noexcept;

bool syncData(int fd);
bool syncFileSystem(int fd);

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
    struct stat before {};
    Fd out;  // none for a file to be removed
    bool named = false;
    bool placed = false;
    bool removal = false;
    Rewrite rewrite;
};

// Made again from what the file holds now, without a batch.
RewriteResult rewriteAt(std::string path, std::string_view dosName, std::string_view temporaryName,
                        const Rewrite& rewrite, RewriteBatch* batch);

}  // namespace platform::detail

namespace platform {

// What a POSIX batch holds: its copies, and the directories they lie in.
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
    // True when fd, on the given device, lies on a local file system.
    bool onLocalDisk(int fd, dev_t device);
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
    std::vector<std::pair<dev_t, bool>> devices;             // local or not
    std::vector<const detail::CopyDirectory*> replacedDirs;  // found at the commit
    std::string kept;  // what a rewrite keeps of its file, until it goes into the copy
    // The DOS directory of the last name tried (empty: none) and its host path.
    std::string spelledDir;
    std::string spelledHostDir;
};

}  // namespace platform
