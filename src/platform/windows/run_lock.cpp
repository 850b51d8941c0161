// The run lock on Windows: LockFileEx on one byte far past the file's end,
// so that the process id written at its start can be read by whoever finds
// the lock taken. The system lets the lock go when the process ends.
#include "platform/run_lock.h"

#include <windows.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/files_internal.h"
#include "platform/windows/win_files.h"

namespace platform {

namespace {

constexpr DWORD LOCKED_BYTE = 0x40000000;  // the offset locked, 1 GiB in

HANDLE handleOf(std::intptr_t file) {
    return reinterpret_cast<HANDLE>(file);
}

long pidWrittenIn(HANDLE h) {
    std::array<char, 24> text{};
    const long got = detail::readHandle(h, text.data(), text.size() - 1, 0);
    if (got <= 0)
        return 0;
    return std::strtol(text.data(), nullptr, 10);
}

}  // namespace

namespace detail {

RunLock::Taken takeRunLock(const std::string& hostPath, std::intptr_t& file, long& holder) {
    using Taken = RunLock::Taken;
    const std::wstring wide = longPath(hostPath);
    if (wide.empty())
        return Taken::Failed;
    const HANDLE h =
        ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        errnoFromLastError();
        return Taken::Failed;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(h) != FILE_TYPE_DISK || ::GetFileInformationByHandle(h, &info) == 0 ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        ::CloseHandle(h);
        errno = EINVAL;
        return Taken::Failed;
    }
    OVERLAPPED at{};
    at.Offset = LOCKED_BYTE;
    if (::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) == 0) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
            holder = pidWrittenIn(h);
            ::CloseHandle(h);
            return Taken::Held;
        }
        errnoFromLastError();
        ::CloseHandle(h);
        return Taken::Failed;
    }
    std::array<char, 24> text{};
    const int n = std::snprintf(text.data(), text.size(), "%lu\r\n",
                                static_cast<unsigned long>(::GetCurrentProcessId()));
    LARGE_INTEGER zero{};
    if (::SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) != 0 && ::SetEndOfFile(h) != 0 && n > 0)
        (void)writeHandle(h, text.data(), static_cast<std::size_t>(n));
    file = reinterpret_cast<std::intptr_t>(h);
    return Taken::Yes;
}

void closeRunLock(std::intptr_t file) {
    ::CloseHandle(handleOf(file));
}

}  // namespace detail

}  // namespace platform
