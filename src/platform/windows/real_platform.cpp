// The real backends on Windows, chosen once at start-up: the console when
// stdout is one, else the headless display (the final screen as 25 lines of
// UTF-8 text, as on any other system).
#include <windows.h>

#include "platform/headless_display.h"
#include "platform/real_clock.h"
#include "platform/runtime.h"
#include "platform/signals.h"
#include "platform/windows/console_display.h"
#include "platform/windows/console_keys.h"

namespace platform {

void startRealPlatform() {
    installSignalHandlers();

    static RealClock clock;
    static ConsoleKeys keys(::GetStdHandle(STD_INPUT_HANDLE), clock);
    Display* display = nullptr;
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (out != nullptr && out != INVALID_HANDLE_VALUE && ::GetConsoleMode(out, &mode) != 0) {
        static ConsoleDisplay console(out);
        display = &console;
    } else {
        static HeadlessDisplay headless(1);
        display = &headless;
    }
    installBackends({display, &keys, &clock});
}

}  // namespace platform
