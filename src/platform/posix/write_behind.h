// Bytes written to a file by a thread of their own while the caller goes on
// making the next ones: a report's rows go out into the page cache, and
// onto the disk, beside the scan instead of inside it. One piece is in
// flight at a time, so a caller with two buffers fills one while the other
// is written, and memory stays what the two buffers take.
//
// The thread takes no signal (it blocks them all, so every signal the
// process gets is handled where it was before) and touches nothing but the
// descriptor it writes to and its own state here.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string_view>

namespace platform::detail {

class WriteBehind {
  public:
    // How one piece is written: all of it, or false with errno.
    using WriteAll = bool (*)(int fd, std::string_view bytes);

    // A thread writing to fd with writeAll, each piece's writeback to the
    // disk started once it is in the page cache (sync_file_range, which
    // never waits for the disk), so the flush at the end has little left to
    // wait for. Null when no thread or no memory for it can be had: the
    // caller writes the bytes itself then.
    static WriteBehind* start(int fd, WriteAll writeAll);
    // Waits for the last piece, stops the thread and frees it: true when
    // every piece was written, else false with the first failure's errno.
    static bool stop(WriteBehind* writer);

    // Waits until the piece handed last is written, then hands these bytes
    // on and returns at once: they must stay as they are until the next
    // call here (or stop). False, with errno, when an earlier piece failed:
    // these are not handed on then.
    bool hand(std::string_view bytes);
    // Waits until the piece handed last is written: false, with errno, when
    // any piece failed.
    bool settle();

    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

  private:
    WriteBehind(int fd, WriteAll writeAll) : fd_(fd), writeAll_(writeAll) {}
    ~WriteBehind() = default;
    static void* run(void* self);
    void loop();
    // With mutex_ held.
    void waitIdle(std::unique_lock<std::mutex>& lock);
    // True while no piece failed; else false, with its errno.
    bool noFailure();

    const int fd_;
    const WriteAll writeAll_;
    std::mutex mutex_;
    std::condition_variable handed_;  // a piece, or the stop, for the thread
    std::condition_variable done_;    // the piece written, for the caller
    std::string_view piece_;          // the piece in flight, or none
    bool busy_ = false;               // a piece handed and not yet written
    bool stopping_ = false;
    int error_ = 0;          // the first failure's errno
    long long written_ = 0;  // bytes written so far (the thread's own)
    pthread_t thread_{};
};

}  // namespace platform::detail
