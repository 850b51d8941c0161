// The table of system calls as the system makes them: the entries every
// system has, and the system's own.
#include "platform/system_calls.h"

#include <cerrno>

namespace platform::detail {
namespace {

constexpr SystemCalls SYSTEM = {
    OWN_CALLS,
    system::read,
    system::write,
    system::close,
    system::flushData,
    system::flushFileSystem,
    system::recordTransfer,
    system::flushRecords,
    system::allocate,
    system::write,
    system::journalFlush,
};

}  // namespace

// The same on every system: the C++ heap.
void system::allocate(std::vector<uint8_t>& block, std::size_t size) {
    block.assign(size, 0);
}

const SystemCalls SYSTEM_CALLS = SYSTEM;
SystemCalls systemCalls = SYSTEM;

bool writeWhole(WriteEntry entry, NativeFile file, std::string_view bytes) {
    while (!bytes.empty()) {
        const long n = (systemCalls.*entry)(file, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace platform::detail
