// A file of the program's own (a report) written whole beside the name it
// is to take, and put in that name's place only once all of it is on the
// disk: whoever reads the name sees the last complete file or the new
// complete one, never a part, and a symlink or hard link at the name is
// replaced, never written through.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace platform {

namespace detail {
struct ReplacingFaults {
    long writeBytesLeft = -1;  // negative: writes never fail
    bool failCommit = false;
};
// Read on every write of a replacing file, so kept a plain global.
inline ReplacingFaults replacingFaults;
}  // namespace detail

class ReplacingFile {
  public:
    ReplacingFile() = default;
    // A file never committed is removed: the name keeps what it held.
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    ReplacingFile(ReplacingFile&& other) noexcept { take(other); }
    ReplacingFile& operator=(ReplacingFile&& other) noexcept {
        if (this != &other) {
            discard();
            take(other);
        }
        return *this;
    }

    // Makes the new, empty file in the directory of hostPath (a host path,
    // not a DOS name), given that directory's owner and group. Whatever
    // stands at hostPath is neither opened nor changed. False, with errno,
    // when the file cannot be made there or could not take the name later
    // on: a missing directory, no permission, a directory at the name.
    bool create(const std::string& hostPath);
    bool isOpen() const;
    // All of bytes, with write(2) (WriteFile); false, with errno, on any
    // failure (a full disk).
    bool write(std::string_view bytes);
    // Flushed to the disk, closed and renamed over hostPath (the rename
    // itself flushed too, where the system can). False, with errno, when any
    // step failed: the new file is then removed and the name keeps what it
    // held.
    bool commit();
    // Removes the new file; the name keeps what it held.
    void discard();

  private:
    void take(ReplacingFile& other) noexcept {
        path_ = std::move(other.path_);
        directory_ = std::move(other.directory_);
        entry_ = std::move(other.entry_);
        temporary_ = std::move(other.temporary_);
        dirFd_ = std::exchange(other.dirFd_, -1);
        fd_ = std::exchange(other.fd_, -1);
        handle_ = std::exchange(other.handle_, nullptr);
        open_ = std::exchange(other.open_, false);
        other.temporary_.clear();
    }

    std::string path_;        // the name to take
    std::string directory_;   // its directory (posix: the descriptor's path)
    std::string entry_;       // its last component
    std::string temporary_;   // the named copy's entry or path; "" while unnamed
    int dirFd_ = -1;          // posix: the directory, held open
    int fd_ = -1;             // posix: the file
    void* handle_ = nullptr;  // windows: the file's handle
    bool open_ = false;
};

namespace faults {
// Writes to replacing files fail as on a full disk (ENOSPC) once this many
// more bytes have gone out (negative: never).
inline void failReplacingWritesAfterBytes(long bytes) {
    detail::replacingFaults.writeBytesLeft = bytes;
}
// The next commit of a replacing file fails (EIO) before its rename.
inline void failNextReplacingCommit() {
    detail::replacingFaults.failCommit = true;
}
}  // namespace faults

}  // namespace platform
