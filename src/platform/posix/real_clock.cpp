#include "platform/real_clock.h"

#include <cerrno>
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

void RealClock::sleepMs(int ms) {
    if (ms <= 0)
        return;
    timespec left{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    // The signal handlers only note what happened, so an interrupted sleep
    // just sleeps on for the rest of its time.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

LocalTime RealClock::localTime() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return {tm.tm_mon + 1, tm.tm_mday, tm.tm_year, tm.tm_hour, tm.tm_min};
}

}  // namespace platform
