// The journal files on Windows: opened as every host file is (shared with
// other programs, no reparse point followed). The system shows no owners
// the way POSIX does, so a journal's owner is not checked here.
#include <windows.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "platform/journal_steps.h"
#include "platform/windows/win_files.h"

namespace platform::detail {

namespace {

HANDLE handleOf(NativeFile file) {
    return reinterpret_cast<HANDLE>(file);
}

NativeFile journalOf(HANDLE h) {
    return h == INVALID_HANDLE_VALUE ? NO_JOURNAL : reinterpret_cast<NativeFile>(h);
}

int64_t unixSeconds(const FILETIME& t) {
    const uint64_t ticks = (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    return static_cast<int64_t>(ticks / 10000000ULL) - 11644473600LL;
}

}  // namespace

bool isPlainDirectory(const std::string& hostPath) {
    const std::wstring wide = longPath(hostPath);
    if (wide.empty())
        return false;  // errno says why
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        errnoFromLastError();
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

// NTFS keeps a new name in its own log of metadata; a folder cannot be
// flushed from a program that lacks the backup privilege, so nothing is
// asked here.
void flushDirectoryOf(const std::string&) {}

NativeFile createJournalFile(const std::string& hostPath) {
    return journalOf(openHostFile(hostPath, Opening::CreateNew));
}

NativeFile openJournalFile(const std::string& hostPath, bool forAppend, uint32_t&) {
    return journalOf(openHostFile(hostPath, forAppend ? Opening::ReadWrite : Opening::Read));
}

bool cutJournalFile(NativeFile file, int64_t length) {
    LARGE_INTEGER at{};
    at.QuadPart = length;
    if (::SetFilePointerEx(handleOf(file), at, nullptr, FILE_BEGIN) == 0 ||
        ::SetEndOfFile(handleOf(file)) == 0) {
        errnoFromLastError();
        return false;
    }
    return true;
}

long readJournalFile(NativeFile file, char* into, std::size_t count) {
    return readHandle(handleOf(file), into, count);
}

int64_t journalFileLength(NativeFile file) {
    LARGE_INTEGER size{};
    if (::GetFileSizeEx(handleOf(file), &size) == 0)
        return -1;
    return size.QuadPart;
}

void closeJournalFile(NativeFile file) {
    ::CloseHandle(handleOf(file));
}

std::optional<std::vector<ListedFile>> listRegularFiles(const std::string& hostPath,
                                                        bool (*wanted)(std::string_view name)) {
    const std::wstring wide = longPath(hostPath);
    if (wide.empty())
        return errno == ENOENT ? std::optional(std::vector<ListedFile>{}) : std::nullopt;
    std::vector<ListedFile> listed;
    WIN32_FIND_DATAW found{};
    const HANDLE first = ::FindFirstFileW((wide + L"\\*").c_str(), &found);
    if (first == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return listed;
        errnoFromLastError();
        return std::nullopt;
    }
    // Held so that memory failing in the loop closes the search too.
    const std::unique_ptr<void, BOOL(WINAPI*)(HANDLE)> search(first, ::FindClose);
    const HANDLE h = search.get();
    do {
        if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) !=
            0)
            continue;
        std::string name = utf8FromWide(found.cFileName);
        if (!wanted(name))
            continue;
        const int64_t bytes =
            (static_cast<int64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
        listed.push_back({std::move(name), bytes, unixSeconds(found.ftLastWriteTime)});
    } while (::FindNextFileW(h, &found) != 0);
    return listed;
}

// Flushes are made in place on Windows.
bool startFlusher(NativeFile, FlusherEnds&) {
    errno = ENOSYS;
    return false;
}
bool sendToFlusher(std::intptr_t, const char*, std::size_t) {
    return false;
}
bool receiveFromFlusher(std::intptr_t, char*, std::size_t) {
    return false;
}
void endFlusher(const FlusherEnds&) {}

}  // namespace platform::detail
