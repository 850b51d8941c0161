// Notice of input by signal: the kernel raises KEY_INPUT_SIGNAL when bytes
// arrive on a terminal, pipe or socket, so that asking "is a key waiting?"
// between two records needs no system call while nothing has come.
//
// Why a signal and not a reader thread blocked in poll: the program is
// single-threaded and already takes its other outside events (break, window
// size, stop and continue) as signals whose handlers only set a flag. A
// thread would need a hand-off of its own so as not to spin while the bytes
// it saw are unread, and would share every file operation of the run with a
// second thread. A signal costs nothing until a byte comes.
#pragma once

namespace platform {

class InputSignal {
  public:
    // Installs the handler, then switches on O_ASYNC for fd with ourselves as
    // its owner. The descriptor's flags, owner and signal are saved first
    // and put back by the destructor. Only one descriptor at a time: a
    // second object, or a descriptor that cannot signal, is left unarmed.
    explicit InputSignal(int fd);
    ~InputSignal();
    InputSignal(const InputSignal&) = delete;
    InputSignal& operator=(const InputSignal&) = delete;

    // False: no notice will come, the caller must ask the kernel each time.
    bool armed() const { return armed_; }

  private:
    bool armed_ = false;
};

// Puts the armed descriptor's flags, owner and signal back. Async-signal-
// safe, for a fatal signal; nothing when none is armed.
void disarmInputSignal() noexcept;

}  // namespace platform
