// What each system gives the journal files (posix/journal_files.cpp,
// windows/journal_files.cpp), below what is the same everywhere
// (journal_files.cpp): which names are journals, how the directory is made,
// the checks before an entry is added, the counter. A journal is held as the
// system's descriptor or handle; every step that fails sets errno.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system_calls.h"

namespace platform::detail {

// True when a plain directory is at the host path: no link, no reparse
// point. False with errno: ENOENT when nothing is there, ENOTDIR when
// something else is, LINK_REFUSED, EACCES...
bool isPlainDirectory(const std::string& hostPath);

// A name made in a directory is on the disk only once that directory is,
// and the journal must be there before any change it covers: the directory
// the host path is in is flushed (where the system can; one that cannot be
// flushed is left as it is). errno is kept.
void flushDirectoryOf(const std::string& hostPath);

// A new, empty journal at the host path (never an existing file: EEXIST),
// open for appending and owned as journal_files.h says, its name flushed into
// its directory; NO_JOURNAL on failure.
inline constexpr NativeFile NO_JOURNAL = -1;
NativeFile createJournalFile(const std::string& hostPath);
// An existing journal, for reading (forAppend false) or for adding to:
// refused as JournalFile::openForReading says, the owner of one refused for
// its owner in refusedOwner.
NativeFile openJournalFile(const std::string& hostPath, bool forAppend, uint32_t& refusedOwner);
// Cut back to `length` bytes, positioned at the new end.
bool cutJournalFile(NativeFile file, int64_t length);
// Up to count bytes from the position; 0 at the end, -1.
long readJournalFile(NativeFile file, char* into, std::size_t count);
// -1 when it cannot be asked.
int64_t journalFileLength(NativeFile file);
void closeJournalFile(NativeFile file);

// The journal's flusher (JournalFlusher): a process beside the run that
// serves flushes of the journal's open file (serveFlushes), reached over a
// channel of requests and one of answers, each message whole. A system
// without one fails startFlusher (ENOSYS).
struct FlusherEnds {
    std::intptr_t process = -1;
    std::intptr_t requests = -1;  // the run writes its requests here
    std::intptr_t answers = -1;   // and reads the answers here
};
bool startFlusher(NativeFile file, FlusherEnds& ends);
// A message written or read whole; false when the other side is gone.
bool sendToFlusher(std::intptr_t channel, const char* bytes, std::size_t count);
bool receiveFromFlusher(std::intptr_t channel, char* into, std::size_t count);
// Both channels closed (the flusher reads the end of its requests and
// ends), then the process waited for.
void endFlusher(const FlusherEnds& ends);
// The flusher's own loop, in its process: each request read whole, the file
// flushed, the answer written; it returns when the run closed its side.
void serveFlushes(NativeFile file, std::intptr_t requests, std::intptr_t answers);

// A regular file in a directory listing, as the listing tells of it.
struct ListedFile {
    std::string name;  // as the directory spells it, UTF-8
    int64_t bytes = 0;
    int64_t modifiedSeconds = 0;  // Unix seconds, UTC
};
// The regular files (no link, no directory) in the directory at the host
// path whose names `wanted` takes, in the directory's order. Empty when the
// directory is missing; nothing when it cannot be read.
std::optional<std::vector<ListedFile>> listRegularFiles(const std::string& hostPath,
                                                        bool (*wanted)(std::string_view name));

}  // namespace platform::detail
