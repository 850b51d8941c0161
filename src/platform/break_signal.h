// The one thing a signal handler may do: note that a break arrived.
#pragma once

namespace platform {
// Async-signal-safe: records a pending break for pollBreak().
void noteBreakSignal() noexcept;
}  // namespace platform
