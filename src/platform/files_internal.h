// Pieces shared by the file layer's sources and nobody else: the note
// through which our own changes to a directory keep its cached listing
// current, and what each system gives the record file.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/run_lock.h"

namespace platform::detail {

// Brackets one change we make to a directory entry (create, remove, rename
// in or out). A directory listing that was current just before the change is
// brought up to date in place, instead of being read again at the next
// lookup that misses: the purge creates and renames files in directories of
// thousands every time it runs.
class NameChangeNote {
  public:
    explicit NameChangeNote(const std::string& hostPath);
    // Call once the change is over, whether it worked or not: the listing
    // takes the name as the directory now holds it.
    void done();

  private:
    std::string dir_;
    std::string name_;
    bool wasCurrent_ = false;
};

// Where an open tries a DOS name first: its directory as far as the cache
// of resolved directories knows it, the rest as spelled, nothing looked up,
// since the open itself tells whether it is there. Only when the open finds
// nothing is the name resolved in full (resolveDosName), for a file or
// directory stored under another case or a directory that went away.
std::string dosNameAsSpelled(std::string_view dosName);

// The host path of a DOS name in the same directory as `dosName`, which
// resolved to `hostPath`: a name of one spelling only (no letters) there is
// put beside it without a lookup; any other is resolved as usual.
std::string resolveDosNameBeside(const std::string& hostPath, std::string_view dosName,
                                 std::string_view siblingDosName);

// What each system gives the record file (RecordFile) besides its table's
// transfer and flush: the open file's length (-1 when it cannot be asked),
// and the descriptor closed.
int64_t recordFileLength(int fd);
void closeRecordFile(int fd);

// What each system gives the run lock (run_lock.h): the lock file at the
// host path opened (made when missing) and locked, its descriptor or handle
// in `file`; when another process holds it, Held with that one in `holder`
// where the system says. Closing the file lets the lock go.
RunLock::Taken takeRunLock(const std::string& hostPath, std::intptr_t& file, long& holder);
void closeRunLock(std::intptr_t file);

// The parent directory and the last component of a resolved host path.
void splitHostPath(const std::string& hostPath, std::string& dir, std::string& name);

}  // namespace platform::detail
