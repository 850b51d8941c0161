// The one thing a signal handler may do: note that a break arrived.
#pragma once

namespace platform {
// Async-signal-safe: records a pending break for pollBreak(), with the
// signal that brought it (SIGINT, SIGTERM or SIGHUP). A break already
// pending keeps its signal.
void noteBreakSignal(int signal) noexcept;
}  // namespace platform
