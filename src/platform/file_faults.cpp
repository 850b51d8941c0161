// The fault switches of the file layer, the same on every system: each only
// sets what the write paths read. A switch a system has no use for (an
// unnamed copy or a file system's kind on Windows) is set and never read.
#include <cerrno>
#include <functional>
#include <utility>

#include "platform/files.h"
#include "platform/files_internal.h"
#include "platform/replacing_file.h"

namespace platform {

namespace detail {
FileFaults fileFaults;

// Asks whether this record open is to fail, and uses up one of the failures set by
// failRecordOpens. With a count of 2, two calls return true and the third returns false. On true,
// errno holds the chosen error, as after a refused system call; on false it is not touched.
bool recordOpenRefused() {
    if (fileFaults.recordOpenFailuresLeft == 0)
        return false;
    // A negative count is not lowered, so it refuses every open until the count is set again.
    if (fileFaults.recordOpenFailuresLeft > 0)
        --fileFaults.recordOpenFailuresLeft;
    errno = fileFaults.recordOpenErrno;
    return true;
}
}  // namespace detail

namespace faults {

// A second call replaces what is left of the first count; the two do not add up.
void failTextWritesAfterBytes(long bytes) {
    detail::fileFaults.textWriteBytesLeft = bytes;
}
void failNextTextClose() {
    detail::fileFaults.failTextClose = true;
}
void failNextReplace() {
    detail::fileFaults.failReplace = true;
}
void failNextRecordWrite() {
    detail::fileFaults.failRecordWrite = true;
}
void failNextRecordFlush() {
    detail::fileFaults.failRecordFlush = true;
}
void failTextReadsAfterBytes(long bytes) {
    detail::fileFaults.textReadBytesLeft = bytes;
}
void failRecordOpens(int err, long times) {
    detail::fileFaults.recordOpenErrno = err;
    detail::fileFaults.recordOpenFailuresLeft = times;
}
void failRecordReads(int err, long times, int64_t fromOffset) {
    detail::fileFaults.recordReadErrno = err;
    detail::fileFaults.recordReadFailuresLeft = times;
    detail::fileFaults.recordReadFailFrom = fromOffset;
}
void afterRecordTransfer(std::function<void(bool wrote, int64_t offset)> hook) {
    detail::fileFaults.afterRecordTransfer = std::move(hook);
}
void afterRecordTaken(std::function<void(int64_t offset)> hook) {
    // Read before the move below, which leaves `hook` unspecified. An empty hook turns the flag
    // off again.
    detail::recordTakenHooked = static_cast<bool>(hook);
    detail::fileFaults.afterRecordTaken = std::move(hook);
}
void beforeRewriteReplace(std::function<void()> hook) {
    detail::fileFaults.beforeRewriteReplace = std::move(hook);
}
void disableUnnamedCopies(bool disabled) {
    detail::fileFaults.noUnnamedCopies = disabled;
}
void rewriteInStretchesOf(std::size_t bytes) {
    detail::fileFaults.rewriteStretchBytes = bytes;
}
// Each kind of call has its own errno, so several can be set at once, and setting one leaves the
// others alone.
void failCopyCalls(CopyCall call, int err) {
    switch (call) {
        case CopyCall::Owner:
            detail::fileFaults.copyOwnerErrno = err;
            break;
        case CopyCall::Mode:
            detail::fileFaults.copyModeErrno = err;
            break;
        case CopyCall::Attribute:
            detail::fileFaults.copyAttributeErrno = err;
            break;
    }
}
void fakeFileSystemType(long type) {
    detail::fileFaults.fileSystemType = type;
}
void reset() {
    // Assigning a fresh object drops the hooks too, with whatever they captured. The flag and the
    // replacing faults lie outside it and are cleared on their own; a flag left true would
    // announce a hook that is gone.
    detail::fileFaults = detail::FileFaults{};
    detail::recordTakenHooked = false;
    detail::replacingFaults = detail::ReplacingFaults{};
}

}  // namespace faults
}  // namespace platform
