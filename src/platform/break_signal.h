// The one thing a signal handler may do: note that a break arrived.
#pragma once

namespace platform {
// Async-signal-safe: records a pending break for pollBreak().
void noteBreakSignal() noexcept;
// A stop from outside (on Windows: the console window closed, a logoff, a
// shutdown): a break, and the run's exit code is `exitCode` instead of 0.
void noteOutsideStop(int exitCode) noexcept;
}  // namespace platform
