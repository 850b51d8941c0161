// The terminal's modes: raw keyboard input while the program runs, and the
// means to put everything back on every way out, a fatal signal included.
// The restore functions marked so are async-signal-safe.
#pragma once

#include <string_view>

namespace platform {

// Saves the terminal's modes, then turns off echo and line editing and makes
// reads return at once. Signals stay on (Ctrl-C raises SIGINT). Applied
// without flushing, so keys typed before the start are kept. False when fd is
// not a terminal.
bool enterRawInput(int fd);
// Back to the saved modes; nothing when none are saved. Signal-safe.
void restoreInputModes() noexcept;
// Saved modes back while keeping them saved (before a stop), and raw input
// again (after a continue). Signal-safe.
void suspendRawInput() noexcept;
void resumeRawInput() noexcept;

// Where and what to write to undo the display's output modes (cursor,
// line wrap, colours) when the normal shutdown cannot run. Empty bytes: none.
void setRestoreOutputFd(int fd);
void setRestoreOutputBytes(std::string_view bytes);
// A descriptor on which the PC speaker is silenced, or -1.
void setSpeakerFd(int fd);

// For fatal signals: silence, output modes, input modes. Signal-safe.
void emergencyRestoreTerminal() noexcept;
// The same before the process is stopped (Ctrl-Z), keeping the modes saved
// for resumeRawInput. Signal-safe.
void suspendTerminal() noexcept;

}  // namespace platform
