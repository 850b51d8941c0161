// Host paths, handles, opens and identities for the Windows file layer.
#include "platform/windows/win_files.h"

#include <cerrno>
#include <vector>

namespace platform::detail {
namespace {

// A host path is UTF-8: resolveDosName has already read each DOS name's
// bytes as what they stand for, so nothing is guessed here. Bytes that are
// not UTF-8 name no file ("" back).
std::wstring wideFrom(const std::string& s) {
    std::wstring out;
    if (s.empty())
        return out;
    const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(),
                                        static_cast<int>(s.size()), nullptr, 0);
    if (n <= 0)
        return out;
    out.resize(static_cast<std::size_t>(n));
    ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
    for (wchar_t& c : out) {
        if (c == L'/')
            c = L'\\';
    }
    return out;
}

}  // namespace

std::string utf8FromWide(const std::wstring& wide) {
    if (wide.empty())
        return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                        nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                          nullptr, nullptr);
    return out;
}

std::wstring longPath(const std::string& hostPath) {
    const std::wstring wide = wideFrom(hostPath);
    if (wide.empty())
        return {};
    if (wide.rfind(L"\\\\?\\", 0) == 0)
        return wide;
    const DWORD need = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (need == 0)
        return {};
    std::vector<wchar_t> full(need + 1);
    const DWORD got = ::GetFullPathNameW(wide.c_str(), need + 1, full.data(), nullptr);
    if (got == 0 || got > need)
        return {};
    const std::wstring path(full.data(), got);
    if (path.rfind(L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + path.substr(2);
    return L"\\\\?\\" + path;
}

int errnoFromLastError() {
    switch (::GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_NAME:
            errno = ENOENT;
            break;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
            errno = EACCES;
            break;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            errno = EBUSY;
            break;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            errno = EEXIST;
            break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            errno = ENOSPC;
            break;
        case ERROR_FILENAME_EXCED_RANGE:
            errno = ENAMETOOLONG;
            break;
        default:
            errno = EIO;
            break;
    }
    return errno;
}

HANDLE openHostFile(const std::string& hostPath, Opening how) {
    const std::wstring path = longPath(hostPath);
    if (path.empty()) {
        errno = ENOENT;
        return INVALID_HANDLE_VALUE;
    }
    DWORD access = GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    switch (how) {
        case Opening::Read:
            break;
        case Opening::ReadWrite:
            access = GENERIC_READ | GENERIC_WRITE;
            break;
        case Opening::Append:
            access = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
            break;
        case Opening::CreateNew:
            access = GENERIC_READ | GENERIC_WRITE | WRITE_DAC | READ_CONTROL;
            disposition = CREATE_NEW;
            break;
    }
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE h = ::CreateFileW(path.c_str(), access, share, nullptr, disposition,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        errnoFromLastError();
        return h;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool regular =
        ::GetFileType(h) == FILE_TYPE_DISK && ::GetFileInformationByHandle(h, &info) != 0 &&
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
    if (!regular) {
        ::CloseHandle(h);
        errno = EINVAL;
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

HANDLE createNewHostFile(const std::string& hostPath) {
    const std::wstring path = longPath(hostPath);
    if (!path.empty())
        ::DeleteFileW(path.c_str());
    return openHostFile(hostPath, Opening::CreateNew);
}

bool identityOf(HANDLE h, FileIdentity& id) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(h, &info) == 0)
        return false;
    id.volume = info.dwVolumeSerialNumber;
    id.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    id.size = (static_cast<int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    id.links = info.nNumberOfLinks;
    id.written = info.ftLastWriteTime;
    return true;
}

bool identityOfName(const std::string& hostPath, FileIdentity& id) {
    const std::wstring path = longPath(hostPath);
    if (path.empty())
        return false;
    // No access asked for: only the attributes are read, which no other
    // program's sharing mode can refuse.
    Handle h(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                           nullptr));
    return h.ok() && identityOf(h.get(), id);
}

bool writeHandle(HANDLE h, const char* bytes, std::size_t count) {
    while (count > 0) {
        const DWORD chunk = count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count);
        DWORD done = 0;
        if (::WriteFile(h, bytes, chunk, &done, nullptr) == 0) {
            errnoFromLastError();
            return false;
        }
        if (done == 0) {
            errno = ENOSPC;
            return false;
        }
        bytes += done;
        count -= done;
    }
    return true;
}

long readHandle(HANDLE h, char* into, std::size_t count, int64_t offset) {
    const DWORD chunk = count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count);
    DWORD got = 0;
    OVERLAPPED at{};
    OVERLAPPED* where = nullptr;
    if (offset >= 0) {
        at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
        at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
        where = &at;
    }
    if (::ReadFile(h, into, chunk, &got, where) == 0) {
        if (::GetLastError() == ERROR_HANDLE_EOF)
            return 0;
        errnoFromLastError();
        return -1;
    }
    return static_cast<long>(got);
}

}  // namespace platform::detail
