// Fixed 128-byte records read and written in place. The position is kept
// here and every transfer is one pread or pwrite of exactly one record: no
// copy of any other record is ever held, so records the host BBS rewrites
// while we scan stay as it wrote them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/files.h"
#include "platform/files_internal.h"
#include "platform/safe_open.h"

namespace platform {

RecordFile::~RecordFile() {
    close();
}

RecordFile::RecordFile(RecordFile&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(other.fd_),
      pos_(other.pos_),
      knownLength_(other.knownLength_) {
    other.fd_ = -1;
    other.pos_ = 0;
    other.knownLength_ = -1;
}

RecordFile& RecordFile::operator=(RecordFile&& other) noexcept {
    if (this != &other) {
        close();
        path_ = std::move(other.path_);
        fd_ = other.fd_;
        pos_ = other.pos_;
        knownLength_ = other.knownLength_;
        other.fd_ = -1;
        other.pos_ = 0;
        other.knownLength_ = -1;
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
    // No O_CREAT: a missing header file is an error, never an empty area.
    fd_ = detail::openRegular(path, readOnly ? O_RDONLY : O_RDWR);
    pos_ = 0;
    path_ = path;
    return fd_ >= 0;
}

// Asked of the system every time: the host BBS may add messages meanwhile.
int64_t RecordFile::length() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0)
        return -1;
    return static_cast<int64_t>(st.st_size);
}

// Short of the length last seen the file cannot have ended for us: records
// the host BBS adds are seen once the position gets there, and a file cut
// shorter meanwhile shows as a short read. So a scan asks the length once,
// not once per record.
bool RecordFile::atEnd() const {
    if (fd_ >= 0 && pos_ < knownLength_)
        return false;
    knownLength_ = length();
    return knownLength_ < 0 || pos_ >= knownLength_;
}

long RecordFile::read(std::span<uint8_t, RECORD_SIZE> record) {
    if (fd_ < 0)
        return -1;
    ssize_t n = -1;
    do {
        n = ::pread(fd_, record.data(), RECORD_SIZE, pos_);
    } while (n < 0 && errno == EINTR);
    if (detail::fileFaults.afterRecordTransfer)
        detail::fileFaults.afterRecordTransfer(false, pos_);
    if (n > 0)
        pos_ += n;
    if (n != static_cast<ssize_t>(RECORD_SIZE))
        knownLength_ = -1;  // cut under us, or at the end: ask again
    return static_cast<long>(n);
}

bool RecordFile::write(std::span<const uint8_t, RECORD_SIZE> record) {
    if (fd_ < 0)
        return false;
    if (detail::fileFaults.failRecordWrite) {
        detail::fileFaults.failRecordWrite = false;
        errno = EIO;
        return false;
    }
    ssize_t n = -1;
    do {
        n = ::pwrite(fd_, record.data(), RECORD_SIZE, pos_);
    } while (n < 0 && errno == EINTR);
    if (detail::fileFaults.afterRecordTransfer)
        detail::fileFaults.afterRecordTransfer(true, pos_);
    if (n > 0)
        pos_ += n;
    return n == static_cast<ssize_t>(RECORD_SIZE);
}

// stat, not lstat: what counts is the file the name leads to, as the host
// BBS would open it.
bool RecordFile::stillHolds(int64_t recordStart) const {
    struct stat open {};
    struct stat named {};
    if (fd_ < 0 || ::fstat(fd_, &open) != 0 || ::stat(path_.c_str(), &named) != 0)
        return false;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino &&
           static_cast<int64_t>(open.st_size) >= recordStart + static_cast<int64_t>(RECORD_SIZE);
}

bool RecordFile::stepBack() {
    if (fd_ < 0 || pos_ < static_cast<int64_t>(RECORD_SIZE))
        return false;
    pos_ -= static_cast<int64_t>(RECORD_SIZE);
    return true;
}

void RecordFile::close() {
    if (fd_ >= 0)
        ::close(fd_);
    path_.clear();
    fd_ = -1;
    pos_ = 0;
    knownLength_ = -1;
}

namespace faults {

void afterRecordTransfer(std::function<void(bool wrote, int64_t offset)> hook) {
    detail::fileFaults.afterRecordTransfer = std::move(hook);
}

}  // namespace faults
}  // namespace platform
