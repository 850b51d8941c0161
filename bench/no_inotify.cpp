// Preloaded into a run (LD_PRELOAD) to take inotify away from it, as on a
// system whose limits are used up or where it is missing: the program must
// then look the header file's name up before every write. When
// CW_NO_INOTIFY_MARK names a file, the first refusal creates it, so that the
// benchmark can see the program asked and was refused.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace {
void markRefused() {
    static bool marked = false;
    const char* mark = std::getenv("CW_NO_INOTIFY_MARK");
    if (marked || mark == nullptr)
        return;
    marked = true;
    const int fd = ::open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
}
}  // namespace

extern "C" int inotify_init() {
    markRefused();
    errno = ENOSYS;
    return -1;
}

extern "C" int inotify_init1(int) {
    markRefused();
    errno = ENOSYS;
    return -1;
}

extern "C" int inotify_add_watch(int, const char*, uint32_t) {
    markRefused();
    errno = ENOSPC;
    return -1;
}
