// Signal handling. Ctrl-C, SIGTERM and SIGHUP only note a break, with the
// signal, for the next console, keyboard or wait call; a pause under way
// ends at once. Fatal signals put the terminal back before
// the process dies of them. A window size change is noted for the display,
// and the arrival of input on stdin for the keyboard.
#pragma once

#include <csignal>

namespace platform {

void installSignalHandlers();

// A reader of stdout that went away (a cron mailer that died, "| head") must
// not end a run halfway through the message base: SIGPIPE is ignored, and a
// write to a pipe with no reader fails like any other refused write, which
// the display ignores. Part of installSignalHandlers; also called first thing
// by main, before anything is printed.
void ignoreBrokenPipes();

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
