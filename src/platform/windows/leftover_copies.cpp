// Copies that rewrites killed half way left behind, found by one listing of
// their folder and removed by name.
#include <windows.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_rewrite.h"
#include "platform/files.h"
#include "platform/windows/win_files.h"

namespace platform {
namespace {

int64_t ticksOf(const FILETIME& t) {
    return static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

// The later of its creation and its last write: both are older than the run
// only for a copy no one is making any more.
int64_t lastChange(const WIN32_FIND_DATAW& entry) {
    const int64_t made = ticksOf(entry.ftCreationTime);
    const int64_t written = ticksOf(entry.ftLastWriteTime);
    return made > written ? made : written;
}

}  // namespace

// The system time files are stamped with, read as they read it (not the
// precise one, which may lie ahead of the stamp of a file made right after).
FileStamp fileStampNow() {
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    return {ticksOf(now)};
}

std::vector<LeftoverCopy> removeLeftoverCopies(std::string_view dosDirectory,
                                               bool (*isCopyName)(std::string_view name),
                                               FileStamp before) {
    std::vector<LeftoverCopy> found;
    std::string hostDir = resolveDosName(dosDirectory);
    while (!hostDir.empty() && (hostDir.back() == '\\' || hostDir.back() == '/'))
        hostDir.pop_back();
    if (hostDir.empty())
        return found;
    const std::wstring wideDir = detail::longPath(hostDir);
    if (wideDir.empty())
        return found;
    WIN32_FIND_DATAW entry{};
    // Every name is looked at again below: a pattern also matches short names.
    HANDLE search = ::FindFirstFileExW((wideDir + L"\\*.$$$").c_str(), FindExInfoBasic, &entry,
                                       FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE)
        return found;
    std::string prefix(dosDirectory);
    if (!prefix.empty() && prefix.back() != '\\' && prefix.back() != '/')
        prefix += '\\';
    do {
        const std::string name = detail::utf8FromWide(entry.cFileName);
        // A folder, or a junction to one, stays; a symbolic link to a file
        // goes as a link, its target untouched (DeleteFileW never follows).
        if (!isCopyName(name) || (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
            lastChange(entry) >= before.ticks)
            continue;
        const std::wstring path = wideDir + L"\\" + entry.cFileName;
        const bool removed = ::DeleteFileW(path.c_str()) != 0;
        const int error = removed ? 0 : detail::errnoFromLastError();
        if (removed || error != ENOENT)
            found.push_back({prefix + name, error});
    } while (::FindNextFileW(search, &entry) != 0);
    ::FindClose(search);
    return found;
}

}  // namespace platform
