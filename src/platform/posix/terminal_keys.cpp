// Reading key bytes without ever blocking in keyWaiting, and without a
// system call there while no byte has come.
#include "platform/posix/terminal_keys.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "platform/posix/signal_notices.h"
#include "platform/posix/terminal_modes.h"

namespace platform {
namespace {

// Reads per keyWaiting call: enough for any burst of typing or a paste's
// worth, never an endless loop on a flood. What is left is read at the next
// poll.
constexpr int MAX_TERMINAL_READS = 16;
constexpr std::size_t TERMINAL_CHUNK_BYTES = 256;
// A stream is read a little at a time and only when no key is left, so that
// a script's keys arrive one per readKey at the record it meant.
constexpr std::size_t STREAM_CHUNK_BYTES = 64;
constexpr int MAX_STREAM_READS = 8;
// A regular file's keys are read ahead in one piece of this size (a longer
// script in more pieces, each when the one before is used up), then decoded
// one key per poll from memory.
constexpr std::size_t FILE_READ_AHEAD_BYTES = 64 * 1024;

bool isRegularFile(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// Kinds that tell of new bytes by signal; other character devices (such as
// /dev/null) are asked each time, which for one that has ended costs nothing.
bool canSignal(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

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
        notice_.emplace(fd);
    } else if (isRegularFile(fd)) {
        source_ = Source::File;
    } else {
        source_ = Source::Stream;
        if (canSignal(fd))
            notice_.emplace(fd);
    }
}

TerminalKeys::~TerminalKeys() {
    notice_.reset();
    if (source_ == Source::Terminal)
        restoreInputModes();
}

// Whether to look at the descriptor now. The signal's flag is cleared before
// the caller reads, so a byte that arrives during the reads raises it again
// and is read at the next poll: no wake-up is lost.
bool TerminalKeys::inputMayWait() {
    if (!signalled())
        return true;
    if (takeKeyInput())
        unread_ = true;
    return unread_;
}

// Nothing new has come since the last look, which is all that is needed
// before an unfinished sequence may count as typed keys once its time is up.
void TerminalKeys::settlePending() {
    if (decoder_.pendingBytes() > 0)
        decoder_.advanceTo(clock_.monotonicMs());
}

TerminalKeys::Step TerminalKeys::readTerminalOnce() {
    std::array<char, TERMINAL_CHUNK_BYTES> buf{};
    pollfd p{fd_, POLLIN, 0};
    const int ready = poll(&p, 1, 0);
    if (ready < 0 && errno == EINTR)
        return Step::More;
    if (ready <= 0)
        return Step::Done;
    if ((p.revents & POLLIN) == 0) {
        ended_ = (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        return Step::Done;
    }
    const ssize_t n = read(fd_, buf.data(), buf.size());
    if (n > 0) {
        decoder_.feed({buf.data(), static_cast<std::size_t>(n)}, clock_.monotonicMs());
        return Step::More;
    }
    if (n < 0 && errno == EINTR)
        return Step::More;
    if (n == 0 && (p.revents & POLLHUP) == 0)
        return Step::Done;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return Step::Done;
    ended_ = true;  // hung up or unreadable
    return Step::Done;
}

void TerminalKeys::drainTerminal() {
    for (int i = 0; i < MAX_TERMINAL_READS; ++i) {
        if (ended_ || readTerminalOnce() == Step::Done) {
            unread_ = false;
            break;
        }
    }
    // Only after looking for more bytes may a lone ESC count as a key.
    decoder_.advanceTo(clock_.monotonicMs());
}

TerminalKeys::Step TerminalKeys::readStreamOnce() {
    std::array<char, STREAM_CHUNK_BYTES> buf{};
    pollfd p{fd_, POLLIN, 0};
    const int ready = poll(&p, 1, 0);
    if (ready < 0 && errno == EINTR)
        return Step::More;
    if (ready == 0) {
        decoder_.advanceTo(clock_.monotonicMs());
        return Step::Done;
    }
    const ssize_t n = ready < 0 ? -1 : read(fd_, buf.data(), buf.size());
    if (n > 0) {
        decoder_.feed({buf.data(), static_cast<std::size_t>(n)}, clock_.monotonicMs());
        return Step::More;
    }
    if (n < 0 && errno == EINTR)
        return Step::More;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        decoder_.advanceTo(clock_.monotonicMs());
        return Step::Done;
    }
    ended_ = true;  // end of input (or an unreadable descriptor)
    decoder_.finish();
    return Step::Done;
}

// Stops as soon as a key is decoded, leaving the rest in the pipe (unread_
// stays set, so the next poll without a key reads on).
void TerminalKeys::pullStream() {
    for (int i = 0; i < MAX_STREAM_READS && !decoder_.hasKey(); ++i) {
        if (ended_ || readStreamOnce() == Step::Done) {
            unread_ = false;
            break;
        }
    }
}

bool TerminalKeys::readFileAhead() {
    fileBytes_.resize(FILE_READ_AHEAD_BYTES);
    fileAt_ = 0;
    ssize_t n = 0;
    do {
        n = read(fd_, fileBytes_.data(), fileBytes_.size());
    } while (n < 0 && errno == EINTR);
    fileBytes_.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return n > 0;
}

// A file's bytes are all there: decode from memory up to the next key, so
// that each poll gives exactly one and a key at place k acts at record k.
void TerminalKeys::pullFile() {
    const int64_t nowMs = clock_.monotonicMs();
    while (!decoder_.hasKey() && !ended_) {
        if (fileAt_ == fileBytes_.size() && !readFileAhead()) {
            ended_ = true;  // the end of the file (or an unreadable one)
            decoder_.finish();
            break;
        }
        decoder_.feedByte(static_cast<uint8_t>(fileBytes_[fileAt_++]), nowMs);
    }
}

bool TerminalKeys::keyWaiting() {
    // Input that has ended and holds nothing undecided gives no more keys:
    // asked once a record, this is the whole answer for a run whose stdin
    // was /dev/null or a script read to its end.
    if (ended_ && !decoder_.hasKey() && decoder_.pendingBytes() == 0)
        return false;
    switch (source_) {
        case Source::None:
            return false;
        case Source::Terminal:
            if (inputMayWait())
                drainTerminal();
            else
                settlePending();
            break;
        case Source::Stream:
            if (decoder_.hasKey())
                break;
            if (inputMayWait())
                pullStream();
            else
                settlePending();
            break;
        case Source::File:
            if (!decoder_.hasKey())
                pullFile();
            break;
    }
    return decoder_.hasKey();
}

// Nothing decoded or half decoded, and either nothing more can come or what
// comes is told by signal and everything told of so far has been read.
bool TerminalKeys::quietUntilSignalled() const {
    if (decoder_.hasKey() || decoder_.pendingBytes() > 0)
        return false;
    if (ended_ || source_ == Source::None)
        return true;
    return source_ != Source::File && signalled() && !unread_;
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
        // Look again whatever ended the wait: a hang-up or an end of input
        // need not send a signal of its own.
        unread_ = true;
    }
}

}  // namespace platform
