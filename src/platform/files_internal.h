// Pieces shared by the file layer's sources and nobody else: the fault
// switches the write paths check, and the note through which our own changes
// to a directory keep its cached listing current.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform::detail {

struct FileFaults {
    long textWriteBytesLeft = -1;  // negative: text writes never fail
    bool failTextClose = false;
    bool failReplace = false;
    bool failRecordWrite = false;
    bool failRecordFlush = false;
    long textReadBytesLeft = -1;  // negative: text reads never fail
    std::function<void()> beforeRewriteReplace;
    bool noUnnamedCopies = false;
    std::size_t rewriteStretchBytes = 0;  // 0: the usual stretches
    // Run after every one-record read or write: the host BBS working beside us.
    std::function<void(bool wrote, int64_t offset)> afterRecordTransfer;
    // Run after every record handed out of a block read ahead.
    std::function<void(int64_t offset)> afterRecordTaken;
    // The errno a rewrite copy's fchown, fchmod or fsetxattr fails with,
    // the call not made (0: made as usual).
    int copyOwnerErrno = 0;
    int copyModeErrno = 0;
    int copyAttributeErrno = 0;
    // The statfs type a header file's file system is taken to have (0: its own).
    long fileSystemType = 0;
    // Record-file reads starting at or past recordReadFailFrom fail with
    // recordReadErrno, the read not made, while recordReadFailuresLeft is not
    // 0 (each failure counts it down; negative: every such read fails).
    int recordReadErrno = 0;
    long recordReadFailuresLeft = 0;
    int64_t recordReadFailFrom = 0;
    // Opens of a record file fail with recordOpenErrno while
    // recordOpenFailuresLeft is not 0 (negative: every one).
    int recordOpenErrno = 0;
    long recordOpenFailuresLeft = 0;
};

// Read on every write path, so kept a plain global.
extern FileFaults fileFaults;
// True, errno set, when the fault switches refuse this open of a record file.
bool recordOpenRefused();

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

// What each system gives the record file (RecordFile): one transfer of
// count bytes at offset, retried when interrupted (the bytes moved, 0 at the
// end, -1 with errno set); the open file's length (-1 when it cannot be
// asked); its data put on the disk; the descriptor closed.
long recordTransfer(int fd, int64_t offset, uint8_t* bytes, std::size_t count, bool write);
int64_t recordFileLength(int fd);
bool flushRecordFile(int fd);
void closeRecordFile(int fd);

// The parent directory and the last component of a resolved host path.
void splitHostPath(const std::string& hostPath, std::string& dir, std::string& name);

}  // namespace platform::detail
