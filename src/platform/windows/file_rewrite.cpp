// Rewriting a host file in one safe step on Windows: a new file beside the
// original is given the original's security descriptor and attributes,
// written, flushed to the disk, and only then put in the original's place by
// ReplaceFileW (or, where the volume cannot, a move written through). The
// original itself is only ever read.
#include "platform/file_rewrite.h"

#include <aclapi.h>
#include <windows.h>

#include <cerrno>
#include <string>

#include "platform/files.h"
#include "platform/files_internal.h"
#include "platform/windows/win_files.h"

namespace platform {

namespace {

// The host BBS appends a message now and then; a file that changes on every
// try is being written without pause, and is left alone.
constexpr int ATTEMPTS = 3;
constexpr std::size_t READ_CHUNK_BYTES = 64 * 1024;

using detail::FileIdentity;
using detail::Handle;

// Reads what a fault switch lets through: a test's disk error part way.
bool readAll(HANDLE in, std::string& contents) {
    contents.clear();
    std::string chunk(READ_CHUNK_BYTES, '\0');
    for (;;) {
        long& left = detail::fileFaults.textReadBytesLeft;
        if (left == 0) {
            errno = EIO;
            return false;
        }
        std::size_t bytes = chunk.size();
        if (left > 0 && static_cast<std::size_t>(left) < bytes)
            bytes = static_cast<std::size_t>(left);
        const long got = detail::readHandle(in, chunk.data(), bytes);
        if (got == 0)
            return true;
        if (got < 0)
            return false;
        if (left > 0)
            left -= got;
        contents.append(chunk.data(), static_cast<std::size_t>(got));
    }
}

bool writeAll(HANDLE out, std::string_view bytes) {
    long& left = detail::fileFaults.textWriteBytesLeft;
    std::size_t allowed = bytes.size();
    if (left >= 0 && static_cast<std::size_t>(left) < allowed)
        allowed = static_cast<std::size_t>(left);
    if (!detail::writeHandle(out, bytes.data(), allowed))
        return false;
    if (left >= 0)
        left -= static_cast<long>(allowed);
    if (allowed < bytes.size()) {
        errno = ENOSPC;
        return false;
    }
    return true;
}

bool flushToDisk(HANDLE out) {
    if (detail::fileFaults.failTextClose) {
        detail::fileFaults.failTextClose = false;
        errno = EIO;
        return false;
    }
    return ::FlushFileBuffers(out) != 0;
}

bool sameWriteTime(const FILETIME& a, const FILETIME& b) {
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// True while the name still holds the file as it was when it was read.
bool unchangedSince(HANDLE in, const std::string& path, const FileIdentity& before) {
    FileIdentity now;
    FileIdentity named;
    if (!detail::identityOf(in, now) || !detail::identityOfName(path, named))
        return false;
    return now == named && now == before && now.size == before.size &&
           sameWriteTime(now.written, before.written);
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

struct Target {
    std::string path;
    std::string temporaryPath;
};

void removeName(const std::string& path) {
    const std::wstring wide = detail::longPath(path);
    if (!wide.empty())
        ::DeleteFileW(wide.c_str());
}

bool putInPlace(const Target& target) {
    if (detail::fileFaults.failReplace) {
        detail::fileFaults.failReplace = false;
        errno = EIO;
        return false;
    }
    const std::wstring to = detail::longPath(target.path);
    const std::wstring from = detail::longPath(target.temporaryPath);
    if (to.empty() || from.empty())
        return false;
    if (::ReplaceFileW(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                       nullptr) != 0)
        return true;
    // A volume that cannot replace (some network shares): a rename over the
    // original, written through before it returns.
    return ::MoveFileExW(from.c_str(), to.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

RewriteResult failed(const char* reason) {
    return {RewriteOutcome::Failed, reason};
}

enum class Step { Done, Changed };

struct Attempt {
    Step step = Step::Done;
    RewriteResult result;
};

Attempt removeWhole(HANDLE in, const Target& target, const FileIdentity& before) {
    if (!unchangedSince(in, target.path, before))
        return {Step::Changed, {}};
    const std::wstring wide = detail::longPath(target.path);
    if (wide.empty() || ::DeleteFileW(wide.c_str()) == 0)
        return {Step::Done, failed("the file could not be removed")};
    return {Step::Done, {RewriteOutcome::Removed, ""}};
}

Attempt replaceWith(HANDLE in, const Target& target, const FileIdentity& before,
                    std::string_view contents) {
    Handle out(detail::createNewHostFile(target.temporaryPath));
    if (!out.ok())
        return {Step::Done, failed("no copy could be created beside it")};
    const auto discard = [&](const char* reason) {
        out.reset();
        removeName(target.temporaryPath);
        return Attempt{Step::Done, failed(reason)};
    };
    if (!takeSecurity(in, out.get()) || !takeAttributes(in, out.get()))
        return discard("the copy could not be given the file's security and attributes");
    if (!writeAll(out.get(), contents))
        return discard("the copy could not be written");
    if (!flushToDisk(out.get()))
        return discard("the copy could not be flushed to the disk");
    out.reset();
    if (detail::fileFaults.beforeRewriteReplace)
        detail::fileFaults.beforeRewriteReplace();
    if (!unchangedSince(in, target.path, before)) {
        Attempt again = discard("");
        again.step = Step::Changed;
        return again;
    }
    if (!putInPlace(target))
        return discard("the copy could not take the file's place");
    return {Step::Done, {RewriteOutcome::Replaced, ""}};
}

Attempt attemptOnce(const Target& target, const Rewrite& rewrite) {
    Handle in(detail::openHostFile(target.path, detail::Opening::Read));
    if (!in.ok()) {
        if (errno == ENOENT)
            return {Step::Done, {RewriteOutcome::Missing, ""}};
        return {Step::Done, failed("it is not a regular file or cannot be read")};
    }
    FileIdentity before;
    std::string original;
    if (!detail::identityOf(in.get(), before) || !readAll(in.get(), original))
        return {Step::Done, failed("it could not be read")};
    const std::string contents = rewrite(original);
    if (contents.empty())
        return removeWhole(in.get(), target, before);
    if (contents == original)
        return {Step::Done, {RewriteOutcome::Unchanged, ""}};
    return replaceWith(in.get(), target, before, contents);
}

}  // namespace

// Each replace is written through before it returns, so there is no
// directory to flush afterwards.
void DirectorySyncs::note(const std::string&) {}

void DirectorySyncs::syncAll() {
    dirs_.clear();
}

RewriteResult rewriteFile(std::string_view dosName, std::string_view temporaryName,
                          const Rewrite& rewrite, DirectorySyncs*) {
    Target target;
    target.path = resolveDosName(dosName);
    target.temporaryPath = resolveDosName(temporaryName);
    if (target.path.empty())
        return {RewriteOutcome::Missing, ""};
    if (target.temporaryPath.empty())
        return failed("no copy could be created beside it");
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        const Attempt result = attemptOnce(target, rewrite);
        if (result.step == Step::Done)
            return result.result;
    }
    return failed("it kept changing while it was copied");
}

namespace faults {
void beforeRewriteReplace(std::function<void()> hook) {
    detail::fileFaults.beforeRewriteReplace = std::move(hook);
}
// Windows has no unnamed files: every copy is made under its temporary name.
void disableUnnamedCopies(bool) {}
}  // namespace faults

}  // namespace platform
