// The system's clock on Windows. A wait ends at once when a break or a stop
// comes, and a tone started on the console sounds for the wait that follows
// it (Beep plays for a given time, it cannot be started and silenced).
#include "platform/real_clock.h"

#include <windows.h>

#include <ctime>

#include "platform/windows/console_events.h"
#include "platform/windows/console_tone.h"

namespace platform {

int64_t RealClock::monotonicMs() {
    return static_cast<int64_t>(::GetTickCount64());
}

void RealClock::sleepMs(int ms) {
    if (ms <= 0)
        return;
    const HANDLE stop = breakArrivedEvent();
    const int hz = consoleToneHz();
    if (hz > 0 && ::WaitForSingleObject(stop, 0) != WAIT_OBJECT_0) {
        playConsoleTone(hz, ms, stop);
        return;
    }
    ::WaitForSingleObject(stop, static_cast<DWORD>(ms));
}

LocalTime RealClock::localTime() {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    return {now.wMonth, now.wDay, now.wYear - 1900, now.wHour, now.wMinute};
}

}  // namespace platform
