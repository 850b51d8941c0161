// The notices the POSIX backend takes by signal: a window size change for
// the display, the arrival of input on stdin for the keyboard, and a change
// on a watched path for the header file's checks.
#pragma once

#include <csignal>

#include "platform/signals.h"

namespace platform {

// True once after each window size change (or a continue after a stop):
// the display repaints everything on its next present.
bool takeWindowResize() noexcept;

// The signal the kernel sends when input arrives on a descriptor set up by
// InputSignal. SIGURG, because its default action is to ignore it: should it
// ever reach another process (a terminal sends it to its whole foreground
// group for the moment between switching it on and naming us as its owner),
// that process is not hurt.
inline constexpr int KEY_INPUT_SIGNAL = SIGURG;

// Catches KEY_INPUT_SIGNAL, whatever disposition was inherited (it is our
// own notice, not one the user may ask us to ignore), and unblocks it.
void installKeyInputHandler();
// True once after input arrived (or may have: a continue after a stop,
// when bytes typed meanwhile sent no notice of their own). Clears the flag,
// so the caller must read everything there is after it returns true.
bool takeKeyInput() noexcept;

// The signal a NameWatch's inotify descriptor raises when a directory on its
// path changes. SIGIO, whose default would end the process: it is caught
// before any descriptor is set to send it, and only our own descriptors
// (never one shared with the shell) ever are.
inline constexpr int NAME_WATCH_SIGNAL = SIGIO;

// Catches NAME_WATCH_SIGNAL and unblocks it.
void installNameWatchHandler();
// How many times the signal came since the start: a count, not a flag, so
// that each watch can tell what came since it last looked without taking
// the notice from another.
long nameWatchNotices() noexcept;

}  // namespace platform
