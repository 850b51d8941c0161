// Rewriting an existing host file in one safe step: the new contents are
// written to a new file beside it (unnamed where the file system allows it,
// so a killed run leaves nothing behind), given the original's owner, group
// and permission bits, flushed to the disk, and only then renamed over the
// original, after which the directory is flushed too. The original is never
// written, and any failure leaves it exactly as it was.
#pragma once

#include <functional>
#include <string>
#include <string_view>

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

// New contents from the old; an empty result removes the file. It may be
// called more than once: when the file changes while its copy is made (the
// host BBS appends a message), the copy is thrown away and made again from
// the new contents, a few times at most.
using Rewrite = std::function<std::string(std::string_view original)>;

// `temporaryName` is the DOS name the copy is given while it is linked in;
// a stale entry of that name (a link, a leftover file) is removed, never
// written through.
RewriteResult rewriteFile(std::string_view dosName, std::string_view temporaryName,
                          const Rewrite& rewrite);

namespace faults {
// Called after the copy is on the disk and before the original is checked
// for changes and replaced: a test's stand-in for a host writing at that
// moment. Empty: none.
void beforeRewriteReplace(std::function<void()> hook);
// The next copies are made under their temporary name, as on a file system
// without unnamed files.
void disableUnnamedCopies(bool disabled);
}  // namespace faults

}  // namespace platform
