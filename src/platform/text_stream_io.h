// What each system's backend gives the text streams: a regular file opened
// for a stream's mode (what may be opened, and how, is the backend's: no link
// followed, an appended file one of its own, a new file always new), and the
// transfers over it, each through the system's table (system_calls.h). The
// streams themselves, their buffer and the DOS text mode are the same
// everywhere (text_stream.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/files.h"

namespace platform::detail {

// A descriptor or a handle, whichever the system has.
using TextHandle = std::intptr_t;
inline constexpr TextHandle NO_TEXT_HANDLE = -1;

// NO_TEXT_HANDLE, with errno set, when the file cannot be opened so.
TextHandle openTextFile(const std::string& hostPath, TextMode mode);
// Bytes read, 0 at the end of the file, -1 on an error (errno set).
long readText(TextHandle file, char* into, std::size_t count);
// All of the bytes, or false.
bool writeText(TextHandle file, const char* bytes, std::size_t count);
bool closeText(TextHandle file);

}  // namespace platform::detail
