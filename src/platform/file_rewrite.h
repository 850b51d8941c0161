// Rewriting an existing host file in one safe step: the new contents are
// written to a new file beside it (unnamed where the file system allows it,
// until it is complete), given the original's owner, group, permission bits
// and extended attributes (its ACL among them), flushed to the disk, given
// the temporary name and only then renamed over the original, after which
// the directory is flushed too (at once, or once at the end of a series of
// rewrites). The original is never written, and any failure leaves it
// exactly as it was. A run killed between the copy's naming and its rename
// leaves it at the temporary name, which the next rewrite or removal of
// that file clears first.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class RewriteOutcome {
    Replaced,   // the new contents took the original's place
    Removed,    // the new contents were empty: the file is gone
    Unchanged,  // the new contents were the old: nothing written
    Missing,    // there was no file of that name: nothing done
    Failed,     // nothing changed; `reason` says why
};

struct RewriteResult {
    RewriteOutcome outcome = RewriteOutcome::Failed;
    std::string reason;  // for Failed: a short English phrase
};

// New contents from the old, made as the original is read, a stretch at a
// time, so that no file is ever held whole: a text file of any size is
// rewritten in the same few hundred kilobytes. The new contents are the old
// less some of its bytes, so contents of the original's length are the
// original itself; empty ones remove the file.
class Cut {
  public:
    virtual ~Cut() = default;
    // The next stretch of the original; what is kept of it, or of stretches
    // before it, is appended to `kept`.
    virtual void take(std::string_view stretch, std::string& kept) = 0;
    // The original has ended: what is still held back goes to `kept`.
    virtual void finish(std::string& kept) = 0;
};

// A fresh cut for each try: when the file changes while its copy is made
// (the host BBS appends a message), the copy is thrown away and made again
// from the new contents, a few times at most.
using Rewrite = std::function<std::unique_ptr<Cut>()>;

// The directories whose entries a series of rewrites changed, flushed once
// each at the end instead of after every rename. Each file's data is on the
// disk before its rename, so a crash before the flush leaves each file its
// old or its new version, as one right after every rename would: what the
// flush adds is only that the renames themselves survive, and for a scan
// that rewrites thousands of files in one directory that is worth one flush,
// not thousands. Flushed on destruction at the latest.
class DirectorySyncs {
  public:
    DirectorySyncs() = default;
    ~DirectorySyncs() { syncAll(); }
    DirectorySyncs(const DirectorySyncs&) = delete;
    DirectorySyncs& operator=(const DirectorySyncs&) = delete;

    void note(const std::string& hostDir);
    void syncAll();

  private:
    std::vector<std::string> dirs_;
};

// `temporaryName` is the DOS name the copy is given while it is linked in;
// a stale entry of that name (a link, a leftover file) is removed whenever
// the file is found (whatever becomes of it), never written through. With `syncs` the directory's
// flush is left to them; without, it follows the rename at once.
RewriteResult rewriteFile(std::string_view dosName, std::string_view temporaryName,
                          const Rewrite& rewrite, DirectorySyncs* syncs = nullptr);

namespace faults {
// Called after the copy is on the disk and before the original is checked
// for changes and replaced: a test's stand-in for a host writing at that
// moment. Empty: none.
void beforeRewriteReplace(std::function<void()> hook);
// The next copies are made under their temporary name, as on a file system
// without unnamed files.
void disableUnnamedCopies(bool disabled);
// The original is read, and the new contents held back before a copy is
// made, in stretches of this many bytes instead of the usual ones (0: the
// usual): a test reaches every path of a large file with a small one.
void rewriteInStretchesOf(std::size_t bytes);
}  // namespace faults

}  // namespace platform
