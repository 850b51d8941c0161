// The calls the file layer makes of the system for the work that must lose
// nothing (text streams, header records, rewrites), and the heap blocks the
// window kit takes (which must be able to fail), gathered in one table per
// system, as SQLite's os_unix.c gathers its aSyscall[]: the layer calls
// through the table and never around it, so a test that swaps an entry for
// one of its own (a full disk, a refused rename, a host BBS that writes at an
// exact moment) reaches every path above it. The program itself only reads
// the table. Each entry makes one call, as the system makes it: no retry,
// errno as it set it (or as the system's error gives it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace platform::detail {
// A descriptor or a handle, whichever the system has.
using NativeFile = std::intptr_t;

// What each system makes the entries every system has (its
// system_calls.cpp); those only it has are its OWN_CALLS.
namespace system {
long read(NativeFile file, char* into, std::size_t count);
long write(NativeFile file, const char* bytes, std::size_t count);
bool close(NativeFile file);
bool flushData(NativeFile file);
bool flushFileSystem(NativeFile file);
long recordTransfer(int fd, int64_t offset, uint8_t* bytes, std::size_t count, bool write);
bool flushRecords(int fd);
void allocate(std::vector<uint8_t>& block, std::size_t size);
// fdatasync, FlushFileBuffers; false with errno set.
bool journalFlush(NativeFile file);
}  // namespace system
}  // namespace platform::detail

// The entries only one system has (OwnCalls, and OWN_CALLS as it makes them).
#ifdef _WIN32
#include "platform/windows/system_calls.h"
#else
#include "platform/posix/system_calls.h"
#endif

namespace platform::detail {

struct SystemCalls : OwnCalls {
    // One read or write of a text stream's file or a rewrite's original and
    // copy: the count moved (0 at the end), -1 with errno set.
    long (*read)(NativeFile file, char* into, std::size_t count);
    long (*write)(NativeFile file, const char* bytes, std::size_t count);
    // A text stream's file, or a rewrite's original or copy, closed.
    bool (*close)(NativeFile file);
    // A rewrite's copy put on the disk on its own (fdatasync,
    // FlushFileBuffers), or with every other file of its file system
    // (syncfs; where there is none, the copy's own flush).
    bool (*flushData)(NativeFile file);
    bool (*flushFileSystem)(NativeFile file);
    // The header file's: one read or write at an offset, and the flush of
    // its data.
    long (*recordTransfer)(int fd, int64_t offset, uint8_t* bytes, std::size_t count, bool write);
    bool (*flushRecords)(int fd);
    // A heap block of size zeroed bytes for the window kit (heapAlloc):
    // std::bad_alloc when the heap refuses.
    void (*allocate)(std::vector<uint8_t>& block, std::size_t size);
    // A run journal's: one write at its end, and the flush of its data
    // (fdatasync, FlushFileBuffers), apart from the other files' so that a
    // test fails the journal alone (platform/journal_files.h).
    long (*journalWrite)(NativeFile file, const char* bytes, std::size_t count);
    bool (*journalFlush)(NativeFile file);
    // What a rewrite reads of its original at a time, and holds back of the
    // new contents before it makes a copy (see file_rewrite.cpp): the same
    // on every system.
    std::size_t rewriteReadBytes = 64 * 1024;
    std::size_t rewriteHoldBytes = 256 * 1024;
};

// The table the file layer calls through; SYSTEM_CALLS is as the system
// gives it, for a test to put back.
extern SystemCalls systemCalls;
extern const SystemCalls SYSTEM_CALLS;

// All of bytes through one of the table's write entries (write,
// journalWrite), as it is in the table at each call: again after a signal
// and after a short write. False with errno on failure; ENOSPC when the
// entry took nothing.
using WriteEntry = long (*SystemCalls::*)(NativeFile file, const char* bytes, std::size_t count);
bool writeWhole(WriteEntry entry, NativeFile file, std::string_view bytes);

}  // namespace platform::detail
