/*
 * Writes a whole buffer to a descriptor, resuming after short writes and waiting while a
 * non-blocking one is full.
 */
#include "platform/fd_write.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            // The one-second limit is per wait, not for the whole call.
            if (poll(&p, 1, 1000) <= 0)
                return false;
            continue;
        }
        // A write that returns zero also fails here instead of looping forever.
        return false;
    }
    return true;
}

}  // namespace platform
