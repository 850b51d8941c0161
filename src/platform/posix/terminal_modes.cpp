// Saved terminal modes and the restore bytes, kept in plain static storage so
// that a signal handler can use them without allocating or locking.
#include "platform/posix/terminal_modes.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <linux/kd.h>
#endif

namespace platform {
namespace {

// Switches a terminal to raw keyboard input and puts it back on a normal exit, a fatal signal or a
// stop. enterRawInput stores both the modes it found and the raw ones, and the restore, suspend
// and resume functions choose between them while gInputSaved is set. The output side is handed in
// beforehand through the setters, so a signal handler only has to read static storage and make
// direct calls on descriptors.
struct SavedInput {
    int fd = -1;
    termios original{};
    termios raw{};
};
SavedInput gInput;
volatile std::sig_atomic_t gInputSaved = 0;
bool gAtExitRegistered = false;

// Two buffers, so that a signal arriving while one is rewritten still finds
// a whole string in the other.
constexpr std::size_t RESTORE_CAPACITY = 128;
struct RestoreBytes {
    std::array<char, RESTORE_CAPACITY> bytes{};
    std::size_t length = 0;
};
std::array<RestoreBytes, 2> gRestore;
volatile std::sig_atomic_t gRestoreIndex = 0;
volatile std::sig_atomic_t gRestoreFd = -1;
volatile std::sig_atomic_t gSpeakerFd = -1;

void restoreAtExit() {
    restoreInputModes();
}

}  // namespace

bool enterRawInput(int fd) {
    termios original{};
    if (!isatty(fd) || tcgetattr(fd, &original) != 0)
        return false;
    if (gInputSaved != 0)
        restoreInputModes();
    termios raw = original;
    // Ctrl-S and Ctrl-Q arrive as keys, Enter stays a carriage return (13) and the eighth bit is
    // kept. Output flags are left as they were.
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
    // With both at zero, read returns at once, giving 0 when no byte waits.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    gInput = {fd, original, raw};
    // TCSANOW, not TCSAFLUSH: type-ahead stays in the input queue.
    if (tcsetattr(fd, TCSANOW, &raw) != 0)
        return false;
    // Set only after the switch worked, so a failed one leaves the restore functions nothing to
    // do.
    gInputSaved = 1;
    if (!gAtExitRegistered) {
        gAtExitRegistered = true;
        std::atexit(restoreAtExit);
    }
    return true;
}

void restoreInputModes() noexcept {
    if (gInputSaved == 0)
        return;
    // With the flag cleared, a later call, such as the one at exit, returns at once.
    gInputSaved = 0;
    tcsetattr(gInput.fd, TCSANOW, &gInput.original);
}

void suspendRawInput() noexcept {
    if (gInputSaved != 0)
        tcsetattr(gInput.fd, TCSANOW, &gInput.original);
}

void resumeRawInput() noexcept {
    if (gInputSaved != 0)
        tcsetattr(gInput.fd, TCSANOW, &gInput.raw);
}

void setRestoreOutputFd(int fd) {
    gRestoreFd = fd;
}

void setRestoreOutputBytes(std::string_view bytes) {
    // Fills the buffer not in use and switches the index last: with index 0, buffer 1 is written,
    // then the index becomes 1.
    const int next = 1 - gRestoreIndex;
    RestoreBytes& b = gRestore[static_cast<std::size_t>(next)];
    b.length = bytes.size() < RESTORE_CAPACITY ? bytes.size() : RESTORE_CAPACITY;
    if (b.length > 0)
        std::memcpy(b.bytes.data(), bytes.data(), b.length);
    gRestoreIndex = next;
}

void setSpeakerFd(int fd) {
    gSpeakerFd = fd;
}

namespace {

void silenceAndRestoreOutput() noexcept {
#if defined(__linux__)
    if (gSpeakerFd >= 0)
        ioctl(gSpeakerFd, KIOCSOUND, 0);
#endif
    const RestoreBytes& b = gRestore[static_cast<std::size_t>(gRestoreIndex)];
    if (gRestoreFd >= 0 && b.length > 0) {
        std::size_t done = 0;
        // A partial write goes on from done. An interrupted or zero-byte write uses up a try, so
        // the loop ends after 16 at most.
        for (int tries = 0; done < b.length && tries < 16; ++tries) {
            const ssize_t n = write(gRestoreFd, b.bytes.data() + done, b.length - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n < 0 && errno != EINTR) {
                break;
            }
        }
    }
}

}  // namespace

void emergencyRestoreTerminal() noexcept {
    // A handler can run between a failed call and the interrupted code's look at errno, so the
    // value is put back.
    const int savedErrno = errno;
    silenceAndRestoreOutput();
    restoreInputModes();
    errno = savedErrno;
}

void suspendTerminal() noexcept {
    const int savedErrno = errno;
    silenceAndRestoreOutput();
    suspendRawInput();
    errno = savedErrno;
}

}  // namespace platform
