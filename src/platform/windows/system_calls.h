// The Windows entries of the table of system calls: included by
// platform/system_calls.h, which has the ones every system has.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/windows/win_files.h"

namespace platform::detail {

struct OwnCalls {
    // A rewrite's copy put in its original's place: ReplaceFileW, or where
    // the volume cannot, a move over it written through.
    bool (*replaceFile)(const wchar_t* original, const wchar_t* copy);
    // MoveFileExW, for renameFile and replaceFile.
    BOOL (*moveFile)(const wchar_t* from, const wchar_t* to, DWORD flags);
    // What the name leads to now: the look a rewrite takes at its original
    // before anything of it changes.
    bool (*identityAtName)(const std::string& hostPath, FileIdentity& id);
    // The header file's open, and the look through its name before a write.
    HANDLE (*openRecord)(const std::string& hostPath, bool readOnly);
    bool (*recordIdentityAtName)(const std::string& hostPath, FileIdentity& id);
    // The question each folder on the way to a file is asked (win_files.h).
    ReparseQuestion reparseQuestion;
};

namespace system {
bool replaceFile(const wchar_t* original, const wchar_t* copy);
BOOL moveFile(const wchar_t* from, const wchar_t* to, DWORD flags);
HANDLE openRecord(const std::string& hostPath, bool readOnly);
}  // namespace system

inline constexpr OwnCalls OWN_CALLS = {
    system::replaceFile, system::moveFile, identityOfName,
    system::openRecord,  identityOfName,   reparseAnswerOf,
};

}  // namespace platform::detail
