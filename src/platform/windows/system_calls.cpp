// The Windows system calls of the table, as the system makes them.
#include "platform/system_calls.h"

#include <io.h>
#include <windows.h>

#include <cerrno>

namespace platform::detail {
namespace {

HANDLE handleOf(NativeFile file) {
    return reinterpret_cast<HANDLE>(file);
}

// The handle stays the descriptor's own: callers here use it and never close it.
HANDLE recordHandle(int fd) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

}  // namespace

namespace system {

// No offset is passed, so readHandle reads from the handle's current position.
long read(NativeFile file, char* into, std::size_t count) {
    return readHandle(handleOf(file), into, count);
}

long write(NativeFile file, const char* bytes, std::size_t count) {
    // At most 1 GiB goes out per call, so the count fits both a DWORD and the 32-bit long handed
    // back; writeHandle loops for the rest.
    const DWORD chunk = count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count);
    DWORD done = 0;
    if (::WriteFile(handleOf(file), bytes, chunk, &done, nullptr) == 0) {
        errnoFromLastError();
        return -1;
    }
    return static_cast<long>(done);
}

bool close(NativeFile file) {
    return ::CloseHandle(handleOf(file)) != 0;
}

bool flushData(NativeFile file) {
    return ::FlushFileBuffers(handleOf(file)) != 0;
}

bool journalFlush(NativeFile file) {
    if (::FlushFileBuffers(handleOf(file)) != 0)
        return true;
    errnoFromLastError();
    return false;
}

// No volume's flush stands for a copy's: each copy flushes alone.
bool flushFileSystem(NativeFile file) {
    return flushData(file);
}

bool replaceFile(const wchar_t* original, const wchar_t* copy) {
    // ReplaceFileW comes first because it carries the original's attributes and access list over
    // to the copy. No backup is kept, and a failure to merge those does not stop the replacement.
    if (::ReplaceFileW(original, copy, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                       nullptr) != 0)
        return true;
    // A volume that cannot replace (some network shares): a rename over the
    // original, written through before it returns.
    return ::MoveFileExW(copy, original, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

BOOL moveFile(const wchar_t* from, const wchar_t* to, DWORD flags) {
    return ::MoveFileExW(from, to, flags);
}

HANDLE openRecord(const std::string& hostPath, bool readOnly) {
    return openHostFile(hostPath, readOnly ? Opening::Read : Opening::ReadWrite);
}

long recordTransfer(int fd, int64_t offset, uint8_t* bytes, std::size_t count, bool write) {
    // The offset travels in the OVERLAPPED, so the descriptor's own position does not choose the
    // place: 0x100000010 becomes Offset 0x10 and OffsetHigh 1.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    DWORD done = 0;
    const BOOL ok =
        write ? ::WriteFile(recordHandle(fd), bytes, static_cast<DWORD>(count), &done, &at)
              : ::ReadFile(recordHandle(fd), bytes, static_cast<DWORD>(count), &done, &at);
    if (ok != 0)
        return static_cast<long>(done);
    // A positioned read that starts at or past the end fails with this code instead of giving zero
    // bytes, so it is turned into the 0 that means end of file.
    if (!write && ::GetLastError() == ERROR_HANDLE_EOF)
        return 0;
    errnoFromLastError();
    return -1;
}

bool flushRecords(int fd) {
    if (::FlushFileBuffers(recordHandle(fd)) != 0)
        return true;
    errnoFromLastError();
    return false;
}

}  // namespace system
}  // namespace platform::detail
