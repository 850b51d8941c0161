// Pieces the Windows file layer shares: host paths as the wide, long-path
// names the system wants, a handle that closes itself, the one way host files
// are opened, a file's identity, and errno for the system's error codes (the
// layers above report failures by errno).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace platform::detail {

// A host path (UTF-8, as resolveDosName gives it) as a full wide path with the "\\?\" prefix, so
// that names longer than 260 characters work and no component is taken for a device (CON, NUL,
// COM1). "" when the path is not UTF-8 or cannot be made full.
std::wstring longPath(const std::string& hostPath);

// longPath's path is reached only through folders that are no reparse point
// (a symbolic link, a junction) someone else made: each folder below the
// drive's own folder (the mapped one, or the drive's root) is asked, and one
// owned by another account than the one running, the Administrators or
// SYSTEM refuses the path: "" with errno LINK_REFUSED (link_trust.h).
struct ReparseAnswer {
    bool reparsePoint = false;
    bool trusted = true;
    std::string owner;  // as a line names it: "MACHINE\bbs"
};
using ReparseQuestion = ReparseAnswer (*)(const std::wstring& fullPath);
// The system's answer; the one asked is the table's (system_calls.h), which
// a test swaps for answers of its own (Wine shows no owners).
ReparseAnswer reparseAnswerOf(const std::wstring& fullPath);

// The folder CULLWARD_DRIVE_X maps that holds hostPath (the longest such),
// as resolveDosName put it at the path's start; "" when none does.
std::string mappedRootOf(const std::string& hostPath);

// UTF-16 to UTF-8, for names the system gives back.
std::string utf8FromWide(const std::wstring& wide);

// Sets errno from GetLastError() and gives it back.
int errnoFromLastError();

class Handle {
  public:
    explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
    HANDLE release() {
        const HANDLE h = h_;
        h_ = INVALID_HANDLE_VALUE;
        return h;
    }
    void reset(HANDLE h = INVALID_HANDLE_VALUE) {
        if (ok())
            ::CloseHandle(h_);
        h_ = h;
    }

  private:
    HANDLE h_;
};

// How a host file is opened. Every open shares reading, writing and deleting
// with other programs (the host BBS keeps its files open while it runs), and
// never follows a reparse point (a symbolic link or junction planted at the
// name): what is at the name must itself be a regular file on a disk, else
// the open fails as a file that cannot be opened (errno EINVAL).
enum class Opening {
    Read,       // an existing file, for reading
    ReadWrite,  // an existing file, for reading and writing
    Append,     // an existing file, for writing at its end
    CreateNew,  // a new file, never an existing one (errno EEXIST)
};
HANDLE openHostFile(const std::string& hostPath, Opening how);
// A new, empty regular file at hostPath, opened for writing. A stale entry of
// that name (a leftover file, a symbolic link) is removed first and never
// opened; the create itself refuses an entry that reappears meanwhile.
HANDLE createNewHostFile(const std::string& hostPath);

// Volume serial number and file index: what names one file on the machine.
struct FileIdentity {
    uint64_t volume = 0;
    uint64_t index = 0;
    int64_t size = -1;
    uint32_t links = 0;
    FILETIME written{};
    bool operator==(const FileIdentity& o) const { return volume == o.volume && index == o.index; }
};
bool identityOf(HANDLE h, FileIdentity& id);
// Of what the name leads to now (without following a reparse point).
bool identityOfName(const std::string& hostPath, FileIdentity& id);

// All of `bytes` to a file handle; false on any failure (errno set).
bool writeHandle(HANDLE h, const char* bytes, std::size_t count);
// Up to `count` bytes at the current position (offset < 0) or at `offset`;
// -1 on failure (errno set), 0 at the end.
long readHandle(HANDLE h, char* into, std::size_t count, int64_t offset = -1);

}  // namespace platform::detail
