// A file's attributes, asked through a handle of the file itself, opened as
// every host file is. Who may open it is its folder's inherited access list
// to say (a new file takes it whoever makes it), so no owner or mode is kept.
#include "platform/file_meta.h"

#include <windows.h>

#include <cerrno>
#include <string>

#include "platform/files.h"
#include "platform/files_internal.h"
#include "platform/windows/win_files.h"

namespace platform {
namespace {

HANDLE openForMeta(std::string_view dosName) {
    const std::string spelled = detail::dosNameAsSpelled(dosName);
    HANDLE h = detail::openHostFile(spelled, detail::Opening::Read);
    if (h == INVALID_HANDLE_VALUE && errno == ENOENT) {
        const std::string resolved = resolveDosName(dosName);
        if (resolved.empty() || resolved == spelled) {
            errno = ENOENT;
            return INVALID_HANDLE_VALUE;
        }
        h = detail::openHostFile(resolved, detail::Opening::Read);
    }
    return h;
}

}  // namespace

bool readFileMeta(std::string_view dosName, FileMeta& meta) {
    detail::Handle h(openForMeta(dosName));
    if (!h.ok())
        return false;
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(h.get(), &info) == 0) {
        detail::errnoFromLastError();
        return false;
    }
    meta = FileMeta{};
    meta.attributes = info.dwFileAttributes;
    return true;
}

}  // namespace platform
