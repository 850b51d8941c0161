// The journal files on Windows: opened as every host file is (shared with
// other programs, no reparse point followed). The system shows no owners
// the way POSIX does, so a journal's owner is not checked here.
#include "platform/journal_files.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "platform/files.h"
#include "platform/system_calls.h"
#include "platform/windows/win_files.h"

namespace platform {

namespace {

bool resolve(std::string_view dosName, std::string& path, std::wstring& wide) {
    path = resolveDosName(dosName);
    if (path.empty())
        return false;
    wide = detail::longPath(path);
    return !wide.empty();
}

HANDLE handleOf(std::intptr_t file) {
    return reinterpret_cast<HANDLE>(file);
}

std::string dosParent(std::string_view dosName) {
    while (!dosName.empty() && dosName.back() == '\\')
        dosName.remove_suffix(1);
    const std::size_t slash = dosName.rfind('\\');
    return slash == std::string_view::npos ? std::string() : std::string(dosName.substr(0, slash));
}

// 0 when a plain directory is at the name, else the errno that says what is.
int directoryState(const std::wstring& wide) {
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return detail::errnoFromLastError();
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return ENOTDIR;
    return 0;
}

bool makeOne(std::string_view dosName) {
    std::string path;
    std::wstring wide;
    if (!resolve(dosName, path, wide))
        return false;
    int state = directoryState(wide);
    if (state == 0)
        return true;
    if (state != ENOENT) {
        errno = state;
        return false;
    }
    if (::CreateDirectoryW(wide.c_str(), nullptr) != 0)
        return true;
    detail::errnoFromLastError();
    if (errno == EEXIST && directoryState(wide) == 0)
        return true;
    return false;
}

bool isJournalName(const std::wstring& n, uint32_t& run) {
    if (n.size() != 12 || n[8] != L'.')
        return false;
    uint64_t number = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        if (n[i] < L'0' || n[i] > L'9')
            return false;
        number = number * 10 + static_cast<uint64_t>(n[i] - L'0');
    }
    const auto upper = [](wchar_t c) { return c >= L'a' && c <= L'z' ? c - L'a' + L'A' : c; };
    if (upper(n[9]) != L'J' || upper(n[10]) != L'N' || upper(n[11]) != L'L' || number > UINT32_MAX)
        return false;
    run = static_cast<uint32_t>(number);
    return true;
}

int64_t unixSeconds(const FILETIME& t) {
    const uint64_t ticks = (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    return static_cast<int64_t>(ticks / 10000000ULL) - 11644473600LL;
}

}  // namespace

bool makeJournalDirectory(std::string_view dosName) {
    if (makeOne(dosName))
        return true;
    if (errno != ENOENT)
        return false;
    const std::string parent = dosParent(dosName);
    if (parent.empty() || !makeOne(parent))
        return false;
    return makeOne(dosName);
}

bool JournalFile::create(std::string_view dosName) {
    close();
    path_ = resolveDosName(dosName);
    if (path_.empty())
        return false;
    const HANDLE h = detail::openHostFile(path_, detail::Opening::CreateNew);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    file_ = reinterpret_cast<std::intptr_t>(h);
    return true;
}

bool JournalFile::openForAppend(std::string_view dosName, int64_t length) {
    close();
    path_ = resolveDosName(dosName);
    if (path_.empty())
        return false;
    const HANDLE h = detail::openHostFile(path_, detail::Opening::ReadWrite);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    file_ = reinterpret_cast<std::intptr_t>(h);
    if (!truncate(length)) {
        const int err = errno;
        close();
        errno = err;
        return false;
    }
    return true;
}

bool JournalFile::openForReading(std::string_view dosName) {
    close();
    path_ = resolveDosName(dosName);
    if (path_.empty())
        return false;
    const HANDLE h = detail::openHostFile(path_, detail::Opening::Read);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    file_ = reinterpret_cast<std::intptr_t>(h);
    return true;
}

bool JournalFile::append(std::string_view bytes) {
    if (file_ == -1) {
        errno = EBADF;
        return false;
    }
    while (!bytes.empty()) {
        const long n = detail::systemCalls.journalWrite(file_, bytes.data(), bytes.size());
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool JournalFile::truncate(int64_t length) {
    if (file_ == -1) {
        errno = EBADF;
        return false;
    }
    LARGE_INTEGER at{};
    at.QuadPart = length;
    if (::SetFilePointerEx(handleOf(file_), at, nullptr, FILE_BEGIN) == 0 ||
        ::SetEndOfFile(handleOf(file_)) == 0) {
        detail::errnoFromLastError();
        return false;
    }
    return true;
}

bool JournalFile::flush() {
    if (file_ == -1) {
        errno = EBADF;
        return false;
    }
    return detail::systemCalls.journalFlush(file_);
}

long JournalFile::read(char* into, std::size_t count) {
    if (file_ == -1) {
        errno = EBADF;
        return -1;
    }
    return detail::readHandle(handleOf(file_), into, count);
}

int64_t JournalFile::length() const {
    LARGE_INTEGER size{};
    if (file_ == -1 || ::GetFileSizeEx(handleOf(file_), &size) == 0)
        return -1;
    return size.QuadPart;
}

void JournalFile::close() {
    if (file_ != -1)
        ::CloseHandle(handleOf(file_));
    file_ = -1;
}

std::optional<std::vector<KeptJournal>> listJournals(std::string_view directoryDosName) {
    std::string path;
    std::wstring wide;
    if (!resolve(directoryDosName, path, wide))
        return errno == ENOENT ? std::optional(std::vector<KeptJournal>{}) : std::nullopt;
    std::vector<KeptJournal> kept;
    WIN32_FIND_DATAW found{};
    const HANDLE h = ::FindFirstFileW((wide + L"\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return kept;
        detail::errnoFromLastError();
        return std::nullopt;
    }
    std::string dosDir(directoryDosName);
    if (!dosDir.empty() && dosDir.back() != '\\')
        dosDir += '\\';
    do {
        uint32_t run = 0;
        if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) !=
                0 ||
            !isJournalName(found.cFileName, run))
            continue;
        const int64_t bytes =
            (static_cast<int64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
        kept.push_back({run, dosDir + detail::utf8FromWide(found.cFileName), bytes,
                        unixSeconds(found.ftLastWriteTime)});
    } while (::FindNextFileW(h, &found) != 0);
    ::FindClose(h);
    std::sort(kept.begin(), kept.end(),
              [](const KeptJournal& a, const KeptJournal& b) { return a.run < b.run; });
    return kept;
}

bool removeJournal(std::string_view dosName) {
    return removeFile(dosName);
}

}  // namespace platform
