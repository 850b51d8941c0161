// Signal handling. Ctrl-C, SIGTERM and SIGHUP only note a break for the next
// console, keyboard or wait call. Fatal signals put the terminal back before
// the process dies of them. A window size change is noted for the display.
#pragma once

namespace platform {

void installSignalHandlers();

// True once after each window size change (or a continue after a stop):
// the display repaints everything on its next present.
bool takeWindowResize() noexcept;

}  // namespace platform
