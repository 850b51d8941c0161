// The real backends, chosen once at start-up.
#include <unistd.h>

#include "platform/headless_display.h"
#include "platform/posix/terminal_display.h"
#include "platform/posix/terminal_keys.h"
#include "platform/posix/terminfo.h"
#include "platform/real_clock.h"
#include "platform/runtime.h"
#include "platform/signals.h"

namespace platform {

void startRealPlatform() {
    // Handlers first: a fault while setting up still restores the terminal.
    installSignalHandlers();

    static RealClock clock;
    static TerminalKeys keys(STDIN_FILENO, clock, loadFunctionKeyStrings());
    Display* display = nullptr;
    if (isatty(STDOUT_FILENO)) {
        static TerminalDisplay terminal(terminalOutputOn(STDOUT_FILENO));
        display = &terminal;
    } else {
        static HeadlessDisplay headless(STDOUT_FILENO);
        display = &headless;
    }
    installBackends({display, &keys, &clock});
}

}  // namespace platform
