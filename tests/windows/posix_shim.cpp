// setenv and unsetenv through the C runtime's environment (which the
// program's getenv and _wgetenv read), mkdtemp with a new directory.
#include "windows/posix_shim.h"

#include <direct.h>
#include <errno.h>
#include <stdlib.h>
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <random>

extern "C" int setenv(const char* name, const char* value, int overwrite) {
    if (!overwrite && getenv(name) != nullptr)
        return 0;
    return _putenv_s(name, value) == 0 ? 0 : -1;
}

extern "C" int unsetenv(const char* name) {
    return _putenv_s(name, "") == 0 ? 0 : -1;
}

extern "C" char* mkdtemp(char* pattern) {
    const std::size_t length = std::strlen(pattern);
    // The length is tested first, since a shorter pattern would make the suffix pointer start
    // before the string.
    if (length < 6 || std::strcmp(pattern + length - 6, "XXXXXX") != 0) {
        errno = EINVAL;
        return nullptr;
    }
    std::error_code ec;
    // _mkdir makes one level only, so the parents come first; an error here is left for _mkdir to
    // report.
    std::filesystem::create_directories(std::filesystem::path(pattern).parent_path(), ec);
    static std::mt19937 random(static_cast<unsigned>(GetCurrentProcessId() ^ GetTickCount()));
    const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Writes into the caller's own buffer, so pattern must be writable; sizeof letters - 1
        // leaves out the terminating zero, giving 36 choices.
        for (std::size_t i = length - 6; i < length; ++i)
            pattern[i] = letters[random() % (sizeof letters - 1)];
        if (_mkdir(pattern) == 0)
            return pattern;
        // Only a name already taken is worth another try; other errors end the search.
        if (errno != EEXIST)
            return nullptr;
    }
    return nullptr;
}
