// Fixed 128-byte records read and written in place, the same on every
// system: the position is kept here, a walk takes the records out of one
// block read ahead (one read per 512 records), and every other transfer is
// one read or write of exactly one record at its offset. What is written
// back was read alone just before, never taken from the block, so records
// the host BBS rewrites while we scan stay as it wrote them. Each system
// gives the open, the transfers, the length, the flush and the look at the
// name (its table's recordTransfer and flushRecords, recordFileLength and
// closeRecordFile, and RecordFile::open, nameLeadsHere and stillHolds).
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <utility>

#include "platform/files.h"
#include "platform/files_internal.h"
#include "platform/name_watch.h"
#include "platform/runtime.h"
#include "platform/system_calls.h"

namespace platform {

namespace {

// A byte range the host BBS holds locked while it writes a record refuses
// our read of it (Windows answers with a lock violation, which the file
// layer gives as EBUSY): the read is tried again after each of these
// pauses, a second in all, never waiting on the lock itself. A stop ends
// the waiting at once.
constexpr std::array<int, 5> LOCKED_READ_PAUSES_MS = {50, 100, 200, 250, 400};

// One transfer of count bytes at offset, tried again when interrupted: the
// bytes moved, 0 at the end, -1 with errno set.
long transfer(int fd, int64_t offset, uint8_t* bytes, std::size_t count, bool write) {
    long n = -1;
    do {
        n = detail::systemCalls.recordTransfer(fd, offset, bytes, count, write);
    } while (n < 0 && errno == EINTR);
    return n;
}

long readOnce(int fd, int64_t offset, uint8_t* bytes, std::size_t count) {
    return transfer(fd, offset, bytes, count, false);
}

}  // namespace

RecordFile::~RecordFile() {
    close();
}

RecordFile::RecordFile(RecordFile&& other) noexcept {
    *this = std::move(other);
}

RecordFile& RecordFile::operator=(RecordFile&& other) noexcept {
    if (this != &other) {
        close();
        path_ = std::move(other.path_);
        fd_ = std::exchange(other.fd_, -1);
        device_ = std::exchange(other.device_, 0);
        inode_ = std::exchange(other.inode_, 0);
        watch_ = std::move(other.watch_);
        watchRuledOut_ = std::exchange(other.watchRuledOut_, false);
        nameChecked_ = std::exchange(other.nameChecked_, false);
        checksUnwatched_ = std::exchange(other.checksUnwatched_, 0);
        rereadWhole_ = std::exchange(other.rereadWhole_, -1);
        pos_ = std::exchange(other.pos_, 0);
        knownLength_ = std::exchange(other.knownLength_, -1);
        freshLength_ = std::exchange(other.freshLength_, -1);
        freshOnce_ = std::exchange(other.freshOnce_, false);
        written_ = std::exchange(other.written_, false);
        block_ = std::move(other.block_);
        blockStart_ = std::exchange(other.blockStart_, 0);
        blockBytes_ = std::exchange(other.blockBytes_, 0);
        takenAt_ = std::exchange(other.takenAt_, -1);
        longestSeen_ = std::exchange(other.longestSeen_, 0);
        foundShorter_ = std::exchange(other.foundShorter_, false);
        unflushed_ = std::exchange(other.unflushed_, false);
        readError_ = std::exchange(other.readError_, 0);
    }
    return *this;
}

// Asked of the system every time (the host BBS may add messages meanwhile),
// except where the system has just told it: right after the open, or right
// after a block read that the file's end cut short.
int64_t RecordFile::length() const {
    if (freshLength_ >= 0) {
        const int64_t told = freshLength_;
        if (freshOnce_)
            freshLength_ = -1;
        return told;
    }
    const int64_t length = fd_ < 0 ? -1 : detail::recordFileLength(fd_);
    if (length >= 0)
        sawLength(length);
    return length;
}

void RecordFile::sawLength(int64_t length) const {
    if (length < longestSeen_)
        foundShorter_ = true;
    else
        longestSeen_ = length;
}

void RecordFile::sawAtLeast(int64_t length) const {
    longestSeen_ = std::max(longestSeen_, length);
}

long RecordFile::readBytes(int64_t offset, uint8_t* bytes, std::size_t count) const {
    long n = readOnce(fd_, offset, bytes, count);
    for (const int pause : LOCKED_READ_PAUSES_MS) {
        if (n >= 0 || errno != EBUSY || stopArrived())
            break;
        holdOff(pause);
        n = readOnce(fd_, offset, bytes, count);
    }
    readError_ = n < 0 ? errno : 0;
    return n;
}

long RecordFile::readAt(int64_t offset, std::span<uint8_t, RECORD_SIZE> record) {
    freshLength_ = -1;
    const long n = readBytes(offset, record.data(), RECORD_SIZE);
    if (n != static_cast<long>(RECORD_SIZE))
        knownLength_ = -1;  // cut under us, or at the end: ask again
    if (n >= 0)
        noteRead(offset, n, RECORD_SIZE);
    return n;
}

// A read cut short shows where the file ends; a whole one how far it goes
// at least.
void RecordFile::noteRead(int64_t offset, ssize_t got, std::size_t asked) const {
    if (static_cast<std::size_t>(got) < asked)
        sawLength(offset + got);
    else
        sawAtLeast(offset + got);
}

long RecordFile::readBytesAt(int64_t offset, std::span<uint8_t> bytes) const {
    if (fd_ < 0)
        return -1;
    const long n = readBytes(offset, bytes.data(), bytes.size());
    if (n >= 0)
        noteRead(offset, n, bytes.size());
    return n;
}

long RecordFile::read(std::span<uint8_t, RECORD_SIZE> record) {
    if (fd_ < 0)
        return -1;
    rereadWhole_ = -1;
    const long n = readAt(pos_, record);
    if (n > 0)
        pos_ += n;
    return n;
}

long RecordFile::reread(std::span<uint8_t, RECORD_SIZE> record) {
    if (fd_ < 0 || takenAt_ < 0)
        return -1;
    const long n = readAt(takenAt_, record);
    rereadWhole_ = n == static_cast<long>(RECORD_SIZE) ? takenAt_ : -1;
    return n;
}

long RecordFile::rereadAt(int64_t offset, std::span<uint8_t, RECORD_SIZE> record) {
    if (fd_ < 0)
        return -1;
    const long n = readAt(offset, record);
    rereadWhole_ = n == static_cast<long>(RECORD_SIZE) ? offset : -1;
    return n;
}

bool RecordFile::writeAt(int64_t offset, std::span<const uint8_t, RECORD_SIZE> record) {
    const int64_t walkedTo = pos_;
    pos_ = offset;
    const bool whole = write(record);
    pos_ = walkedTo;
    return whole;
}

bool RecordFile::fillBlock() {
    freshLength_ = -1;
    // Not zeroed first: only the bytes a read gave are ever looked at, and
    // zeroing 64 KB cost more than scanning a small area.
    if (!block_)
        block_ = std::make_unique_for_overwrite<uint8_t[]>(RECORD_BLOCK_SIZE);
    const long n = readBytes(pos_, block_.get(), RECORD_BLOCK_SIZE);
    if (n < 0) {
        forgetBlock();
        knownLength_ = -1;
        return false;
    }
    blockStart_ = pos_;
    blockBytes_ = n;
    noteRead(pos_, n, RECORD_BLOCK_SIZE);
    // A read cut short met the file's end: the walk's last look at the
    // length needs no question of its own. Not once a record was written:
    // then that look is also the last check for a file packed under us.
    if (static_cast<std::size_t>(n) < RECORD_BLOCK_SIZE && !written_) {
        freshLength_ = pos_ + n;
        freshOnce_ = true;
    }
    return true;
}

void RecordFile::forgetBlock() {
    blockStart_ = 0;
    blockBytes_ = 0;
}

bool RecordFile::write(std::span<const uint8_t, RECORD_SIZE> record) {
    if (fd_ < 0)
        return false;
    rereadWhole_ = -1;
    freshLength_ = -1;
    written_ = true;
    const long n = transfer(fd_, pos_, const_cast<uint8_t*>(record.data()), RECORD_SIZE, true);
    keepBlockAsWritten(record, n);
    if (n > 0) {
        pos_ += n;
        unflushed_ = true;
    }
    return n == static_cast<long>(RECORD_SIZE);
}

// The block stays the file as we last knew it: a record we wrote inside it
// is put in as written; a write only partly inside it, or cut short, leaves
// us not knowing, and the block is read afresh when next needed.
void RecordFile::keepBlockAsWritten(std::span<const uint8_t, RECORD_SIZE> record, long written) {
    const int64_t end = pos_ + static_cast<int64_t>(RECORD_SIZE);
    const int64_t blockEnd = blockStart_ + blockBytes_;
    if (written <= 0 || end <= blockStart_ || pos_ >= blockEnd)
        return;
    if (written == static_cast<long>(RECORD_SIZE) && pos_ >= blockStart_ && end <= blockEnd)
        std::memcpy(block_.get() + (pos_ - blockStart_), record.data(), RECORD_SIZE);
    else
        forgetBlock();
}

// The full check, through the name: it still leads to the open file, and
// the file is at least `needed` bytes long.
bool RecordFile::holdsThroughName(int64_t needed) const {
    int64_t length = -1;
    nameChecked_ = nameLeadsHere(length);
    if (nameChecked_)
        sawLength(length);
    return nameChecked_ && !foundShorter_ && length >= needed;
}

bool RecordFile::stepBack() {
    if (fd_ < 0 || pos_ < static_cast<int64_t>(RECORD_SIZE))
        return false;
    pos_ -= static_cast<int64_t>(RECORD_SIZE);
    return true;
}

void RecordFile::rewind() {
    pos_ = 0;
    forgetBlock();
    takenAt_ = -1;
    rereadWhole_ = -1;
    knownLength_ = -1;
    freshLength_ = -1;
}

bool RecordFile::flushToDisk() {
    if (fd_ < 0)
        return false;
    if (!unflushed_)
        return true;
    if (!detail::systemCalls.flushRecords(fd_))
        return false;
    unflushed_ = false;
    return true;
}

bool RecordFile::flushAllToDisk() {
    if (fd_ < 0 || !detail::systemCalls.flushRecords(fd_))
        return false;
    unflushed_ = false;
    return true;
}

void RecordFile::close() {
    if (fd_ >= 0)
        detail::closeRecordFile(fd_);
    path_.clear();
    fd_ = -1;
    device_ = 0;
    inode_ = 0;
    watch_.reset();
    watchRuledOut_ = false;
    nameChecked_ = false;
    checksUnwatched_ = 0;
    rereadWhole_ = -1;
    pos_ = 0;
    knownLength_ = -1;
    freshLength_ = -1;
    freshOnce_ = false;
    written_ = false;
    block_.reset();
    forgetBlock();
    takenAt_ = -1;
    longestSeen_ = 0;
    foundShorter_ = false;
    unflushed_ = false;
    readError_ = 0;
}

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

}  // namespace platform
