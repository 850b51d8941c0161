// Writing key bytes and waiting, bounded, for the reader's notice of them.
// A pipe's notice comes before write returns; a terminal's a moment later,
// once the kernel has passed the bytes to the terminal's input.
#pragma once

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include "platform/posix/signal_notices.h"

namespace keytest {

// Blocks the notice for a scope: it stays pending until the end of it.
class NoticeHeld {
  public:
    NoticeHeld() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, platform::KEY_INPUT_SIGNAL);
        pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~NoticeHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    NoticeHeld(const NoticeHeld&) = delete;
    NoticeHeld& operator=(const NoticeHeld&) = delete;

    // Waits up to timeoutMs for the notice to be pending.
    bool awaitPending(int timeoutMs) const {
        for (int waited = 0; waited < timeoutMs; ++waited) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, platform::KEY_INPUT_SIGNAL) == 1)
                return true;
            poll(nullptr, 0, 1);
        }
        return false;
    }
    // Waits up to timeoutMs for the notice to come and its handler to run.
    bool awaitHandled(int timeoutMs) const {
        sigset_t open = old_;
        sigdelset(&open, platform::KEY_INPUT_SIGNAL);
        const timespec limit{timeoutMs / 1000, static_cast<long>(timeoutMs % 1000) * 1000000L};
        return ppoll(nullptr, 0, &limit, &open) < 0;  // EINTR: the handler ran
    }

  private:
    sigset_t old_;
};

// Writes bytes to fd and returns once their notice has been handled (false
// when none came within two seconds).
inline bool writeAndAwaitNotice(int fd, const std::string& bytes) {
    const NoticeHeld held;
    if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        return false;
    return held.awaitHandled(2000);
}

}  // namespace keytest
