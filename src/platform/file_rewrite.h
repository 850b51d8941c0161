// Rewriting an existing host file in one safe step: the new contents are
// written to a new file beside it (unnamed where the file system allows it,
// until it is complete), given the original's owner, group, permission bits
// and extended attributes (its ACL among them), flushed to the disk (alone,
// or with the other copies of a batch), given the temporary name and only
// then renamed over the original, after which the directory is flushed too
// (at once, or once for a batch of rewrites). The original is never
// written, and any failure leaves it exactly as it was. A run killed
// between a copy's naming and its rename leaves it at the temporary name,
// which the next rewrite or removal of that file clears, and so does a look
// for such leftovers in their directory (removeLeftoverCopies).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

enum class RewriteOutcome {
    Replaced,   // the new contents took the original's place
    Removed,    // the new contents were empty: the file is gone
    Unchanged,  // the new contents were the old: nothing written
    Batched,    // the copy is made and takes the file's place at its batch's commit
    Held,       // nothing changed: the batch's check before any change said no
    Missing,    // there was no file of that name: nothing done
    Failed,     // nothing changed; `reason` says why
};

// The reason a rewrite gives up a file the host BBS kept changing while its
// copy was made: the host's own doing, as its rules allow. Every other
// reason is a refusal of the system (a file that cannot be read, a full
// disk, an owner or mode that cannot be given, ...).
inline constexpr char HOST_KEPT_CHANGING[] = "it kept changing while it was copied";
inline bool leftForTheHost(std::string_view reason) {
    return reason == HOST_KEPT_CHANGING;
}

struct RewriteResult {
    RewriteOutcome outcome = RewriteOutcome::Failed;
    std::string reason;  // for Failed: a short English phrase
};

// New contents from the old, made as the original is read, a stretch at a
// time, so that no file is ever held whole: a text file of any size is
// rewritten in the same few hundred kilobytes. The new contents are the old
// with some of its bytes left out (a purge's cut) or with bytes put in
// among them (an undo putting cut blocks back); empty ones remove the file.
class Cut {
  public:
    virtual ~Cut() = default;
    // The next stretch of the original; what is kept of it, or of stretches
    // before it, is appended to `kept`, and so is what is put in among them.
    virtual void take(std::string_view stretch, std::string& kept) = 0;
    // The original has ended: what is still held back goes to `kept`.
    virtual void finish(std::string& kept) = 0;
    // Asked after finish(): true when the new contents are the original
    // itself, so that nothing need be written. A cut that only leaves bytes
    // out, or only puts bytes in, changed nothing when the lengths agree; a
    // cut that may do both says so itself.
    virtual bool leftAsItWas(uint64_t originalBytes, uint64_t newBytes) const {
        return originalBytes == newBytes;
    }
    // Asked after finish(): a phrase when the original was not what the cut
    // was made for (an undo's blocks go back only into the very file the run
    // left): the copy is thrown away and the file left as it is, the phrase
    // the reason. Null when the copy may take the file's place.
    virtual const char* refusal() const { return nullptr; }
};

// A fresh cut for each try: when the file changes while its copy is made
// (the host BBS appends a message), the copy is thrown away and made again
// from the new contents, a few times at most.
using Rewrite = std::function<std::unique_ptr<Cut>()>;

// A series of rewrites (one scan's purges of an area) that share their
// flushes. The directories whose entries they changed are flushed once each
// at the end instead of after every rename: each file's data is on the disk
// before its rename, so a crash before the flush leaves each file its old or
// its new version, as one right after every rename would.
//
// On a local file system (the list of file_systems.h) the copies themselves
// are flushed together too: each is written and kept, unnamed and open, and
// at the commit one syncfs puts them all on the disk, after which each file
// is checked again (and made again, alone, if the host changed it) and the
// copies are renamed over their files one by one. A commit comes when the
// batch holds a few hundred copies or 64 MiB, and when the caller asks; a
// file found empty waits there too, and is removed at the commit. A
// copy that cannot be written (a full disk) or a flush that fails gives up
// every copy of the batch, each original left as it was and named through
// the failure note. Elsewhere (FUSE, network mounts, where a flush of the
// whole file system is no flush of these files) each copy is flushed on its
// own and renamed at once, as without a batch.
//
// What is not committed is given up on destruction: only the caller knows
// whether the copies may still take their files' places.
class RewriteBatch {
  public:
    // dosName of the file left as it was, and why (a short English phrase).
    using FailureNote = std::function<void(std::string_view dosName, const std::string& reason)>;

    explicit RewriteBatch(FailureNote onFailure = {});
    ~RewriteBatch();
    RewriteBatch(const RewriteBatch&) = delete;
    RewriteBatch& operator=(const RewriteBatch&) = delete;

    // Asked before any file of the batch is renamed over or removed (once
    // for all that wait, before each one that does not, and before each
    // copy the commit makes again alone because the host changed its file);
    // false leaves them all as they are. The caller's own note says why.
    void beforeChanges(std::function<bool()> check) { check_ = std::move(check); }
    // Told of each file of the batch as it changes: its new contents took
    // its place (Replaced), or it was found empty and removed (Removed). At
    // the commit, one by one, for what waited there; at once for what did
    // not (off a local disk).
    using ChangeNote = std::function<void(std::string_view dosName, RewriteOutcome outcome)>;
    void afterEachChange(ChangeNote note) { onChange_ = std::move(note); }
    // Every copy made so far takes its file's place, and every file found
    // empty is removed; then the directories are flushed.
    void commit();
    // Every copy made so far is given up; the originals stay as they are.
    void discard();
    // True while copies wait for the commit.
    bool waiting() const;

    // For rewriteFile: what the batch holds (its copies and their
    // directories, rewrite_steps.h), and its notes.
    struct Held;
    Held& held() { return *held_; }
    bool mayChange() const { return !check_ || check_(); }
    void failed(std::string_view dosName, const std::string& reason) const;
    void changed(std::string_view dosName, RewriteOutcome outcome) const;

  private:
    FailureNote onFailure_;
    ChangeNote onChange_;
    std::function<bool()> check_;
    std::unique_ptr<Held> held_;
};

// `temporaryName` is the DOS name the copy is given while it is linked in,
// in the file's own directory; a stale entry of that name (a link, a
// leftover file) is removed whenever the file is found (whatever becomes of
// it: by the link that needs the name, or on its own), never written
// through. With a batch the flushes are left to it (see above); without,
// the copy is flushed before its rename and the directory right after it.
RewriteResult rewriteFile(std::string_view dosName, std::string_view temporaryName,
                          const Rewrite& rewrite, RewriteBatch* batch = nullptr);

// A text file the run removed, made again by an undo: the bytes it held, as
// a new file beside the name (never through a link), given the meta it had
// (owner, group, mode, inode flags or attributes, extended attributes with
// the ACL), flushed to the disk, and only then linked in, where the name is
// still free: the host may have made a file of that name since, and that
// one stays. Then the directory is flushed.
enum class RemakeOutcome {
    Made,       // the file is there again
    NameTaken,  // something lies at the name now: nothing done
    Failed,     // nothing done; `reason` says why
};
struct RemakeResult {
    RemakeOutcome outcome = RemakeOutcome::Failed;
    std::string reason;
};
struct FileMeta;
RemakeResult remakeFile(std::string_view dosName, std::string_view temporaryName,
                        std::string_view bytes, const FileMeta& meta);

// A moment as the file system stamps the files it changes: a file made or
// changed after the stamp was taken carries it or a later one. Only the
// backend reads its ticks.
struct FileStamp {
    int64_t ticks = 0;
};
FileStamp fileStampNow();

// One entry removeLeftoverCopies came upon.
struct LeftoverCopy {
    std::string dosName;
    int error = 0;  // 0: removed; else the errno of the failed removal
};

// The copies of rewrites that never ended: a run killed between a copy's
// naming and its rename leaves it at its temporary name beside the whole
// original, and no later rewrite of that file may ever come. Every entry of
// the DOS directory whose name `isCopyName` accepts and that was last changed
// (its data and its inode both) before `before` is unlinked: never opened
// and never followed (a symlink goes as a link, its target untouched), a
// directory left alone. An entry changed since `before` (a copy a run is
// making now) stays. A directory that cannot be listed gives nothing.
std::vector<LeftoverCopy> removeLeftoverCopies(std::string_view dosDirectory,
                                               bool (*isCopyName)(std::string_view name),
                                               FileStamp before);

}  // namespace platform
