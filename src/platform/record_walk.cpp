// A walk over a record file's records, out of the block read ahead: the same
// on every system, which gives only the reads (fillBlock) and the lengths.
#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

#include "platform/files.h"
#include "platform/files_internal.h"

namespace platform {

bool RecordFile::endReached() const {
    knownLength_ = length();
    return knownLength_ < 0 || pos_ >= knownLength_;
}

// A block that ends short of a whole record is read again from the record's
// start: the host BBS may have finished appending it meanwhile, and a file
// that really ends there gives the same short record as read() would.
const uint8_t* RecordFile::takeFromBlock(int64_t& count) {
    count = -1;
    if (fd_ < 0)
        return nullptr;
    rereadWhole_ = -1;
    const auto size = static_cast<int64_t>(RECORD_SIZE);
    if (pos_ < blockStart_ || pos_ + size > blockStart_ + blockBytes_) {
        // A file found shorter was packed under us: its records are no
        // longer the ones the scan was walking.
        if (!fillBlock() || foundShorter_)
            return nullptr;
    }
    const int64_t inBlock = pos_ - blockStart_;
    count = std::clamp<int64_t>(blockBytes_ - inBlock, 0, size);
    takenAt_ = pos_;
    if (detail::fileFaults.afterRecordTaken)
        detail::fileFaults.afterRecordTaken(pos_);
    pos_ += count;
    if (count != size)
        knownLength_ = -1;
    return block_.get() + inBlock;
}

long RecordFile::next(std::span<uint8_t, RECORD_SIZE> record) {
    int64_t count = -1;
    const uint8_t* at = takeFromBlock(count);
    // A whole record is a copy of known size, which the compiler inlines.
    if (count == static_cast<int64_t>(RECORD_SIZE))
        std::memcpy(record.data(), at, RECORD_SIZE);
    else if (count > 0)
        std::memcpy(record.data(), at, static_cast<std::size_t>(count));
    return static_cast<long>(count);
}

const uint8_t* RecordFile::nextInBlockRead() {
    int64_t count = -1;
    const uint8_t* at = takeFromBlock(count);
    return count == static_cast<int64_t>(RECORD_SIZE) ? at : nullptr;
}

void faults::afterRecordTaken(std::function<void(int64_t offset)> hook) {
    detail::recordTakenHooked = static_cast<bool>(hook);
    detail::fileFaults.afterRecordTaken = std::move(hook);
}

}  // namespace platform
