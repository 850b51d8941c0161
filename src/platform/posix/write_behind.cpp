#include "platform/posix/write_behind.h"

#include <fcntl.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <new>

namespace platform::detail {

WriteBehind* WriteBehind::start(int fd, WriteAll writeAll) {
    auto* writer = new (std::nothrow) WriteBehind(fd, writeAll);
    if (writer == nullptr)
        return nullptr;
    // Every signal blocked in the thread from its first instruction: it
    // inherits the mask it is created with, which is put back here at once.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        delete writer;
        return nullptr;
    }
    // It calls little more than write(2): a small stack, not the default
    // eight megabytes of address space.
    (void)pthread_attr_setstacksize(&attributes,
                                    std::max<std::size_t>(PTHREAD_STACK_MIN, 256 * 1024));
    pthread_sigmask(SIG_SETMASK, &all, &before);
    const int created = pthread_create(&writer->thread_, &attributes, &WriteBehind::run, writer);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    pthread_attr_destroy(&attributes);
    if (created != 0) {
        delete writer;
        return nullptr;
    }
    return writer;
}

bool WriteBehind::stop(WriteBehind* writer) {
    {
        std::unique_lock lock(writer->mutex_);
        writer->waitIdle(lock);
        writer->stopping_ = true;
    }
    writer->handed_.notify_one();
    pthread_join(writer->thread_, nullptr);
    const int error = writer->error_;
    delete writer;
    if (error != 0) {
        errno = error;
        return false;
    }
    return true;
}

bool WriteBehind::hand(std::string_view bytes) {
    {
        std::unique_lock lock(mutex_);
        waitIdle(lock);
        if (!noFailure())
            return false;
        if (bytes.empty())
            return true;
        piece_ = bytes;
        busy_ = true;
    }
    handed_.notify_one();
    return true;
}

bool WriteBehind::settle() {
    std::unique_lock lock(mutex_);
    waitIdle(lock);
    return noFailure();
}

void WriteBehind::waitIdle(std::unique_lock<std::mutex>& lock) {
    done_.wait(lock, [this] { return !busy_; });
}

bool WriteBehind::noFailure() {
    if (error_ == 0)
        return true;
    errno = error_;
    return false;
}

void* WriteBehind::run(void* self) {
    static_cast<WriteBehind*>(self)->loop();
    return nullptr;
}

void WriteBehind::loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        handed_.wait(lock, [this] { return busy_ || stopping_; });
        if (!busy_)
            return;  // stopping, and nothing left to write
        // Never a piece after a failure: hand() refuses it.
        const std::string_view piece = piece_;
        lock.unlock();
        int error = 0;
        if (writeAll_(fd_, piece)) {
            // Only a start: the flush before the rename still waits for all
            // of it, but finds most of it on its way already.
            (void)::sync_file_range(fd_, written_, static_cast<off_t>(piece.size()),
                                    SYNC_FILE_RANGE_WRITE);
            written_ += static_cast<long long>(piece.size());
        } else {
            error = errno != 0 ? errno : EIO;
        }
        lock.lock();
        error_ = error;
        piece_ = {};
        busy_ = false;
        done_.notify_one();
    }
}

}  // namespace platform::detail
