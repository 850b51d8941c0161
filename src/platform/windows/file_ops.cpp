// Whole-file operations on DOS names, and the fault switches of the layer.
#include <windows.h>

#include <cerrno>
#include <string>

#include "platform/files.h"
#include "platform/files_internal.h"
#include "platform/system_calls.h"
#include "platform/windows/win_files.h"

namespace platform {

namespace {

// Resolves a name to its long wide form, failing as the resolve says (a
// missing file, an ambiguous name) when it cannot be.
bool resolve(std::string_view dosName, std::string& path, std::wstring& wide) {
    path = resolveDosName(dosName);
    if (path.empty())
        return false;  // the resolve's errno says why (a missing file, an ambiguous name)
    // longPath's errno says why it gave none (a link refused on the way).
    wide = detail::longPath(path);
    return !wide.empty();
}

bool moveFile(const std::wstring& from, const std::wstring& to, DWORD flags) {
    if (detail::systemCalls.moveFile(from.c_str(), to.c_str(), flags | MOVEFILE_WRITE_THROUGH) != 0)
        return true;
    detail::errnoFromLastError();
    return false;
}

}  // namespace

bool removeFile(std::string_view dosName) {
    std::string path;
    std::wstring wide;
    if (!resolve(dosName, path, wide))
        return false;
    if (::DeleteFileW(wide.c_str()) != 0)
        return true;
    detail::errnoFromLastError();
    return false;
}

// Without MOVEFILE_REPLACE_EXISTING a move never replaces a target.
bool renameFile(std::string_view from, std::string_view to) {
    std::string source, target;
    std::wstring wideSource, wideTarget;
    if (!resolve(from, source, wideSource) || !resolve(to, target, wideTarget))
        return false;
    return moveFile(wideSource, wideTarget, 0);
}

bool replaceFile(std::string_view from, std::string_view to) {
    std::string source, target;
    std::wstring wideSource, wideTarget;
    if (!resolve(from, source, wideSource) || !resolve(to, target, wideTarget))
        return false;
    return moveFile(wideSource, wideTarget, MOVEFILE_REPLACE_EXISTING);
}

bool makeDirectory(std::string_view dosName) {
    std::string path;
    std::wstring wide;
    if (!resolve(dosName, path, wide))
        return false;
    if (::CreateDirectoryW(wide.c_str(), nullptr) != 0)
        return true;
    detail::errnoFromLastError();
    return false;
}

bool fileExists(std::string_view dosName) {
    std::string path;
    std::wstring wide;
    if (!resolve(dosName, path, wide))
        return false;
    return ::GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Asked by opening it for writing and closing it again at once: nothing is
// written, and every other program's opens are shared.
bool mayWriteFile(std::string_view dosName) {
    std::string path;
    std::wstring wide;
    if (!resolve(dosName, path, wide))
        return false;
    detail::Handle h(::CreateFileW(wide.c_str(), GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h.ok())
        detail::errnoFromLastError();
    return h.ok();
}

// Who may open a file is its access list's to say, not its owner's alone, and
// a new file takes its folder's inherited list whoever makes it: there is no
// one owner to hand the file to that would mend a refusal.
std::string foreignOwnerNote(std::string_view) {
    return "";
}

}  // namespace platform
