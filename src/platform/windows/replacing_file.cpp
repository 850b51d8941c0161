// A file written whole beside its name and moved over it: made new
// (CREATE_NEW, never through a reparse point) under a name of its own in the
// same directory, flushed, then moved with MOVEFILE_REPLACE_EXISTING, which
// replaces the entry at the name (a symbolic link included) and never writes
// into what it leads to. A new file takes the directory's inherited ACL, as
// every file the program makes here does.
#include "platform/replacing_file.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <new>

#include "platform/system_calls.h"
#include "platform/windows/win_files.h"

namespace platform {

namespace {

HANDLE handleOf(void* handle) {
    return handle != nullptr ? static_cast<HANDLE>(handle) : INVALID_HANDLE_VALUE;
}

bool isDirectory(const std::string& hostPath) {
    const std::wstring wide = detail::longPath(hostPath);
    if (wide.empty())
        return false;
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

}  // namespace

bool ReplacingFile::create(const std::string& hostPath) {
    discard();
    path_ = hostPath;
    if (hostPath.empty() || hostPath.back() == '\\' || hostPath.back() == '/' ||
        isDirectory(hostPath)) {
        errno = EISDIR;
        return false;
    }
    char tail[40];
    std::snprintf(tail, sizeof tail, ".%lu.cw",
                  static_cast<unsigned long>(::GetCurrentProcessId()));
    temporary_ = hostPath + tail;
    const HANDLE h = detail::createNewHostFile(temporary_);
    if (h == INVALID_HANDLE_VALUE) {
        temporary_.clear();
        return false;
    }
    handle_ = h;
    open_ = true;
    return true;
}

bool ReplacingFile::write(std::string_view bytes) {
    if (!open_) {
        errno = EBADF;
        return false;
    }
    return bytes.empty() || detail::writeHandle(handleOf(handle_), bytes.data(), bytes.size());
}

bool ReplacingFile::commit() {
    if (!open_) {
        errno = EBADF;
        return false;
    }
    const auto fail = [this](int error) {
        discard();
        errno = error;
        return false;
    };
    if (!detail::systemCalls.flushData(reinterpret_cast<detail::NativeFile>(handle_)))
        return fail(detail::errnoFromLastError());
    ::CloseHandle(handleOf(handle_));
    handle_ = nullptr;
    const std::wstring from = detail::longPath(temporary_);
    const std::wstring to = detail::longPath(path_);
    if (from.empty() || to.empty())
        return fail(ENOENT);
    if (detail::systemCalls.moveFile(from.c_str(), to.c_str(),
                                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0)
        return fail(detail::errnoFromLastError());
    temporary_.clear();
    open_ = false;
    return true;
}

void ReplacingFile::discard() {
    if (handle_ != nullptr)
        ::CloseHandle(handleOf(handle_));
    handle_ = nullptr;
    // Also from the destructor, on the way out of a run memory failed: a
    // copy whose name cannot be made is left to the next run's sweep.
    try {
        if (!temporary_.empty()) {
            const std::wstring wide = detail::longPath(temporary_);
            if (!wide.empty())
                ::DeleteFileW(wide.c_str());
        }
    } catch (const std::bad_alloc&) {
    }
    temporary_.clear();
    open_ = false;
}

}  // namespace platform
