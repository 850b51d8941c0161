// What the run lock is the same on every system: the name resolved, one lock
// held at a time; the system's lock itself is its backend's
// (posix/run_lock.cpp, windows/run_lock.cpp).
#include "platform/run_lock.h"

#include "platform/files.h"
#include "platform/files_internal.h"

namespace platform {

RunLock::~RunLock() {
    release();
}

RunLock::Taken RunLock::take(std::string_view dosName) {
    release();
    holder_ = 0;
    const std::string path = resolveDosName(dosName);
    if (path.empty())
        return Taken::Failed;
    return detail::takeRunLock(path, file_, holder_);
}

void RunLock::release() {
    if (file_ != -1)
        detail::closeRunLock(file_);  // the lock goes with it
    file_ = -1;
}

}  // namespace platform
