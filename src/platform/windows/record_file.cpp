// Fixed 128-byte records read and written in place, over a Win32 handle
// kept as a C runtime descriptor (the layer's interface holds an int). A
// walk takes the records out of one block read ahead (one read per 512
// records); every other transfer is one read or write of exactly one record
// at its offset. What is written back was read alone just before, never
// taken from the block, so records the host BBS rewrites while we scan stay
// as it wrote them.
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "platform/files.h"
#include "platform/files_internal.h"
#include "platform/name_watch.h"
#include "platform/windows/win_files.h"

namespace platform {
namespace {

HANDLE handleOf(int fd) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

long transferAt(int fd, int64_t offset, uint8_t* bytes, std::size_t count, bool write) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    DWORD done = 0;
    const BOOL ok = write ? ::WriteFile(handleOf(fd), bytes, static_cast<DWORD>(count), &done, &at)
                          : ::ReadFile(handleOf(fd), bytes, static_cast<DWORD>(count), &done, &at);
    if (ok != 0)
        return static_cast<long>(done);
    if (!write && ::GetLastError() == ERROR_HANDLE_EOF)
        return 0;
    detail::errnoFromLastError();
    return -1;
}

long nameLookups = 0;

}  // namespace

long headerNameLookups() {
    return nameLookups;
}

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
        nameChecked_ = std::exchange(other.nameChecked_, false);
        checksUnwatched_ = std::exchange(other.checksUnwatched_, 0);
        rereadWhole_ = std::exchange(other.rereadWhole_, -1);
        pos_ = std::exchange(other.pos_, 0);
        knownLength_ = std::exchange(other.knownLength_, -1);
        block_ = std::move(other.block_);
        blockStart_ = std::exchange(other.blockStart_, 0);
        blockBytes_ = std::exchange(other.blockBytes_, 0);
        takenAt_ = std::exchange(other.takenAt_, -1);
        longestSeen_ = std::exchange(other.longestSeen_, 0);
        foundShorter_ = std::exchange(other.foundShorter_, false);
        unflushed_ = std::exchange(other.unflushed_, false);
    }
    return *this;
}

bool RecordFile::open(std::string_view dosName, bool readOnly) {
    close();
    const std::string path = resolveDosName(dosName);
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    // Never created: a missing header file is an error, never an empty area.
    const HANDLE h =
        detail::openHostFile(path, readOnly ? detail::Opening::Read : detail::Opening::ReadWrite);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    detail::FileIdentity id;
    fd_ = detail::identityOf(h, id) ? ::_open_osfhandle(reinterpret_cast<intptr_t>(h), 0) : -1;
    if (fd_ < 0) {
        ::CloseHandle(h);
        errno = EIO;
        return false;
    }
    pos_ = 0;
    path_ = path;
    device_ = id.volume;
    inode_ = id.index;
    return true;
}

// Asked of the system every time: the host BBS may add messages meanwhile.
int64_t RecordFile::length() const {
    LARGE_INTEGER size{};
    if (fd_ < 0 || ::GetFileSizeEx(handleOf(fd_), &size) == 0)
        return -1;
    sawLength(static_cast<int64_t>(size.QuadPart));
    return static_cast<int64_t>(size.QuadPart);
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

long RecordFile::readAt(int64_t offset, std::span<uint8_t, RECORD_SIZE> record) {
    const long n = transferAt(fd_, offset, record.data(), RECORD_SIZE, false);
    if (detail::fileFaults.afterRecordTransfer)
        detail::fileFaults.afterRecordTransfer(false, offset);
    if (n != static_cast<long>(RECORD_SIZE))
        knownLength_ = -1;  // cut under us, or at the end: ask again
    if (n >= 0)
        noteRead(offset, n, RECORD_SIZE);
    return static_cast<long>(n);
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
    const long n = transferAt(fd_, offset, bytes.data(), bytes.size(), false);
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

bool RecordFile::fillBlock() {
    if (!block_)
        block_ = std::make_unique<uint8_t[]>(RECORD_BLOCK_SIZE);
    const long n = transferAt(fd_, pos_, block_.get(), RECORD_BLOCK_SIZE, false);
    if (n < 0) {
        forgetBlock();
        knownLength_ = -1;
        return false;
    }
    blockStart_ = pos_;
    blockBytes_ = n;
    noteRead(pos_, n, RECORD_BLOCK_SIZE);
    return true;
}

void RecordFile::forgetBlock() {
    blockStart_ = 0;
    blockBytes_ = 0;
}

bool RecordFile::write(std::span<const uint8_t, RECORD_SIZE> record) {
    if (fd_ < 0)
        return false;
    if (detail::fileFaults.failRecordWrite) {
        detail::fileFaults.failRecordWrite = false;
        errno = EIO;
        return false;
    }
    rereadWhole_ = -1;
    const long n = transferAt(fd_, pos_, const_cast<uint8_t*>(record.data()), RECORD_SIZE, true);
    if (detail::fileFaults.afterRecordTransfer)
        detail::fileFaults.afterRecordTransfer(true, pos_);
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

// What the name leads to now, by volume serial and file index (a reparse
// point at the name is not followed, and is not this file). When it is the
// open file, its length is the open file's: one question answers both.
bool RecordFile::nameLeadsHere(int64_t& length) const {
    ++nameLookups;
    detail::FileIdentity named;
    if (!detail::identityOfName(path_, named))
        return false;
    length = named.size;
    return named.volume == device_ && named.index == inode_;
}

// Asked before every record's write. Windows has no watch that tells of a
// change without a question (NameWatch stays unarmed here), so the name is
// looked up before each write: one open of its attributes, the price of
// never writing into a file the host BBS has renamed away.
bool RecordFile::stillHolds(int64_t recordStart) const {
    if (fd_ < 0)
        return false;
    const int64_t needed = recordStart + static_cast<int64_t>(RECORD_SIZE);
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

bool RecordFile::flushToDisk() {
    if (fd_ < 0)
        return false;
    if (detail::fileFaults.failRecordFlush) {
        detail::fileFaults.failRecordFlush = false;
        errno = EIO;
        return false;
    }
    if (!unflushed_)
        return true;
    if (::FlushFileBuffers(handleOf(fd_)) == 0) {
        detail::errnoFromLastError();
        return false;
    }
    unflushed_ = false;
    return true;
}

void RecordFile::close() {
    if (fd_ >= 0)
        ::_close(fd_);
    path_.clear();
    fd_ = -1;
    device_ = 0;
    inode_ = 0;
    watch_.reset();
    nameChecked_ = false;
    checksUnwatched_ = 0;
    rereadWhole_ = -1;
    pos_ = 0;
    knownLength_ = -1;
    block_.reset();
    forgetBlock();
    takenAt_ = -1;
    longestSeen_ = 0;
    foundShorter_ = false;
    unflushed_ = false;
}

namespace faults {

void afterRecordTransfer(std::function<void(bool wrote, int64_t offset)> hook) {
    detail::fileFaults.afterRecordTransfer = std::move(hook);
}

void failNextRecordFlush() {
    detail::fileFaults.failRecordFlush = true;
}

}  // namespace faults
}  // namespace platform
