// Reading key bytes without ever blocking in keyWaiting.
#include "platform/terminal_keys.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "platform/terminal_modes.h"

namespace platform {
namespace {

// Reads per keyWaiting call: enough for any burst of typing or a paste's
// worth, never an endless loop on a flood.
constexpr int MAX_TERMINAL_READS = 16;
// A stream is read a little at a time and only when no key is left, so that
// a script's keys arrive one per readKey at the record it meant.
constexpr std::size_t STREAM_CHUNK_BYTES = 64;
constexpr int MAX_STREAM_READS = 8;

}  // namespace

TerminalKeys::TerminalKeys(int fd, Clock& clock, const FunctionKeyStrings& terminalKeys)
    : fd_(fd), clock_(clock) {
    decoder_.addSequence(terminalKeys.kf1, KEY_F1);
    decoder_.addSequence(terminalKeys.kf2, KEY_F2);
    decoder_.addSequence(terminalKeys.kf3, KEY_F3);
    if (fd < 0 || fcntl(fd, F_GETFD) == -1) {
        source_ = Source::None;  // no stdin at all (closed by the caller)
    } else if (isatty(fd)) {
        source_ = Source::Terminal;
        enterRawInput(fd);
    } else {
        source_ = Source::Stream;
    }
}

TerminalKeys::~TerminalKeys() {
    if (source_ == Source::Terminal)
        restoreInputModes();
}

void TerminalKeys::drainTerminal() {
    std::array<char, 256> buf{};
    for (int i = 0; i < MAX_TERMINAL_READS && !ended_; ++i) {
        pollfd p{fd_, POLLIN, 0};
        const int ready = poll(&p, 1, 0);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        if ((p.revents & POLLIN) == 0) {
            ended_ = (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
            break;
        }
        const ssize_t n = read(fd_, buf.data(), buf.size());
        if (n > 0) {
            decoder_.feed({buf.data(), static_cast<std::size_t>(n)}, clock_.monotonicMs());
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 && (p.revents & POLLHUP) == 0)
            break;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        ended_ = true;  // hung up or unreadable
    }
    // Only after looking for more bytes may a lone ESC count as a key.
    decoder_.advanceTo(clock_.monotonicMs());
}

void TerminalKeys::pullStream() {
    std::array<char, STREAM_CHUNK_BYTES> buf{};
    for (int i = 0; i < MAX_STREAM_READS && !decoder_.hasKey() && !ended_; ++i) {
        pollfd p{fd_, POLLIN, 0};
        const int ready = poll(&p, 1, 0);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            decoder_.advanceTo(clock_.monotonicMs());
            break;
        }
        const ssize_t n = ready < 0 ? -1 : read(fd_, buf.data(), buf.size());
        if (n > 0) {
            decoder_.feed({buf.data(), static_cast<std::size_t>(n)}, clock_.monotonicMs());
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            decoder_.advanceTo(clock_.monotonicMs());
            break;
        }
        ended_ = true;  // end of input (or an unreadable descriptor)
        decoder_.finish();
    }
}

bool TerminalKeys::keyWaiting() {
    switch (source_) {
        case Source::None:
            return false;
        case Source::Terminal:
            drainTerminal();
            break;
        case Source::Stream:
            if (!decoder_.hasKey())
                pullStream();
            break;
    }
    return decoder_.hasKey();
}

bool TerminalKeys::waitForInput(int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, timeoutMs) > 0;
}

uint16_t TerminalKeys::readKey() {
    if (source_ == Source::None)
        return 0;
    for (;;) {
        if (keyWaiting())
            return decoder_.takeKey();
        if (ended_) {
            decoder_.finish();
            return decoder_.takeKey();  // 0 once everything is taken
        }
        int timeoutMs = -1;  // no lone ESC pending: wait for input as long as it takes
        if (const auto deadline = decoder_.deadlineMs()) {
            timeoutMs =
                static_cast<int>(std::clamp<int64_t>(*deadline - clock_.monotonicMs(), 0, 1000));
        }
        waitForInput(timeoutMs);  // a signal only ends the wait early
    }
}

}  // namespace platform
