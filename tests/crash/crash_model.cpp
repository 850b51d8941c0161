// The crash model: a snapshot of the tree, the operations recorded on it,
// and a replay that keeps, for every file and directory, what is on the disk
// (flushed) apart from what the running system shows.
#include "crash_model.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace crashtest {

namespace fs = std::filesystem;

namespace {

// Works out which file trees a crash could leave behind. The constructor takes a snapshot of a
// directory tree, and the note methods append a FileOp for each change or flush that concerns it.
// Replay then plays those operations from the snapshot, holding flushed and visible state apart,
// and forEachCrashState shows the visitor the possible trees after each step. Several note methods
// look the result up with fstat or lstat, so they must be called after the real call has
// succeeded. This pointer names the one model that is recording, or is null.
CrashModel* gRecording = nullptr;

using Entries = std::map<std::string, std::map<std::string, InodeId>>;

// What a directory's entry for a directory in it stands for.
constexpr InodeId DIRECTORY = -2;

// The root directory is the empty string, so a name in it gets no leading slash.
std::string joined(const std::string& dir, const std::string& name) {
    return dir.empty() ? name : dir + "/" + name;
}

// Whether every directory on the way to dir has its entry in the one above.
bool reachable(const Entries& entries, const std::string& dir) {
    // The root needs no entry of its own, which also ends the recursion.
    if (dir.empty())
        return true;
    const std::size_t slash = dir.rfind('/');
    const std::string parent = slash == std::string::npos ? "" : dir.substr(0, slash);
    const std::string name = slash == std::string::npos ? dir : dir.substr(slash + 1);
    const auto names = entries.find(parent);
    if (names == entries.end())
        return false;
    const auto it = names->second.find(name);
    // For "a/b" this needs b marked as a directory in "a", and then a marked so in the root. A
    // name that stands for a file doesn't count.
    return it != names->second.end() && it->second == DIRECTORY && reachable(entries, parent);
}

// Device and inode number together identify a file whatever its name, so hard links, renames and
// open descriptors all lead to the same key.
std::pair<dev_t, ino_t> keyOf(const struct stat& st) {
    return {st.st_dev, st.st_ino};
}

std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void applyData(std::string& data, const FileOp& op) {
    // For a truncation the offset field holds the new length. The file may also grow by it, and
    // the added part is zero bytes.
    if (op.kind == FileOp::Kind::Truncate) {
        data.resize(static_cast<std::size_t>(op.offset), '\0');
        return;
    }
    const auto offset = static_cast<std::size_t>(op.offset);
    // A write beyond the end leaves a gap of zero bytes: two bytes written at offset 5 of a 3-byte
    // file make it 7 long, with bytes 3 and 4 zero.
    if (data.size() < offset + op.bytes.size())
        data.resize(offset + op.bytes.size(), '\0');
    data.replace(offset, op.bytes.size(), op.bytes);
}

// Entry changes are replayed so that one already on the disk may be
// replayed again without harm: a rename names the file it moved.
void applyEntry(Entries& entries, const FileOp& op) {
    switch (op.kind) {
        case FileOp::Kind::Link:
            // The assignment also replaces a file that had this name before.
            entries[op.dir][op.name] = op.inode;
            return;
        case FileOp::Kind::Unlink:
            entries[op.dir].erase(op.name);
            return;
        case FileOp::Kind::MakeDir:
            entries[op.dir][op.name] = DIRECTORY;
            // The lookup alone creates the new directory's empty map. If the map exists already it
            // is left as it is, so names flushed in the directory before its own entry are kept.
            entries[joined(op.dir, op.name)];
            return;
        case FileOp::Kind::Rename: {
            auto& from = entries[op.dir];
            const auto it = from.find(op.name);
            // The old name goes only if it still stands for the moved file. Say d1/a moves to
            // d2/b, a new d1/a is created and d1 is flushed: the rename is still pending, and
            // replaying it must not remove the new d1/a.
            if (it != from.end() && it->second == op.inode)
                from.erase(it);
            entries[op.toDir][op.toName] = op.inode;
            return;
        }
        default:
            return;
    }
}

// True once a flush of `dir` has put the whole change on the disk.
bool settledBy(const FileOp& op, const std::string& dir) {
    // A rename between two directories is not settled by a flush of either one; it stays pending
    // until a SyncAll.
    if (op.kind == FileOp::Kind::Rename)
        return op.dir == dir && op.toDir == dir;
    return op.dir == dir;
}

}  // namespace

// The disk and the running system side by side, one operation at a time.
struct CrashModel::Replay {
    // One file's bytes, as flushed and as the running system sees them. The position in nodes is
    // the file's InodeId.
    struct Node {
        std::string durable;
        std::string live;
    };
    // A reference to the model's own list, so the model has to outlive the replay.
    const std::vector<FileOp>& ops;
    std::vector<Node> nodes;
    Entries durableEntries;
    Entries liveEntries;
    std::vector<std::size_t> pendingWrites;   // op indices, in order
    std::vector<std::size_t> pendingEntries;  // op indices, in order

    // The snapshot counts as fully flushed: both sides start equal and nothing is pending. Files
    // created during the recording have a node from the start too, empty and without a name until
    // their Link is applied.
    Replay(const CrashModel& model)
        : ops(model.ops_),
          durableEntries(model.initialEntries_),
          liveEntries(model.initialEntries_) {
        for (const std::string& data : model.initialData_)
            nodes.push_back({data, data});
    }

    void apply(std::size_t index) {
        const FileOp& op = ops[index];
        switch (op.kind) {
            case FileOp::Kind::Write:
            case FileOp::Kind::Truncate:
                // Only the live bytes change here; the durable ones wait for a flush, and until
                // then the write stays on the pending list.
                applyData(nodes[op.inode].live, op);
                pendingWrites.push_back(index);
                return;
            case FileOp::Kind::SyncFile:
                // Flushing a file settles its bytes but not its name, so a new file can be flushed
                // and still be missing after a crash because its directory was not.
                nodes[op.inode].durable = nodes[op.inode].live;
                std::erase_if(pendingWrites,
                              [&](std::size_t i) { return ops[i].inode == op.inode; });
                return;
            case FileOp::Kind::SyncDir:
                // This covers the names in this one directory, neither the bytes of its files nor
                // the names in its subdirectories.
                durableEntries[op.dir] = liveEntries[op.dir];
                std::erase_if(pendingEntries,
                              [&](std::size_t i) { return settledBy(ops[i], op.dir); });
                return;
            case FileOp::Kind::SyncAll:
                for (Node& node : nodes)
                    node.durable = node.live;
                durableEntries = liveEntries;
                pendingWrites.clear();
                pendingEntries.clear();
                return;
            default:
                // Link, Unlink, MakeDir and Rename end up here; they change names and no bytes.
                applyEntry(liveEntries, op);
                pendingEntries.push_back(index);
                return;
        }
    }

    // Builds path to contents from the entries, with data indexed by InodeId, so the caller
    // decides whether live or crash-time bytes are used. Directories add nothing themselves, and
    // an empty one leaves no trace in the tree.
    static Tree treeOf(const Entries& entries, const std::vector<const std::string*>& data) {
        Tree tree;
        for (const auto& [dir, names] : entries) {
            // Files in a directory whose own entry was lost can't be reached by any path, so they
            // are left out even if their names were flushed.
            if (!reachable(entries, dir))
                continue;
            for (const auto& [name, inode] : names) {
                if (inode != DIRECTORY)
                    tree[joined(dir, name)] = *data[inode];
            }
        }
        return tree;
    }

    Tree live() const {
        std::vector<const std::string*> data;
        for (const Node& node : nodes)
            data.push_back(&node.live);
        return treeOf(liveEntries, data);
    }

    // Every combination of a prefix of the unflushed writes and a prefix of
    // the unflushed entry changes.
    void crashStates(std::size_t opsDone, const std::function<void(const CrashState&)>& visit) {
        // Working on copies leaves the replay's durable state untouched for the next operation.
        std::vector<std::string> kept;
        for (const Node& node : nodes)
            kept.push_back(node.durable);
        // These pointers stay valid because kept gets no further elements; the writes applied
        // below alter its strings in place and show through them.
        std::vector<const std::string*> data;
        for (const std::string& bytes : kept)
            data.push_back(&bytes);
        // Each turn adds one more write to kept, so the writes build up. Two pending writes and
        // three pending entry changes give 3 * 4 = 12 states, the first of them with the flushed
        // state alone.
        for (std::size_t writes = 0; writes <= pendingWrites.size(); ++writes) {
            if (writes > 0) {
                const FileOp& op = ops[pendingWrites[writes - 1]];
                applyData(kept[op.inode], op);
            }
            // Entry changes build up within the inner loop, so each number of writes has to start
            // again from the flushed entries.
            Entries entries = durableEntries;
            for (std::size_t changes = 0; changes <= pendingEntries.size(); ++changes) {
                if (changes > 0)
                    applyEntry(entries, ops[pendingEntries[changes - 1]]);
                visit({opsDone, writes, changes, treeOf(entries, data)});
            }
        }
    }
};

CrashModel::CrashModel(std::string root) : root_(fs::path(root).lexically_normal().string()) {
    // Relative names are cut off after root_ plus "/", which a trailing slash would upset. A root
    // of "/" itself is kept.
    while (root_.size() > 1 && root_.back() == '/')
        root_.pop_back();
    // Registers a directory under its key, so that noteSync can recognise a descriptor of it, and
    // creates its entry map even if nothing is in it.
    const auto noteDir = [this](const fs::path& path, const std::string& relative) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            throw std::runtime_error("cannot stat " + path.string());
        dirs_[keyOf(st)] = relative;
        initialEntries_[relative];
    };
    noteDir(root_, "");
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root_)) {
        const fs::path relative = entry.path().lexically_relative(root_);
        // is_directory follows symbolic links, so a link to a directory has to be ruled out
        // separately.
        if (entry.is_directory() && !entry.is_symlink()) {
            noteDir(entry.path(), relative.generic_string());
            initialEntries_[relative.parent_path().generic_string()][relative.filename().string()] =
                DIRECTORY;
            continue;
        }
        struct stat st {};
        // lstat looks at the link and not its target, so symbolic links are skipped along with
        // devices, sockets and the like.
        if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        // A second hard link finds its key present and takes over the same InodeId, and the bytes
        // are read once. A new id is the size of initialData_ before the push, which makes it the
        // index of the file's bytes.
        auto [it, added] = inodes_.emplace(keyOf(st), static_cast<InodeId>(initialData_.size()));
        if (added)
            initialData_.push_back(readBytes(entry.path()));
        initialEntries_[relative.parent_path().generic_string()][relative.filename().string()] =
            it->second;
    }
}

// Without this gRecording could go on pointing to a destroyed model.
CrashModel::~CrashModel() {
    stopRecording();
}

void CrashModel::startRecording() {
    gRecording = this;
}

void CrashModel::stopRecording() {
    // A model that isn't the one recording must not end another model's recording.
    if (gRecording == this)
        gRecording = nullptr;
}

CrashModel* recordingModel() {
    return gRecording;
}

// Plays the first opsDone operations and returns what the running system would show. A number
// beyond the end means all of them.
Tree CrashModel::liveTree(std::size_t opsDone) const {
    Replay replay(*this);
    for (std::size_t i = 0; i < opsDone && i < ops_.size(); ++i)
        replay.apply(i);
    return replay.live();
}

void CrashModel::forEachCrashState(const std::function<void(const CrashState&)>& visit) const {
    Replay replay(*this);
    // The loop runs once more than there are operations, since the crash may also come before the
    // first. One replay is carried along, so each turn applies just the newest operation.
    for (std::size_t done = 0; done <= ops_.size(); ++done) {
        if (done > 0)
            replay.apply(done - 1);
        replay.crashStates(done, visit);
    }
}

// Uses the same form as the replayed trees, regular files by path relative to the root, so a real
// directory can be compared with a modelled one.
Tree CrashModel::readTree(const std::string& root) {
    Tree tree;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file() && !entry.is_symlink())
            tree[entry.path().lexically_relative(root).generic_string()] = readBytes(entry.path());
    }
    return tree;
}

std::string CrashModel::pathOf(const std::string& dir, const std::string& name) const {
    return dir.empty() ? name : dir + "/" + name;
}

std::string CrashModel::describe(std::size_t opIndex) const {
    // at() throws std::out_of_range for an index past the recorded operations.
    const FileOp& op = ops_.at(opIndex);
    std::string text = op.call + " " + pathOf(op.dir, op.name);
    if (op.kind == FileOp::Kind::Rename)
        text += " -> " + pathOf(op.toDir, op.toName);
    return text;
}

// Splits a path into its directory and name relative to the root, or gives nothing for the root
// itself and for paths outside it. With the root /tmp/t, /tmp/t/a/b becomes "a" and "b", while
// /tmp/x becomes "../x" and is refused.
std::optional<std::pair<std::string, std::string>> CrashModel::placeOf(const char* path) const {
    fs::path full(path);
    if (full.is_relative()) {
        std::array<char, PATH_MAX> cwd{};
        if (::getcwd(cwd.data(), cwd.size()) == nullptr)
            return std::nullopt;
        full = fs::path(cwd.data()) / full;
    }
    // This works on the text alone, so ".." is folded away without following symbolic links, and a
    // path that no longer exists can still be placed.
    const fs::path relative = full.lexically_normal().lexically_relative(root_);
    const std::string text = relative.generic_string();
    if (text.empty() || text == "." || text.starts_with(".."))
        return std::nullopt;
    std::string dir = relative.parent_path().generic_string();
    return std::make_pair(dir, relative.filename().string());
}

std::optional<InodeId> CrashModel::inodeOf(int fd) const {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    // A file that was neither in the snapshot nor noted as created is unknown, and by this the
    // callers drop writes and flushes that don't concern the tree.
    const auto it = inodes_.find(keyOf(st));
    if (it == inodes_.end())
        return std::nullopt;
    return it->second;
}

InodeId CrashModel::freshInode(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return -1;
    const auto id = static_cast<InodeId>(initialData_.size());
    initialData_.push_back("");
    // The file system may give a deleted file's inode number to a new one, so the key is
    // overwritten here. Operations already recorded keep the old id and still mean the old file.
    inodes_[keyOf(st)] = id;
    return id;
}

namespace {

// The file's name now, relative to the root, for messages only.
std::string nameOfFd(int fd, const std::string& root) {
    std::array<char, 64> link{};
    std::snprintf(link.data(), link.size(), "/proc/self/fd/%d", fd);
    std::array<char, PATH_MAX> target{};
    // readlink adds no terminating zero, so the length it returns is what bounds the string below.
    const ssize_t n = ::readlink(link.data(), target.data(), target.size() - 1);
    if (n <= 0)
        return "?";
    const std::string path(target.data(), static_cast<std::size_t>(n));
    // The slash is part of the test so that with the root /tmp/t a file in /tmp/t2 isn't taken for
    // one inside.
    return path.starts_with(root + "/") ? path.substr(root.size() + 1) : path;
}

}  // namespace

void CrashModel::noteCreated(int fd, const char* path, bool tmpFile) {
    const auto place = placeOf(path);
    if (!place)
        return;
    const InodeId inode = freshInode(fd);
    // A temporary file has an id by now but no name, so no Link is recorded; noteLink can give it
    // one later, and writes to it are recorded in the meantime.
    if (inode < 0 || tmpFile)
        return;
    FileOp op;
    op.kind = FileOp::Kind::Link;
    op.call = "open(O_CREAT)";
    op.inode = inode;
    op.dir = place->first;
    op.name = place->second;
    ops_.push_back(op);
}

void CrashModel::noteTruncated(int fd, int64_t length, const char* call) {
    const auto inode = inodeOf(fd);
    if (!inode)
        return;
    FileOp op;
    op.kind = FileOp::Kind::Truncate;
    op.call = call;
    op.inode = *inode;
    // The new length travels in offset, where applyData expects it.
    op.offset = length;
    op.name = nameOfFd(fd, root_);
    ops_.push_back(op);
}

void CrashModel::noteWrite(int fd, int64_t offset, const void* bytes, std::size_t count,
                           const char* call) {
    const auto inode = inodeOf(fd);
    if (!inode)
        return;
    FileOp op;
    op.kind = FileOp::Kind::Write;
    op.call = call;
    op.inode = *inode;
    op.offset = offset;
    // The bytes are copied, since the caller may reuse its buffer long before the replay.
    op.bytes.assign(static_cast<const char*>(bytes), count);
    // This is already the whole path relative to the root, so dir stays empty and describe prints
    // the name as it is.
    op.name = nameOfFd(fd, root_);
    ops_.push_back(op);
}

// The tree lies on one file system: a flush of the one a descriptor under
// it lies on flushes all of it.
void CrashModel::noteSyncAll(int fd, const char* call) {
    if (!inodeOf(fd))
        return;
    FileOp op;
    op.kind = FileOp::Kind::SyncAll;
    op.call = call;
    op.name = nameOfFd(fd, root_);
    ops_.push_back(op);
}

void CrashModel::noteSync(int fd, const char* call) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return;
    FileOp op;
    op.call = call;
    // Files and directories are flushed through the same call, but a directory flush settles names
    // and a file flush settles bytes, so the descriptor's type decides which is recorded.
    if (S_ISDIR(st.st_mode)) {
        const auto it = dirs_.find(keyOf(st));
        if (it == dirs_.end())
            return;
        op.kind = FileOp::Kind::SyncDir;
        op.dir = it->second;
        op.name = ".";
    } else {
        const auto inode = inodeOf(fd);
        if (!inode)
            return;
        op.kind = FileOp::Kind::SyncFile;
        op.inode = *inode;
        op.name = nameOfFd(fd, root_);
    }
    ops_.push_back(op);
}

void CrashModel::noteLink(const char* newPath, const char* call) {
    const auto place = placeOf(newPath);
    struct stat st {};
    // The new name must exist by now: it is looked up to learn which known file it stands for, so
    // the old path isn't needed.
    if (!place || ::lstat(newPath, &st) != 0)
        return;
    const auto it = inodes_.find(keyOf(st));
    if (it == inodes_.end())
        return;
    FileOp op;
    op.kind = FileOp::Kind::Link;
    op.call = call;
    op.inode = it->second;
    op.dir = place->first;
    op.name = place->second;
    ops_.push_back(op);
}

// The name alone is enough, because the replay erases the entry by name. The file keeps its id, so
// writes through a descriptor still open are recorded as before.
void CrashModel::noteUnlink(const char* path, const char* call) {
    const auto place = placeOf(path);
    if (!place)
        return;
    FileOp op;
    op.kind = FileOp::Kind::Unlink;
    op.call = call;
    op.dir = place->first;
    op.name = place->second;
    ops_.push_back(op);
}

void CrashModel::noteRename(const char* from, const char* to, const char* call) {
    const auto source = placeOf(from);
    const auto target = placeOf(to);
    // A move out of the tree looks like a removal from inside; if both ends lie outside, nothing
    // is recorded.
    if (!target) {
        if (source)
            noteUnlink(from, call);
        return;
    }
    struct stat st {};
    // After the rename the target name leads to the moved file, which gives the id that applyEntry
    // needs to tell it from a later file under the old name.
    if (::lstat(to, &st) != 0)
        return;
    const auto it = inodes_.find(keyOf(st));
    if (it == inodes_.end())
        return;
    FileOp op;
    op.call = call;
    op.inode = it->second;
    // A file coming from outside has no old entry to remove, so the move is recorded as a plain
    // Link.
    if (!source) {
        op.kind = FileOp::Kind::Link;
        op.dir = target->first;
        op.name = target->second;
    } else {
        op.kind = FileOp::Kind::Rename;
        op.dir = source->first;
        op.name = source->second;
        op.toDir = target->first;
        op.toName = target->second;
    }
    ops_.push_back(op);
}

void CrashModel::noteMakeDir(const char* path, const char* call) {
    const auto place = placeOf(path);
    struct stat st {};
    if (!place || ::lstat(path, &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    // Registered at once, so that a later flush of the new directory is recognised by noteSync.
    // The assignment also replaces an old directory that had the same inode number.
    dirs_[keyOf(st)] = pathOf(place->first, place->second);
    FileOp op;
    op.kind = FileOp::Kind::MakeDir;
    op.call = call;
    op.dir = place->first;
    op.name = place->second;
    ops_.push_back(op);
}

}  // namespace crashtest
