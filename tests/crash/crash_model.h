// What a crash keeps of a directory tree that a program changes: the file
// operations the program makes under the tree are recorded as they happen
// (see syscall_recorder.cpp), and for a crash after any number of them the
// states the disk may then hold are computed. Nothing is assumed beyond what
// the system promises: data written to a file survives once the file is
// flushed (fsync, fdatasync), an entry made, renamed or removed in a
// directory survives once that directory is flushed, and a flush of the
// whole file system (syncfs) puts every write and every entry change made
// before it on the disk; anything not yet
// flushed may be lost. The unflushed writes, and the unflushed entry
// changes, are taken as surviving up to some point in the order they were
// made (none, all, and each prefix in between), in every combination.
// A directory made while recording is an entry of the directory it is in
// like any other: until that one is flushed, a crash may lose it and all
// that was put in it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace crashtest {

using InodeId = int;

struct FileOp {
    enum class Kind { Write, Truncate, SyncFile, SyncDir, SyncAll, Link, Unlink, Rename, MakeDir };
    Kind kind = Kind::Write;
    std::string call;  // the system call that made it, for messages
    InodeId inode = -1;
    int64_t offset = 0;  // Write: where; Truncate: the new length
    std::string bytes;   // Write
    std::string dir;     // Link, Unlink, Rename (from), SyncDir, MakeDir: relative to the root
    std::string name;
    std::string toDir;  // Rename
    std::string toName;
};

// Regular files by their path relative to the root ("GTMSGS/00001.MES").
using Tree = std::map<std::string, std::string>;

// One state a crash may leave: how many of the unflushed writes and of the
// unflushed entry changes survived.
struct CrashState {
    std::size_t opsDone = 0;
    std::size_t writesKept = 0;
    std::size_t entryChangesKept = 0;
    Tree tree;
};

class CrashModel {
  public:
    // Everything under root as it stands now is taken to be on the disk.
    explicit CrashModel(std::string root);
    ~CrashModel();
    CrashModel(const CrashModel&) = delete;
    CrashModel& operator=(const CrashModel&) = delete;

    // While recording, the file operations under the root are noted. One
    // model records at a time.
    void startRecording();
    void stopRecording();

    const std::vector<FileOp>& ops() const { return ops_; }
    // The tree as the program left it after `opsDone` operations, every
    // change kept (what the running system shows).
    Tree liveTree(std::size_t opsDone) const;
    // Calls visit with every state a crash after each number of operations
    // may leave, from 0 to all of them.
    void forEachCrashState(const std::function<void(const CrashState&)>& visit) const;
    // The regular files under root as the disk holds them now.
    static Tree readTree(const std::string& root);
    // "write GTMSGS/00001.MES" and the like, for messages.
    std::string describe(std::size_t opIndex) const;

    // Called by the recorder after a call succeeded.
    void noteCreated(int fd, const char* path, bool tmpFile);
    void noteTruncated(int fd, int64_t length, const char* call);
    void noteWrite(int fd, int64_t offset, const void* bytes, std::size_t count, const char* call);
    void noteSync(int fd, const char* call);
    // A flush of the file system that fd lies on.
    void noteSyncAll(int fd, const char* call);
    void noteLink(const char* newPath, const char* call);
    void noteUnlink(const char* path, const char* call);
    void noteRename(const char* from, const char* to, const char* call);
    void noteMakeDir(const char* path, const char* call);

  private:
    struct Replay;

    std::string root_;
    std::map<std::pair<dev_t, ino_t>, InodeId> inodes_;
    std::map<std::pair<dev_t, ino_t>, std::string> dirs_;
    std::vector<std::string> initialData_;  // by InodeId; new files start empty
    std::map<std::string, std::map<std::string, InodeId>> initialEntries_;  // dir -> name -> inode
    std::vector<FileOp> ops_;

    InodeId freshInode(int fd);
    std::optional<InodeId> inodeOf(int fd) const;
    // The directory (relative to the root) and name of a path, or nullopt
    // when it lies outside the root.
    std::optional<std::pair<std::string, std::string>> placeOf(const char* path) const;
    std::string pathOf(const std::string& dir, const std::string& name) const;
};

// The model being recorded into, or nullptr.
CrashModel* recordingModel();

}  // namespace crashtest
