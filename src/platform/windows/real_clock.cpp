// The system's clock on Windows. A wait ends soon after wake() says so, and a
// tone started on the console sounds for the wait that follows it (Beep
// plays for a given time, it cannot be started and silenced).
#include "platform/real_clock.h"

#include <windows.h>

#include <ctime>

#include "platform/windows/console_events.h"
#include "platform/windows/console_tone.h"

namespace platform {

int64_t RealClock::monotonicMs() {
    return static_cast<int64_t>(::GetTickCount64());
}

// In short slices, asking wake() after each; a control event ends the slice
// under way at once.
void RealClock::sleepMs(int ms, const std::function<bool()>& wake) {
    constexpr int64_t SLICE_MS = 20;
    // Beep's pieces longer, so that they sound as one tone.
    constexpr int64_t TONE_SLICE_MS = 100;
    const HANDLE stop = breakArrivedEvent();
    const int64_t end = monotonicMs() + ms;
    for (int64_t left = ms; left > 0; left = end - monotonicMs()) {
        const int hz = consoleToneHz();
        const int64_t most = hz > 0 ? TONE_SLICE_MS : SLICE_MS;
        const DWORD sliceMs = static_cast<DWORD>(left < most ? left : most);
        if (hz == 0 || !playConsoleTone(hz, sliceMs))
            ::WaitForSingleObject(stop, sliceMs);
        if (wake && wake())
            return;
    }
}

LocalTime RealClock::localTime() {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    return {now.wMonth, now.wDay, now.wYear - 1900, now.wHour, now.wMinute};
}

}  // namespace platform
