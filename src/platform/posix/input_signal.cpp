// O_ASYNC on stdin, set up and undone. The saved state is plain static
// storage so that a fatal-signal handler can undo it too: the descriptor is
// shared with the shell, which must not go on sending signals to a process
// that is gone (or to a later one with the same id).
#include "platform/posix/input_signal.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include "platform/posix/signal_notices.h"

namespace platform {
namespace {

struct SavedAsync {
    int fd = -1;
    int flags = 0;
    f_owner_ex owner{};
    int signal = 0;
};
SavedAsync gSaved;
volatile std::sig_atomic_t gArmed = 0;

bool arm(int fd) {
    SavedAsync saved;
    saved.fd = fd;
    saved.flags = fcntl(fd, F_GETFL);
    saved.signal = fcntl(fd, F_GETSIG);
    if (saved.flags < 0 || saved.signal < 0 || fcntl(fd, F_GETOWN_EX, &saved.owner) != 0)
        return false;
    gSaved = saved;
    gArmed = 1;
    const f_owner_ex self{F_OWNER_PID, getpid()};
    // The signal before O_ASYNC: a terminal names its foreground group as
    // owner the moment O_ASYNC goes on, so whatever it sends before the
    // owner is set again must already be the harmless signal. The owner is
    // set before as well, for a pipe, which names none of its own.
    if (fcntl(fd, F_SETSIG, KEY_INPUT_SIGNAL) != 0 || fcntl(fd, F_SETOWN_EX, &self) != 0 ||
        fcntl(fd, F_SETFL, saved.flags | O_ASYNC) != 0 || fcntl(fd, F_SETOWN_EX, &self) != 0) {
        disarmInputSignal();
        return false;
    }
    return true;
}

}  // namespace

InputSignal::InputSignal(int fd) {
    if (fd < 0 || gArmed != 0)
        return;
    installKeyInputHandler();
    armed_ = arm(fd);
}

InputSignal::~InputSignal() {
    if (armed_)
        disarmInputSignal();
}

void disarmInputSignal() noexcept {
    if (gArmed == 0)
        return;
    gArmed = 0;
    // O_ASYNC off first, so that nothing more is sent while the owner and
    // the signal go back to what they were.
    const int fd = gSaved.fd;
    const int now = fcntl(fd, F_GETFL);
    if (now >= 0 && (gSaved.flags & O_ASYNC) == 0)
        fcntl(fd, F_SETFL, now & ~O_ASYNC);
    fcntl(fd, F_SETOWN_EX, &gSaved.owner);
    fcntl(fd, F_SETSIG, gSaved.signal);
}

}  // namespace platform
