// Host paths, handles, opens and identities for the Windows file layer.
#include "platform/windows/win_files.h"

#include <aclapi.h>
#include <sddl.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "platform/link_trust.h"
#include "platform/system_calls.h"

namespace platform::detail {
namespace {

// A host path is UTF-8: resolveDosName has already read each DOS name's
// bytes as what they stand for, so nothing is guessed here. Bytes that are
// not UTF-8 name no file ("" back).
std::wstring wideFrom(const std::string& s) {
    std::wstring out;
    if (s.empty())
        return out;
    // The first call only measures, and its strict flag makes malformed UTF-8 give 0, so the
    // second converts bytes already checked. The size is passed explicitly, so no terminator is
    // counted: a two-byte "é" gives n = 1.
    const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(),
                                        static_cast<int>(s.size()), nullptr, 0);
    if (n <= 0)
        return out;
    out.resize(static_cast<std::size_t>(n));
    ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
    // The system does not take '/' for a separator in a "\\?\" path, and a path that arrives with
    // that prefix skips GetFullPathNameW, so the change is made here.
    for (wchar_t& c : out) {
        if (c == L'/')
            c = L'\\';
    }
    return out;
}

}  // namespace

std::string utf8FromWide(const std::wstring& wide) {
    if (wide.empty())
        return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                        nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                          nullptr, nullptr);
    return out;
}

namespace {

// The full "\\?\" form of a host path, nothing asked of its folders.
std::wstring fullLongPath(const std::string& hostPath) {
    const std::wstring wide = wideFrom(hostPath);
    if (wide.empty()) {
        errno = ENOENT;  // not UTF-8: no file has that name
        return {};
    }
    if (wide.rfind(L"\\\\?\\", 0) == 0)
        return wide;
    // Relative names, "." and ".." are resolved now, since the system leaves them alone once the
    // prefix is on. need counts the terminator and got does not; a got above need means the full
    // path grew between the two calls, and it is given up rather than cut short.
    const DWORD need = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (need == 0)
        return {};
    std::vector<wchar_t> full(need + 1);
    const DWORD got = ::GetFullPathNameW(wide.c_str(), need + 1, full.data(), nullptr);
    if (got == 0 || got > need)
        return {};
    const std::wstring path(full.data(), got);
    // A share swaps its two leading backslashes for the prefix: \\server\share\x becomes
    // \\?\UNC\server\share\x, while C:\x becomes \\?\C:\x.
    if (path.rfind(L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + path.substr(2);
    return L"\\\\?\\" + path;
}

// Falls back in steps: DOMAIN\name, then the SID's own text when the lookup fails (a deleted
// account, a name too long for the buffer), then a fixed phrase, so a message has something to
// show.
std::string accountName(PSID sid) {
    wchar_t name[256];
    wchar_t domain[256];
    DWORD nameChars = 256;
    DWORD domainChars = 256;
    SID_NAME_USE use{};
    if (::LookupAccountSidW(nullptr, sid, name, &nameChars, domain, &domainChars, &use) != 0)
        return utf8FromWide(std::wstring(domain) + L"\\" + name);
    wchar_t* text = nullptr;
    if (::ConvertSidToStringSidW(sid, &text) == 0)
        return "an unknown account";
    std::string shown = utf8FromWide(text);
    ::LocalFree(text);
    return shown;
}

// The account this process runs as, asked once.
PSID runningUser() {
    // The SID handed back points into this buffer, so the vector is static and must stay
    // unchanged, and callers do not free the SID. An empty vector means the token could not be
    // read; the function then gives null.
    static std::vector<BYTE> user = [] {
        std::vector<BYTE> bytes;
        HANDLE token = nullptr;
        if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token) == 0)
            return bytes;
        DWORD need = 0;
        ::GetTokenInformation(token, TokenUser, nullptr, 0, &need);
        bytes.resize(need);
        if (need == 0 || ::GetTokenInformation(token, TokenUser, bytes.data(), need, &need) == 0)
            bytes.clear();
        ::CloseHandle(token);
        return bytes;
    }();
    return user.empty() ? nullptr : reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
}

}  // namespace

ReparseAnswer reparseAnswerOf(const std::wstring& fullPath) {
    ReparseAnswer answer;
    const DWORD attributes = ::GetFileAttributesW(fullPath.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return answer;
    // The untrusted answer is set before the owner is looked up, so a point that cannot be opened,
    // or whose owner cannot be read, is refused.
    answer.reparsePoint = true;
    answer.trusted = false;
    answer.owner = "an account that could not be told";
    // Opens the link itself and not its target, so the owner read is the link's; the backup flag
    // is what lets a folder be opened at all.
    Handle point(::CreateFileW(fullPath.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!point.ok() ||
        ::GetSecurityInfo(point.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                          nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return answer;
    const PSID self = runningUser();
    answer.trusted = (self != nullptr && ::EqualSid(owner, self) != 0) ||
                     ::IsWellKnownSid(owner, WinBuiltinAdministratorsSid) != 0 ||
                     ::IsWellKnownSid(owner, WinLocalSystemSid) != 0;
    // owner points into descriptor, so its name is taken before the free.
    answer.owner = accountName(owner);
    ::LocalFree(descriptor);
    return answer;
}

namespace {

std::string runningUserName() {
    const PSID self = runningUser();
    // This goes into the command foldersTrusted builds, where the command prompt fills in the
    // variable by itself.
    if (self == nullptr)
        return "%USERNAME%";
    return accountName(self);
}

// Where the folders to ask begin: past the drive's mapped folder, past a
// drive letter's colon or a share's name (\\server\share), or at the start.
std::size_t anchorEnd(const std::string& hostPath) {
    // The mapped folder is tried first because it may itself begin with a drive letter, and the
    // colon's answer of 2 would have its own folders asked as well. For \\srv\share\dir\f with no
    // mapping the result is 11, the separator after the share's name.
    const std::string mapped = mappedRootOf(hostPath);
    if (!mapped.empty())
        return mapped.size();
    if (hostPath.size() >= 2 && hostPath[1] == ':')
        return 2;
    if (hostPath.rfind("\\\\", 0) == 0) {
        const std::size_t server = hostPath.find_first_of("\\/", 2);
        if (server == std::string::npos)
            return hostPath.size();
        const std::size_t share = hostPath.find_first_of("\\/", server + 1);
        return share == std::string::npos ? hostPath.size() : share;
    }
    return 0;
}

// False (errno LINK_REFUSED) when a folder on the way is a reparse point
// nobody trusted made. The last component is the open's own business: it
// never follows one.
bool foldersTrusted(const std::string& hostPath) {
    const std::size_t last = hostPath.find_last_of("\\/");
    if (last == std::string::npos)
        return true;
    std::size_t at = anchorEnd(hostPath);
    // Each turn takes in one more folder: C:\BBS\GAME\X.DAT with no mapping starts at 2, asks
    // about C:\BBS, then C:\BBS\GAME, and stops at the last separator, 11.
    while (at < last) {
        std::size_t end = hostPath.find_first_of("\\/", at + 1);
        if (end == std::string::npos || end > last)
            end = last;
        const std::string folder = hostPath.substr(0, end);
        const std::string component = hostPath.substr(at, end - at);
        at = end;
        if (component.find_first_not_of("\\/") == std::string::npos)
            continue;
        const std::wstring full = fullLongPath(folder);
        if (full.empty())
            return true;  // the open says what is wrong with it
        const ReparseAnswer answer = systemCalls.reparseQuestion(full);
        if (!answer.reparsePoint)
            continue;
        if (!answer.trusted) {
            refuseLink(folder, answer.owner,
                       "icacls \"" + folder + "\" /setowner \"" + runningUserName() + "\" /L");
            return false;
        }
    }
    return true;
}

}  // namespace

std::wstring longPath(const std::string& hostPath) {
    // A refusal leaves before ENOENT is set below, so callers can tell it from a path that cannot
    // be made full.
    if (!foldersTrusted(hostPath))
        return {};
    std::wstring full = fullLongPath(hostPath);
    if (full.empty())
        errno = ENOENT;
    return full;
}

// Call this straight after the failed system call, before another replaces the last error. Callers
// branch on the groups: openForAppending makes a new file only on ENOENT, and openActivityLog
// looks for a foreign owner on EACCES. A code not listed becomes EIO.
int errnoFromLastError() {
    switch (::GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_NAME:
            errno = ENOENT;
            break;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
            errno = EACCES;
            break;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            errno = EBUSY;
            break;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            errno = EEXIST;
            break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            errno = ENOSPC;
            break;
        case ERROR_FILENAME_EXCED_RANGE:
            errno = ENAMETOOLONG;
            break;
        default:
            errno = EIO;
            break;
    }
    return errno;
}

HANDLE openHostFile(const std::string& hostPath, Opening how) {
    const std::wstring path = longPath(hostPath);
    if (path.empty())
        return INVALID_HANDLE_VALUE;  // errno says why
    DWORD access = GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    switch (how) {
        case Opening::Read:
            break;
        case Opening::ReadWrite:
            access = GENERIC_READ | GENERIC_WRITE;
            break;
        case Opening::Append:
            // Append access without FILE_WRITE_DATA makes the system put each write at the end of
            // the file, wherever the pointer stands; the attribute right is for the checks below
            // and for identityOf.
            access = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
            break;
        case Opening::CreateNew:
            access = GENERIC_READ | GENERIC_WRITE | WRITE_DAC | READ_CONTROL;
            disposition = CREATE_NEW;
            break;
    }
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // With the reparse flag a link at the name is opened itself instead of followed, and the
    // attribute test below then turns it away.
    HANDLE h = ::CreateFileW(path.c_str(), access, share, nullptr, disposition,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        errnoFromLastError();
        return h;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool regular =
        ::GetFileType(h) == FILE_TYPE_DISK && ::GetFileInformationByHandle(h, &info) != 0 &&
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
    if (!regular) {
        ::CloseHandle(h);
        errno = EINVAL;
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

HANDLE createNewHostFile(const std::string& hostPath) {
    // The delete's result is not looked at: a missing file is fine, and an entry that stays makes
    // CREATE_NEW fail. An empty path still goes on to openHostFile, which runs longPath again and
    // leaves the reason in errno.
    const std::wstring path = longPath(hostPath);
    if (!path.empty())
        ::DeleteFileW(path.c_str());
    return openHostFile(hostPath, Opening::CreateNew);
}

bool identityOf(HANDLE h, FileIdentity& id) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(h, &info) == 0)
        return false;
    id.volume = info.dwVolumeSerialNumber;
    // Two 32-bit halves make one 64-bit number: high 1 and low 2 give 0x100000002. The high half
    // is widened before the shift, which a 32-bit value could not hold.
    id.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    id.size = (static_cast<int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    id.links = info.nNumberOfLinks;
    id.written = info.ftLastWriteTime;
    return true;
}

bool identityOfName(const std::string& hostPath, FileIdentity& id) {
    const std::wstring path = longPath(hostPath);
    if (path.empty())
        return false;
    // No access asked for: only the attributes are read, which no other
    // program's sharing mode can refuse.
    Handle h(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                           nullptr));
    return h.ok() && identityOf(h.get(), id);
}

bool writeHandle(HANDLE h, const char* bytes, std::size_t count) {
    // A short write is carried on from where it stopped: with the 1 GiB cap in system::write, 2.5
    // GiB takes at least three calls. Zero bytes taken without an error would loop forever, so
    // that ends as a full disk. A count of 0 succeeds with no call.
    while (count > 0) {
        const long done = systemCalls.write(reinterpret_cast<NativeFile>(h), bytes, count);
        if (done < 0)
            return false;
        if (done == 0) {
            errno = ENOSPC;
            return false;
        }
        bytes += done;
        count -= static_cast<std::size_t>(done);
    }
    return true;
}

long readHandle(HANDLE h, char* into, std::size_t count, int64_t offset) {
    const DWORD chunk = count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count);
    DWORD got = 0;
    OVERLAPPED at{};
    OVERLAPPED* where = nullptr;
    if (offset >= 0) {
        at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
        at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
        where = &at;
    }
    if (::ReadFile(h, into, chunk, &got, where) == 0) {
        // A positioned read past the end fails with this code, while at a file's current position
        // the end is a success with got at 0; both come back as 0.
        if (::GetLastError() == ERROR_HANDLE_EOF)
            return 0;
        errnoFromLastError();
        return -1;
    }
    return static_cast<long>(got);
}

}  // namespace platform::detail
