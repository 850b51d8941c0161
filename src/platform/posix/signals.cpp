// Signal handlers that only note events or put the terminal back.
#include <signal.h>

#include <array>
#include <cerrno>
#include <csignal>

#include "platform/break_signal.h"
#include "platform/posix/input_signal.h"
#include "platform/posix/signal_notices.h"
#include "platform/posix/terminal_modes.h"
#include "platform/runtime.h"

namespace platform {

static_assert(INTERRUPT_SIGNAL == SIGINT && TERMINATE_SIGNAL == SIGTERM && HANG_UP_SIGNAL == SIGHUP,
              "the break signals' numbers are POSIX's");

namespace {

volatile std::sig_atomic_t gResized = 0;
// Kept here beside the resize flag, not folded into the break flag: the
// arrival of a key is an event of its own, read only by the keyboard at its
// polls, and a signal handler can hand an event on only through a static
// flag like these.
volatile std::sig_atomic_t gKeyInput = 0;
// Only the handler writes it, the program only reads it.
volatile std::sig_atomic_t gNameNotices = 0;

constexpr std::array<int, 3> BREAK_SIGNALS = {SIGINT, SIGTERM, SIGHUP};
constexpr std::array<int, 6> FATAL_SIGNALS = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};

// A stack of its own for the fatal handler, so that a stack overflow still
// gets the terminal restored.
alignas(16) std::array<char, 64 * 1024> gAltStack;

void onBreak(int sig) {
    noteBreakSignal(sig);
}

void onResize(int) {
    gResized = 1;
}

// The poll between records looks at the input again.
void noteKeyInput() noexcept {
    gKeyInput = 1;
    detail::keyPollIdle.store(false);
}

void onKeyInput(int) {
    noteKeyInput();
}

void onNameNotice(int) {
    gNameNotices = gNameNotices + 1;
}

void install(int sig, void (*handler)(int), int extraFlags, const sigset_t* mask = nullptr) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) {
        return;  // ignored by whoever started us (nohup, background job): keep it so
    }
    struct sigaction sa {};
    sa.sa_handler = handler;
    if (mask != nullptr)
        sa.sa_mask = *mask;
    else
        sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART | extraFlags;
    sigaction(sig, &sa, nullptr);
}

void setDefault(int sig) {
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

void unblock(int sig) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// A notice the program asked the kernel for: caught and unblocked whatever
// disposition was inherited, since no one else can mean it for us.
void catchOwnNotice(int sig, void (*handler)(int)) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(sig, &sa, nullptr);
    unblock(sig);
}

// The terminal and stdin first, then die of the same signal as if never
// caught.
void onFatal(int sig) {
    emergencyRestoreTerminal();
    disarmInputSignal();
    setDefault(sig);
    unblock(sig);
    raise(sig);
}

// Ctrl-Z: give the shell a usable terminal, stop, and come back raw.
void onContinue(int) {
    const int savedErrno = errno;
    resumeRawInput();
    gResized = 1;
    noteKeyInput();
    errno = savedErrno;
}

void onStop(int sig) {
    const int savedErrno = errno;
    suspendTerminal();
    setDefault(sig);
    unblock(sig);
    raise(sig);
    // Running again.
    install(sig, onStop, 0);
    resumeRawInput();
    gResized = 1;
    noteKeyInput();
    errno = savedErrno;
}

}  // namespace

void ignoreBrokenPipes() {
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGPIPE, &sa, nullptr);
}

void installSignalHandlers() {
    ignoreBrokenPipes();
    stack_t ss{};
    ss.ss_sp = gAltStack.data();
    ss.ss_size = gAltStack.size();
    sigaltstack(&ss, nullptr);

    // One break handler at a time: the signal a run ends by is the first one
    // noted, never one that arrived on top of it.
    sigset_t breakMask;
    sigemptyset(&breakMask);
    for (const int sig : BREAK_SIGNALS)
        sigaddset(&breakMask, sig);
    for (const int sig : BREAK_SIGNALS)
        install(sig, onBreak, 0, &breakMask);
    for (const int sig : FATAL_SIGNALS)
        install(sig, onFatal, SA_ONSTACK);
    install(SIGWINCH, onResize, 0);
    install(SIGTSTP, onStop, 0);
    install(SIGCONT, onContinue, 0);
}

void installKeyInputHandler() {
    catchOwnNotice(KEY_INPUT_SIGNAL, onKeyInput);
}

void installNameWatchHandler() {
    catchOwnNotice(NAME_WATCH_SIGNAL, onNameNotice);
}

long nameWatchNotices() noexcept {
    return gNameNotices;
}

bool takeKeyInput() noexcept {
    if (gKeyInput == 0)
        return false;
    gKeyInput = 0;
    return true;
}

bool takeWindowResize() noexcept {
    if (gResized == 0)
        return false;
    gResized = 0;
    return true;
}

}  // namespace platform
