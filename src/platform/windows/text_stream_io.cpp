// The text streams' opens and transfers over Win32 file handles.
#include "platform/text_stream_io.h"

#include <cerrno>
#include <string>

#include "platform/files_internal.h"
#include "platform/system_calls.h"
#include "platform/windows/win_files.h"

namespace platform {
namespace {

HANDLE handleOf(detail::TextHandle file) {
    return reinterpret_cast<HANDLE>(file);
}

// The file appended to is the activity log, kept for years and written by
// runs as an administrator: it is appended to only when it is a regular file
// of its own, never through a reparse point or a second hard link, and never
// a device, a pipe or a directory. A missing one is made new, and only new.
// A new file takes its folder's inherited access list, which decides who may
// use it (the BBS's account among them); its owner is the account that made
// it, since handing a file to another takes a privilege a run rarely has.
HANDLE openForAppending(const std::string& path) {
    HANDLE h = detail::openHostFile(path, detail::Opening::Append);
    if (h == INVALID_HANDLE_VALUE && errno == ENOENT) {
        detail::NameChangeNote note(path);
        h = detail::openHostFile(path, detail::Opening::CreateNew);
        note.done();
        return h;
    }
    detail::FileIdentity id;
    if (h != INVALID_HANDLE_VALUE && (!detail::identityOf(h, id) || id.links != 1)) {
        ::CloseHandle(h);
        errno = EMLINK;
        return INVALID_HANDLE_VALUE;
    }
    // Written at the end even when another program appends meanwhile.
    if (h != INVALID_HANDLE_VALUE) {
        LARGE_INTEGER zero{};
        ::SetFilePointerEx(h, zero, nullptr, FILE_END);
    }
    return h;
}

}  // namespace

namespace detail {

TextHandle openTextFile(const std::string& path, TextMode mode) {
    HANDLE fd = INVALID_HANDLE_VALUE;
    if (mode == TextMode::Read) {
        fd = detail::openHostFile(path, detail::Opening::Read);
    } else if (mode == TextMode::Append) {
        fd = openForAppending(path);
    } else {
        // A stream written anew is always a new file, so a link left at its
        // name is never written through.
        detail::NameChangeNote note(path);
        fd = detail::createNewHostFile(path);
        note.done();
    }
    return fd == INVALID_HANDLE_VALUE ? NO_TEXT_HANDLE : reinterpret_cast<TextHandle>(fd);
}

long readText(TextHandle file, char* into, std::size_t count) {
    return systemCalls.read(file, into, count);
}

bool writeText(TextHandle file, const char* bytes, std::size_t count) {
    return writeHandle(handleOf(file), bytes, count);
}

bool closeText(TextHandle file) {
    return systemCalls.close(file);
}

}  // namespace detail
}  // namespace platform
