// The Windows steps of a rewrite (rewrite_steps.h): a new file beside the
// original, under its temporary name from the start, is given the
// original's security descriptor and attributes before anything is written
// into it, and once flushed is put in the original's place by ReplaceFileW
// (or, where the volume cannot, a move written through). Names are reached
// through their paths: there is no descriptor of a directory to hold, no
// directory to flush after a replace written through, and no flush of a
// whole volume that stands for each copy's, so a batch here holds no copy.
#include "platform/rewrite_steps.h"

#include <aclapi.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/files.h"
#include "platform/files_internal.h"
#include "platform/system_calls.h"
#include "platform/windows/win_files.h"

namespace platform::detail {
namespace {

HANDLE handleOf(NativeFile file) {
    return reinterpret_cast<HANDLE>(file);
}

bool sameWriteTime(const FILETIME& a, const FILETIME& b) {
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// The original's owner, group and access list on the copy, before anyone can
// see it. The owner can only be given by a run with the right to restore
// files; without it the access list alone is copied, which is what decides
// who may read and write the file.
bool takeSecurity(HANDLE in, HANDLE out) {
    PSID owner = nullptr;
    PSID group = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const SECURITY_INFORMATION wanted =
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    if (::GetSecurityInfo(in, SE_FILE_OBJECT, wanted, &owner, &group, &dacl, nullptr,
                          &descriptor) != ERROR_SUCCESS)
        return false;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ::GetSecurityDescriptorControl(descriptor, &control, &revision);
    const SECURITY_INFORMATION protection = (control & SE_DACL_PROTECTED)
                                                ? PROTECTED_DACL_SECURITY_INFORMATION
                                                : UNPROTECTED_DACL_SECURITY_INFORMATION;
    DWORD result =
        ::SetSecurityInfo(out, SE_FILE_OBJECT, wanted | protection, owner, group, dacl, nullptr);
    if (result != ERROR_SUCCESS)
        result = ::SetSecurityInfo(out, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | protection,
                                   nullptr, nullptr, dacl, nullptr);
    ::LocalFree(descriptor);
    return result == ERROR_SUCCESS;
}

// Hidden, system, archive and the like; not read-only, which would keep the
// copy from taking the original's place.
bool takeAttributes(HANDLE in, HANDLE out) {
    FILE_BASIC_INFO original{};
    FILE_BASIC_INFO copy{};
    if (::GetFileInformationByHandleEx(in, FileBasicInfo, &original, sizeof original) == 0 ||
        ::GetFileInformationByHandleEx(out, FileBasicInfo, &copy, sizeof copy) == 0)
        return false;
    copy.FileAttributes = original.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if (copy.FileAttributes == 0)
        copy.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    return ::SetFileInformationByHandle(out, FileBasicInfo, &copy, sizeof copy) != 0;
}

bool deleteName(const std::string& path) {
    const std::wstring wide = longPath(path);
    return !wide.empty() && ::DeleteFileW(wide.c_str()) != 0;
}

}  // namespace

// Names are tried as resolveDosName gives them: Windows finds any case.
std::string dosNameAsSpelled(std::string_view dosName) {
    return resolveDosName(dosName);
}

std::string resolveDosNameBeside(const std::string&, std::string_view,
                                 std::string_view siblingDosName) {
    return resolveDosName(siblingDosName);
}

int64_t sizeOf(const FileState& state) {
    return state.size;
}

uint64_t deviceOf(const FileState& state) {
    return state.volume;
}

bool CopyDirectory::open(const std::string& hostPath) {
    close();
    path_ = hostPath;
    open_ = true;
    return true;
}

bool CopyDirectory::stillAtPath() const {
    return true;
}

bool CopyDirectory::listsNoAttributes() {
    return false;
}

void CopyDirectory::flushEntries() {
    entriesChanged_ = false;
}

void CopyDirectory::close() {
    flushEntries();
    open_ = false;
}

NativeFile openOriginal(const Target& target, FileState& before) {
    Handle in(openHostFile(target.path, Opening::Read));
    if (!in.ok())
        return NO_FILE;
    if (!identityOf(in.get(), before)) {
        errno = EIO;
        return NO_FILE;
    }
    return reinterpret_cast<NativeFile>(in.release());
}

void waitOnReads(NativeFile) {}

// The open file is still the one at the name, and still of the size and
// last write it had (a batch's look, without the original open, asks the
// name alone).
bool unchangedSince(const Target& target, NativeFile in, const FileState& before) {
    FileIdentity now;
    FileIdentity named;
    if (!systemCalls.identityAtName(target.path, named))
        return false;
    if (in == NO_FILE)
        now = named;
    else if (!identityOf(handleOf(in), now))
        return false;
    return now == named && now == before && now.size == before.size &&
           sameWriteTime(now.written, before.written);
}

NativeFile createCopy(const Target& target, const FileState&, bool& named) {
    named = true;
    const HANDLE copy = createNewHostFile(target.temporaryPath);
    return copy == INVALID_HANDLE_VALUE ? NO_FILE : reinterpret_cast<NativeFile>(copy);
}

const char* makeCopyLikeOriginal(NativeFile in, NativeFile copy, const FileState&, bool) {
    if (!takeSecurity(handleOf(in), handleOf(copy)) ||
        !takeAttributes(handleOf(in), handleOf(copy)))
        return "the copy could not be given the file's security and attributes";
    return nullptr;
}

// Every copy here is made under its name.
bool nameCopy(NativeFile, const Target&) {
    return true;
}

bool renameOver(const Target& target) {
    const std::wstring to = longPath(target.path);
    const std::wstring from = longPath(target.temporaryPath);
    if (to.empty() || from.empty())
        return false;
    return systemCalls.replaceFile(to.c_str(), from.c_str());
}

bool removeEntry(const Target& target, bool temporary) {
    return deleteName(temporary ? target.temporaryPath : target.path);
}

void removeStaleTemporary(const Target& target) noexcept {
    try {
        deleteName(target.temporaryPath);
    } catch (...) {
        // The next rewrite of the file clears it.
    }
}

bool onLocalFileSystem(NativeFile) {
    return false;
}

std::size_t mostWaitingCopies() {
    return 1;
}

// Hidden, system, archive and the like, as the file had them; read-only
// once it has its name, since it would keep the move from being made.
const char* giveMeta(NativeFile fresh, const FileMeta& meta) {
    FILE_BASIC_INFO info{};
    if (::GetFileInformationByHandleEx(handleOf(fresh), FileBasicInfo, &info, sizeof info) == 0)
        return "the file could not be given its attributes";
    info.FileAttributes = meta.attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if (info.FileAttributes == 0)
        info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (::SetFileInformationByHandle(handleOf(fresh), FileBasicInfo, &info, sizeof info) == 0)
        return "the file could not be given its attributes";
    return nullptr;
}

// A move without MOVEFILE_REPLACE_EXISTING never replaces a file: a name
// the host took since stays its. The move wants the file closed.
bool placeWhereFree(OsFile& fresh, const Target& target, const FileMeta& meta) {
    fresh.reset();
    const std::wstring to = longPath(target.path);
    const std::wstring from = longPath(target.temporaryPath);
    if (to.empty() || from.empty())
        return false;
    if (systemCalls.moveFile(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) == 0) {
        const DWORD error = ::GetLastError();
        errno = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? EEXIST : EIO;
        return false;
    }
    if ((meta.attributes & FILE_ATTRIBUTE_READONLY) != 0)
        ::SetFileAttributesW(to.c_str(), meta.attributes);
    return true;
}

}  // namespace platform::detail
