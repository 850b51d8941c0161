// Rewriting a host file in one safe step on Windows: a new file beside the
// original is given the original's security descriptor and attributes,
// written, flushed to the disk, and only then put in the original's place by
// ReplaceFileW (or, where the volume cannot, a move written through). The
// original itself is only ever read.
#include "platform/file_rewrite.h"

#include <aclapi.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/files.h"
#include "platform/files_internal.h"
#include "platform/link_trust.h"
#include "platform/windows/system_calls.h"
#include "platform/windows/win_files.h"

namespace platform {

namespace {

// The host BBS appends a message now and then; a file that changes on every
// try is being written without pause, and is left alone.
constexpr int ATTEMPTS = 3;
// The most read at a time (the table's rewriteReadBytes). What is held back
// before a copy is made (its rewriteHoldBytes): a rewrite that keeps
// everything (the common case: nothing of this file was deleted) makes no
// copy at all.
constexpr std::size_t READ_CHUNK_BYTES = 64 * 1024;

using detail::FileIdentity;
using detail::Handle;

long readOnce(HANDLE in, char* buf, std::size_t bytes) {
    return detail::systemCalls.read(reinterpret_cast<detail::NativeFile>(in), buf, bytes);
}

bool writeAll(HANDLE out, std::string_view bytes) {
    return detail::writeHandle(out, bytes.data(), bytes.size());
}

bool flushToDisk(HANDLE out) {
    return detail::systemCalls.flushData(reinterpret_cast<detail::NativeFile>(out));
}

bool sameWriteTime(const FILETIME& a, const FILETIME& b) {
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// True while the name still holds the file as it was when it was read.
bool unchangedSince(HANDLE in, const std::string& path, const FileIdentity& before) {
    FileIdentity now;
    FileIdentity named;
    if (!detail::identityOf(in, now) || !detail::systemCalls.identityAtName(path, named))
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
    RewriteBatch* batch = nullptr;
};

// The caller's check before any text file changes (the header file put on
// the disk first): every replace and removal here is one of its own.
bool mayChange(const Target& target) {
    return target.batch == nullptr || target.batch->mayChange();
}

void removeName(const std::string& path) {
    const std::wstring wide = detail::longPath(path);
    if (!wide.empty())
        ::DeleteFileW(wide.c_str());
}

bool replaceOriginal(const Target& target) {
    const std::wstring to = detail::longPath(target.path);
    const std::wstring from = detail::longPath(target.temporaryPath);
    if (to.empty() || from.empty())
        return false;
    return detail::systemCalls.replaceFile(to.c_str(), from.c_str());
}

RewriteResult failed(const char* reason) {
    return {RewriteOutcome::Failed, reason};
}

enum class Step { Done, Changed };

struct Attempt {
    Step step = Step::Done;
    RewriteResult result;
};

Attempt held() {
    return {Step::Done, {RewriteOutcome::Held, ""}};
}

Attempt removeWhole(HANDLE in, const Target& target, const FileIdentity& before) {
    if (!unchangedSince(in, target.path, before))
        return {Step::Changed, {}};
    if (!mayChange(target))
        return held();
    const std::wstring wide = detail::longPath(target.path);
    if (wide.empty() || ::DeleteFileW(wide.c_str()) == 0)
        return {Step::Done, failed("the file could not be removed")};
    return {Step::Done, {RewriteOutcome::Removed, ""}};
}

Attempt discardCopy(Handle& copy, const Target& target, const char* reason) {
    const bool made = copy.ok();
    copy.reset();
    if (made)
        removeName(target.temporaryPath);
    return Attempt{Step::Done, failed(reason)};
}

// The copy under its temporary name, with the original's security and
// attributes before anything is written into it; a reason when refused.
const char* startCopy(HANDLE in, Handle& copy, const Target& target) {
    copy.reset(detail::createNewHostFile(target.temporaryPath));
    if (!copy.ok())
        return "no copy could be created beside it";
    if (!takeSecurity(in, copy.get()) || !takeAttributes(in, copy.get()))
        return "the copy could not be given the file's security and attributes";
    return nullptr;
}

// What is read at a time, and held back before a copy is made.
std::size_t chunkBytes() {
    return std::min(detail::systemCalls.rewriteReadBytes, READ_CHUNK_BYTES);
}
std::size_t holdBytes() {
    return detail::systemCalls.rewriteHoldBytes;
}

// What is kept goes into the copy, which is made once more is kept than is
// held back.
const char* passOn(HANDLE in, Handle& copy, const Target& target, std::string& kept,
                   uint64_t& keptBytes) {
    if (!copy.ok()) {
        if (kept.size() < holdBytes())
            return nullptr;
        if (const char* refused = startCopy(in, copy, target))
            return refused;
    }
    if (!writeAll(copy.get(), kept))
        return "the copy could not be written";
    keptBytes += kept.size();
    kept.clear();
    return nullptr;
}

Attempt putInPlace(HANDLE in, Handle& copy, const Target& target, const FileIdentity& before) {
    if (!flushToDisk(copy.get()))
        return discardCopy(copy, target, "the copy could not be flushed to the disk");
    copy.reset();
    if (!unchangedSince(in, target.path, before)) {
        removeName(target.temporaryPath);
        return {Step::Changed, {}};
    }
    if (!mayChange(target)) {
        removeName(target.temporaryPath);
        return held();
    }
    if (!replaceOriginal(target)) {
        removeName(target.temporaryPath);
        return {Step::Done, failed("the copy could not take the file's place")};
    }
    return {Step::Done, {RewriteOutcome::Replaced, ""}};
}

Attempt attemptOnce(const Target& target, const Rewrite& rewrite) {
    Handle in(detail::openHostFile(target.path, detail::Opening::Read));
    if (!in.ok()) {
        if (errno == ENOENT)
            return {Step::Done, {RewriteOutcome::Missing, ""}};
        // A folder on the way that was not followed says which and why.
        if (errno == LINK_REFUSED)
            return {Step::Done, {RewriteOutcome::Failed, openErrorText(LINK_REFUSED)}};
        return {Step::Done, failed("it is not a regular file or cannot be read")};
    }
    FileIdentity before;
    if (!detail::identityOf(in.get(), before))
        return {Step::Done, failed("it could not be read")};
    // A copy left at the temporary name by a run that was killed before its
    // replace goes first, whatever this rewrite then does.
    removeName(target.temporaryPath);
    const std::unique_ptr<Cut> cut = rewrite();
    Handle copy;
    std::string kept;
    uint64_t readBytes = 0;
    uint64_t keptBytes = 0;
    std::string chunk(READ_CHUNK_BYTES, '\0');
    const std::size_t stretch = chunkBytes();
    for (;;) {
        const long got = readOnce(in.get(), chunk.data(), stretch);
        if (got == 0)
            break;
        if (got < 0)
            return discardCopy(copy, target, "it could not be read");
        readBytes += static_cast<uint64_t>(got);
        cut->take(std::string_view(chunk.data(), static_cast<std::size_t>(got)), kept);
        if (const char* refused = passOn(in.get(), copy, target, kept, keptBytes))
            return discardCopy(copy, target, refused);
    }
    cut->finish(kept);
    if (!copy.ok()) {
        if (kept.empty())
            return removeWhole(in.get(), target, before);
        if (kept.size() == readBytes)
            return {Step::Done, {RewriteOutcome::Unchanged, ""}};
        if (const char* refused = startCopy(in.get(), copy, target))
            return discardCopy(copy, target, refused);
    }
    if (!writeAll(copy.get(), kept))
        return discardCopy(copy, target, "the copy could not be written");
    keptBytes += kept.size();
    // Nothing was left out after all: the original stays as it is.
    if (keptBytes == readBytes) {
        discardCopy(copy, target, "");
        return {Step::Done, {RewriteOutcome::Unchanged, ""}};
    }
    return putInPlace(in.get(), copy, target, before);
}

}  // namespace

// Each replace is written through before it returns: a batch here holds no
// copy and has no directory to flush afterwards.
struct RewriteBatch::Held {};

RewriteBatch::RewriteBatch(FailureNote onFailure)
    : onFailure_(std::move(onFailure)), held_(std::make_unique<Held>()) {}

RewriteBatch::~RewriteBatch() = default;

void RewriteBatch::commit() {}

void RewriteBatch::discard() {}

bool RewriteBatch::waiting() const {
    return false;
}

void RewriteBatch::failed(std::string_view dosName, const std::string& reason) const {
    if (onFailure_)
        onFailure_(dosName, reason);
}

RewriteResult rewriteFile(std::string_view dosName, std::string_view temporaryName,
                          const Rewrite& rewrite, RewriteBatch* batch) {
    Target target;
    target.batch = batch;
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
    return failed(HOST_KEPT_CHANGING);
}

}  // namespace platform
