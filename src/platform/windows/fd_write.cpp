// Whole byte strings to a C runtime descriptor (stdout, stderr).
#include "platform/fd_write.h"

#include <io.h>

#include <climits>

namespace platform {

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const unsigned int chunk =
            bytes.size() > INT_MAX / 2 ? INT_MAX / 2 : static_cast<unsigned int>(bytes.size());
        const int n = ::_write(fd, bytes.data(), chunk);
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace platform
