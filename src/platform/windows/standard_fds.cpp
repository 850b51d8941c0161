// The standard descriptors a run was started without, filled with NUL, and
// all three switched to binary: the final screen, the help text and the
// notes go out byte for byte as on any other system, LF line ends included.
#include "platform/standard_fds.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <initializer_list>

namespace platform {
namespace {

bool isClosed(int fd) {
    const intptr_t h = ::_get_osfhandle(fd);
    return h == -1 || h == -2;
}

// NUL is a device, so not through the file layer's open: it is the one file
// the program opens that is meant not to be a regular file.
bool fillWithNul(int fd) {
    const int got = ::_open("NUL", _O_RDWR | _O_BINARY);
    if (got < 0)
        return false;
    if (got == fd)
        return true;
    const bool ok = ::_dup2(got, fd) == 0;
    ::_close(got);
    return ok;
}

}  // namespace

bool openMissingStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (isClosed(fd) && !fillWithNul(fd))
            return false;
        ::_setmode(fd, _O_BINARY);
    }
    return true;
}

// A process has one console: two descriptors that are both consoles (the
// screen buffer, as stdout and stderr are in a console window) are it.
bool sameTerminal(int outFd, int errFd) {
    DWORD mode = 0;
    for (const int fd : {outFd, errFd}) {
        const auto h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
        if (h == INVALID_HANDLE_VALUE || ::GetConsoleMode(h, &mode) == 0)
            return false;
    }
    return true;
}

}  // namespace platform
