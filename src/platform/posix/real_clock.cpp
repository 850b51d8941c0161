#include "platform/real_clock.h"

#include <ctime>

namespace platform {

// The coarse clock is read from memory the kernel updates each tick, without
// touching the time-stamp counter. Nothing here times anything finer than a
// few milliseconds (the 50 ms frame throttle and key timeout are the finest),
// and the display asks for the time at every key poll of a scan.
int64_t RealClock::monotonicMs() {
    timespec ts{};
#ifdef CLOCK_MONOTONIC_COARSE
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
#else
    clock_gettime(CLOCK_MONOTONIC, &ts);
#endif
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void RealClock::sleepMs(int ms, const std::function<bool()>& wake) {
    // Short enough that a stop is seen at once by anyone watching, long
    // enough that a pause costs next to nothing.
    constexpr int64_t SLICE_MS = 20;
    const int64_t end = monotonicMs() + ms;
    for (int64_t left = ms; left > 0; left = end - monotonicMs()) {
        const int64_t sliceMs = left < SLICE_MS ? left : SLICE_MS;
        timespec slice{0, static_cast<long>(sliceMs) * 1000000L};
        // A signal cuts the slice short; wake() then says whether it matters.
        nanosleep(&slice, nullptr);
        if (wake && wake())
            return;
    }
}

LocalTime RealClock::localTime() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return {tm.tm_mon + 1, tm.tm_mday, tm.tm_year, tm.tm_hour, tm.tm_min};
}

}  // namespace platform
