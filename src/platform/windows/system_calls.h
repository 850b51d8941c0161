// The Windows table of system calls (see platform/system_calls.h). Each
// entry makes one call, as the system makes it, errno set from its error.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/windows/win_files.h"

namespace platform::detail {

// A handle, as the layers that are the same everywhere hold it.
using NativeFile = std::intptr_t;

struct SystemCalls {
    // One read or write of a text stream's file or a rewrite's original and
    // copy: the count moved (0 at the end), -1 with errno set.
    long (*read)(NativeFile file, char* into, std::size_t count);
    long (*write)(NativeFile file, const char* bytes, std::size_t count);
    // A text stream's file closed.
    bool (*close)(NativeFile file);
    // A rewrite's copy put on the disk (FlushFileBuffers); a batch's copies
    // are each flushed alone here, so the file system's flush is the same.
    bool (*flushData)(NativeFile file);
    bool (*flushFileSystem)(NativeFile file);
    // A rewrite's copy put in its original's place: ReplaceFileW, or where
    // the volume cannot, a move over it written through.
    bool (*replaceFile)(const wchar_t* original, const wchar_t* copy);
    // MoveFileExW, for renameFile and replaceFile.
    BOOL (*moveFile)(const wchar_t* from, const wchar_t* to, DWORD flags);
    // What the name leads to now: the look a rewrite takes at its original
    // before anything of it changes.
    bool (*identityAtName)(const std::string& hostPath, FileIdentity& id);
    // The header file's: its open, one read or write at an offset, the
    // flush of its data, and the look through its name before a write.
    HANDLE (*openRecord)(const std::string& hostPath, bool readOnly);
    long (*recordTransfer)(int fd, int64_t offset, uint8_t* bytes, std::size_t count, bool write);
    bool (*flushRecords)(int fd);
    bool (*recordIdentityAtName)(const std::string& hostPath, FileIdentity& id);
    // The question each folder on the way to a file is asked (win_files.h).
    ReparseQuestion reparseQuestion;
    // What a rewrite reads of its original at a time, and holds back of the
    // new contents before it makes a copy (see file_rewrite.cpp).
    std::size_t rewriteReadBytes;
    std::size_t rewriteHoldBytes;
};

// The table the file layer calls through; SYSTEM_CALLS is as the system
// gives it, for a test to put back.
extern SystemCalls systemCalls;
extern const SystemCalls SYSTEM_CALLS;

}  // namespace platform::detail
